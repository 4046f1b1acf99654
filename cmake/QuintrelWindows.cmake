# The parts of the build that exist only for Windows: quintrel.dll with the exports its hosts bind,
# and the list of Windows programs for the native test build. Included by the top-level
# CMakeLists.txt after every directory, so the targets it adjusts already exist.

# quintrel.dll: the module-definition file is the only export list, naming the entry points as
# the hosts' compiler decorates them.
set(QUINTREL_DEF_FILE ${PROJECT_SOURCE_DIR}/driver/exports/quintrel.def)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(QUINTREL_DEF_FILE ${PROJECT_SOURCE_DIR}/driver/exports/quintrel_i686.def)
endif()
target_sources(quintrel PRIVATE ${QUINTREL_DEF_FILE})

# A version resource for a program or library of ours, numbered from quintrel/version.h, which
# Windows shows in the file's properties: how a user tells releases apart. The script is written
# here and compiled on its own, since our C++ warnings mean nothing to windres.
function(quintrel_version_resource target description filename type)
  set(script ${PROJECT_BINARY_DIR}/version_resources/${target}.rc)
  file(WRITE ${script}.in "#include <windows.h>
#define QUINTREL_RC_DESCRIPTION \"${description}\"
#define QUINTREL_RC_NAME \"${target}\"
#define QUINTREL_RC_FILENAME \"${filename}\"
#define QUINTREL_RC_PRODUCT \"Quintrel\"
#define QUINTREL_RC_FILETYPE ${type}
#include \"version_info.rc\"
")
  configure_file(${script}.in ${script} COPYONLY)
  add_library(${target}_version_resource OBJECT ${script})
  target_include_directories(${target}_version_resource PRIVATE
    ${PROJECT_SOURCE_DIR}/cmake ${PROJECT_BINARY_DIR}/generated/include)
  set_source_files_properties(${script} PROPERTIES OBJECT_DEPENDS
    "${PROJECT_SOURCE_DIR}/cmake/version_info.rc;${PROJECT_BINARY_DIR}/generated/include/quintrel/version.h")
  target_sources(${target} PRIVATE $<TARGET_OBJECTS:${target}_version_resource>)
endfunction()
quintrel_version_resource(quintrel "Quintrel SLC driver for EtherNet/IP" quintrel.dll VFT_DLL)
quintrel_version_resource(slcsim "Quintrel simulated SLC 5/05 controller" slcsim.exe VFT_APP)
quintrel_version_resource(quintrel-poll "Quintrel command-line host" quintrel-poll.exe VFT_APP)
quintrel_version_resource(quintrel-table "Quintrel device table tool" quintrel-table.exe VFT_APP)

set_target_properties(quintrel PROPERTIES PREFIX "" IMPORT_PREFIX "")
set_property(TARGET quintrel APPEND PROPERTY LINK_DEPENDS ${QUINTREL_DEF_FILE})
target_link_options(quintrel PRIVATE -Wl,--no-undefined)

# Where the native test build (tests/windows, configured with QUINTREL_WINDOWS_BUILD_DIR) finds
# what this build made.
set(QUINTREL_WINDOWS_VELMORA_LINE "")
if(TARGET velmora-win)
  set(QUINTREL_WINDOWS_VELMORA_LINE "set(QUINTREL_WINDOWS_VELMORA \"$<TARGET_FILE:velmora-win>\")
set(QUINTREL_WINDOWS_HELP \"${VELMORA_HELP_FILE}\")")
endif()
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/windows-artifacts.cmake CONTENT
"set(QUINTREL_WINDOWS_DLL \"$<TARGET_FILE:quintrel>\")
set(QUINTREL_WINDOWS_TESTHOST \"$<TARGET_FILE:quintrel-testhost-win>\")
set(QUINTREL_WINDOWS_REMOTE \"$<TARGET_FILE:window-remote>\")
set(QUINTREL_WINDOWS_SLCSIM \"$<TARGET_FILE:slcsim>\")
set(QUINTREL_WINDOWS_POLL \"$<TARGET_FILE:quintrel-poll>\")
set(QUINTREL_WINDOWS_TABLE \"$<TARGET_FILE:quintrel-table>\")
set(QUINTREL_WINDOWS_PROCESSOR \"${CMAKE_SYSTEM_PROCESSOR}\")
${QUINTREL_WINDOWS_VELMORA_LINE}
")

# What one architecture's folder of the Windows zip holds (scripts/package.sh installs the
# component windows_zip of each cross build into it).
set(QUINTREL_WINDOWS_ZIP_TARGETS quintrel slcsim quintrel-poll quintrel-table)
foreach(program velmora-win)
  if(TARGET ${program})
    list(APPEND QUINTREL_WINDOWS_ZIP_TARGETS ${program})
  endif()
endforeach()
add_custom_target(quintrel_windows_zip_files DEPENDS ${QUINTREL_WINDOWS_ZIP_TARGETS})
foreach(target IN LISTS QUINTREL_WINDOWS_ZIP_TARGETS)
  install(FILES $<TARGET_FILE:${target}> DESTINATION . COMPONENT windows_zip)
endforeach()
# Velmora.exe opens its help beside itself.
if(TARGET velmora_help)
  add_dependencies(quintrel_windows_zip_files velmora_help)
  install(FILES ${VELMORA_HELP_FILE} DESTINATION . COMPONENT windows_zip)
endif()
