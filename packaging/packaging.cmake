# How the kit is installed and packaged: the install rules, the Debian
# package (cpack -G DEB), the version that grade reports, and the tests of
# all three. Included last from the top-level CMakeLists.txt, once every
# target exists.
include(GNUInstallDirs)

# The kit's name: the folder under share/ and the Debian package.
set(KIT_NAME gradekit)
set(KIT_SHARE_DIR ${CMAKE_INSTALL_DATADIR}/${KIT_NAME})
set(KIT_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/${KIT_NAME})
# The shipped language table, installed into share/<kit>/ beside the test sets.
set(KIT_LANGUAGE_TABLE ${CMAKE_SOURCE_DIR}/grade/languages.toml)

include(${CMAKE_CURRENT_LIST_DIR}/version.cmake)

# An installed grade finds its share folder from its own executable, so the
# whole prefix can move; the build-tree fallbacks apply only to a grade that
# runs inside this build tree.
file(RELATIVE_PATH kit_share_from_bin
  /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${KIT_SHARE_DIR})
add_dependencies(grade_main kit_version)
target_include_directories(grade_main PUBLIC ${KIT_VERSION_HEADER_DIR})
target_compile_definitions(grade_common PRIVATE
  GRADE_SHARE_FROM_BIN="${kit_share_from_bin}"
  GRADE_BUILD_DIR="${CMAKE_BINARY_DIR}"
  GRADE_SOURCE_LANGUAGE_TABLE="${KIT_LANGUAGE_TABLE}")

# Debian keeps man pages compressed; -n leaves the time out, so the package
# does not change with the build time.
set(kit_man_page ${CMAKE_CURRENT_BINARY_DIR}/grade.1.gz)
add_custom_command(OUTPUT ${kit_man_page}
  COMMAND gzip -9nc ${CMAKE_CURRENT_LIST_DIR}/grade.1 > ${kit_man_page}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/grade.1 VERBATIM)
add_custom_target(man_page ALL DEPENDS ${kit_man_page})

install(TARGETS darabol harom darabol_ert harom_ert grade
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/data/ DESTINATION ${KIT_SHARE_DIR}/data)
if(EXISTS ${KIT_LANGUAGE_TABLE})
  install(FILES ${KIT_LANGUAGE_TABLE} DESTINATION ${KIT_SHARE_DIR})
endif()
install(FILES ${kit_man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/grade.bash-completion
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME grade)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${KIT_DOC_DIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION ${KIT_DOC_DIR} PATTERN tests EXCLUDE)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${KIT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${KIT_NAME} maintainers <${KIT_NAME}@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "grading kit of the contest tasks darabol and harom, with the sandboxed runner grade")
set(CPACK_PACKAGE_DESCRIPTION
  "The solution programs darabol and harom, their evaluators darabol_ert and harom_ert, the bundled test sets, and grade, which compiles and runs submissions in a bubblewrap sandbox and reports their verdicts.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# grade and the four programs are static, so there are no shared libraries to
# declare: the dependencies are the programs grade starts, the group run of
# the kit's one dependency list, and Java is suggested.
function(kit_dependency_group group out)
  file(STRINGS ${CMAKE_SOURCE_DIR}/scripts/dependencies.txt line REGEX "^${group}: ")
  if(NOT line)
    message(FATAL_ERROR "scripts/dependencies.txt has no group ${group}")
  endif()
  string(REGEX REPLACE "^${group}: *" "" line "${line}")
  string(REGEX REPLACE " +" ", " line "${line}")
  set(${out} "${line}" PARENT_SCOPE)
endfunction()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/scripts/dependencies.txt)
kit_dependency_group(run CPACK_DEBIAN_PACKAGE_DEPENDS)
kit_dependency_group(java CPACK_DEBIAN_PACKAGE_SUGGESTS)
set(CPACK_STRIP_FILES ON)
include(CPack)

if(KIT_TESTS)
  add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/tests ${CMAKE_BINARY_DIR}/packaging/tests)
endif()

# The worked examples of docs/tasks/ are what the solutions compute.
add_test(NAME Docs.TaskExamples
  COMMAND python3 ${CMAKE_SOURCE_DIR}/docs/tests/task_examples.py ${CMAKE_SOURCE_DIR}/docs/tasks
    darabol=$<TARGET_FILE:darabol> harom=$<TARGET_FILE:harom>)
