# The version shown to the editor, as DESCRIPTION's
# Config/tessel/editorversion gives it, for every suite's sources:
# the header that configure writes for the package, written here into the
# build folder, whose copy comes before src/ in the include path (a copy
# in src/ that configure left may be older than DESCRIPTION).
set(TESSEL_DESCRIPTION ${CMAKE_CURRENT_LIST_DIR}/../../DESCRIPTION)
file(STRINGS ${TESSEL_DESCRIPTION} TESSEL_VERSION_LINE REGEX "^Config/tessel/editorversion:")
string(REGEX REPLACE "^Config/tessel/editorversion:[ \t]*" "" TESSEL_VERSION "${TESSEL_VERSION_LINE}")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/version/core/tessel_version.h
     CONTENT "// Made by CMake from DESCRIPTION; do not edit.\n#define TESSEL_EDITOR_VERSION \"${TESSEL_VERSION}\"\n")
include_directories(BEFORE ${CMAKE_BINARY_DIR}/version)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TESSEL_DESCRIPTION})
