# The kit's version for `grade --version`: the project version, plus the git
# commit when the source is a checkout. The commit is read at every build,
# not at configure time, so a build after a new commit does not show the old one.
set(KIT_VERSION_HEADER_DIR ${CMAKE_BINARY_DIR}/kit_version)
set(kit_write_version ${CMAKE_COMMAND}
  -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
  -DHEADER=${KIT_VERSION_HEADER_DIR}/kit_version.h
  -DVERSION=${PROJECT_VERSION}
  -DKIT_NAME=${KIT_NAME}
  -P ${CMAKE_CURRENT_LIST_DIR}/write_version.cmake)
# Also now, so that tools that read the sources without building (the
# static analysis) find the header.
execute_process(COMMAND ${kit_write_version})
add_custom_target(kit_version COMMAND ${kit_write_version}
  BYPRODUCTS ${KIT_VERSION_HEADER_DIR}/kit_version.h VERBATIM)
