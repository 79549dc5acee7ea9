# kit_test(name SOURCES ... [LIBRARIES ...] [PROGRAMS ...] [DEPENDS ...]
#          [DEFINITIONS ...] [DISCOVER ...])
#
# One GoogleTest executable, registered with ctest:
#   LIBRARIES    linked besides GTest::gtest_main;
#   PROGRAMS     targets the test runs as programs: each is built first and
#                its path given as <NAME>_EXE (darabol_ert: DARABOL_ERT_EXE);
#   DEPENDS      targets built first that the test finds another way;
#   DEFINITIONS  further compile definitions;
#   DISCOVER     further arguments to gtest_discover_tests (PROPERTIES ...).
function(kit_test name)
  cmake_parse_arguments(PARSE_ARGV 1 KIT "" "" "SOURCES;LIBRARIES;PROGRAMS;DEPENDS;DEFINITIONS;DISCOVER")
  add_executable(${name} ${KIT_SOURCES})
  target_link_libraries(${name} PRIVATE ${KIT_LIBRARIES} GTest::gtest_main)
  foreach(program IN LISTS KIT_PROGRAMS)
    string(TOUPPER ${program} upper)
    target_compile_definitions(${name} PRIVATE ${upper}_EXE="$<TARGET_FILE:${program}>")
  endforeach()
  target_compile_definitions(${name} PRIVATE ${KIT_DEFINITIONS})
  if(KIT_PROGRAMS OR KIT_DEPENDS)
    add_dependencies(${name} ${KIT_PROGRAMS} ${KIT_DEPENDS})
  endif()
  gtest_discover_tests(${name} ${KIT_DISCOVER})
endfunction()
