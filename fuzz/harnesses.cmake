# The fuzz harnesses, built two ways: as libFuzzer targets (with KIT_FUZZ)
# and as ordinary tests that replay their committed inputs (replay_test.cpp,
# in every build with tests). Each harness runs a fresh compile of the kit's
# own code, taken from the source lists of the kit's targets, so that the
# fuzzer's coverage instrumentation reaches into it and nothing here goes
# stale when a folder gains a file; those targets must be defined first.

set(KIT_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})
set(KIT_HARNESSES textio_reader darabol harom darabol_ert harom_ert)
# The kit's targets whose code each harness runs (their main.cpp left out).
set(KIT_HARNESS_CODE_textio_reader textio)
set(KIT_HARNESS_CODE_darabol darabol textio)
set(KIT_HARNESS_CODE_harom harom textio)
set(KIT_HARNESS_CODE_darabol_ert darabol_ert evalkit textio)
set(KIT_HARNESS_CODE_harom_ert harom_ert evalkit textio)

function(kit_sources_of target out)
  get_target_property(sources ${target} SOURCES)
  get_target_property(directory ${target} SOURCE_DIR)
  set(result)
  foreach(source IN LISTS sources)
    if(NOT IS_ABSOLUTE "${source}")
      set(source "${directory}/${source}")
    endif()
    get_filename_component(name "${source}" NAME)
    if(source MATCHES "\\.cpp$" AND NOT name STREQUAL "main.cpp")
      list(APPEND result "${source}")
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# Executable `exe` of harness `name`, with `main_sources` for its main
# (libFuzzer's or the replay test's). `code_options` go to the kit's code
# and the harness alike; `link_options` to the link.
function(kit_harness exe name code_options link_options)
  # clang 14 on libstdc++ lacks std::source_location, which textio.h uses.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    list(APPEND code_options -include ${KIT_FUZZ_DIR}/compat/source_location.h)
  endif()
  set(code)
  set(includes)
  foreach(target IN LISTS KIT_HARNESS_CODE_${name})
    kit_sources_of(${target} sources)
    list(APPEND code ${sources})
    get_target_property(directory ${target} SOURCE_DIR)
    list(APPEND includes ${directory})
  endforeach()
  add_library(${exe}_code STATIC ${code})
  target_include_directories(${exe}_code PUBLIC ${includes})
  target_compile_options(${exe}_code PRIVATE -fno-exceptions -fno-rtti ${code_options})

  add_executable(${exe} ${KIT_FUZZ_DIR}/fuzz_${name}.cpp ${KIT_FUZZ_DIR}/harness.cpp ${ARGN})
  target_include_directories(${exe} PRIVATE ${KIT_FUZZ_DIR})
  target_compile_options(${exe} PRIVATE ${code_options})
  target_link_options(${exe} PRIVATE ${link_options})
  # refcheck: the independent least cost the plans are held to.
  target_link_libraries(${exe} PRIVATE ${exe}_code refcheck)
endfunction()
