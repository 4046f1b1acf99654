# The one place the release's number reaches the code: the project() call at the top sets it,
# this turns it into a header that programs, the library and resource scripts include.
if(NOT DEFINED PROJECT_VERSION_TWEAK OR PROJECT_VERSION_TWEAK STREQUAL "")
  message(FATAL_ERROR "project() must give a four-part version: the Windows version resources need all four")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.h.in
  ${PROJECT_BINARY_DIR}/generated/include/quintrel/version.h @ONLY)
add_library(quintrel_version INTERFACE)
target_include_directories(quintrel_version INTERFACE ${PROJECT_BINARY_DIR}/generated/include)
