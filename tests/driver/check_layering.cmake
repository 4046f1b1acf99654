# The include rule of the driver, the shared leaf libraries, the tools and the editor. The driver's
# layers share one include root, and so do the tools and the editor's parts, so the compiler alone
# would let link code include a core header or the simulator a header of the command-line host;
# this check is what stops it. It fails when
#   - a file of the driver or the leaves outside driver/platform/ includes an operating system
#     header (the platform layer is
#     the only code that may know which system it runs on; the table file's save has its own
#     file layer in common/table_file/posix/ and win32/, since the editor shares it and not the
#     driver's platform);
#   - a quoted include does not name the folder it comes from ("transport/eip_session.h");
#   - a quoted include names a folder its own layer may not depend on: layers depend downwards
#     only, platform <- transport <- link <- core, with the leaves bytes, table_file and
#     pccc_status (the status texts) below and the host interface quintrel beside them; a tool or
#     an editor part may name itself and what it links (the tools reach the driver only by
#     loading it, so they may name its host interface but none of its layers). The tools and the
#     editor choose their system per file (*_posix.cc, *_win32.cc), so the header rule stays with
#     the driver and the leaves;
#   - a quoted include in the tests, the benchmarks or the fuzz harnesses names no folder, unless
#     it is a header beside the file in bench/ or fuzz/ (which have no include root of their
#     own) or a file Qt's moc generates. What they may reach is what they link.
# Usage: cmake -DROOT=<source tree> -P check_layering.cmake

set(forbidden
  "sys/[^>\"]*" "unistd\\.h" "dirent\\.h" "netinet/[^>\"]*" "arpa/[^>\"]*" "poll\\.h"
  "fcntl\\.h" "windows\\.h" "winsock2\\.h" "ws2tcpip\\.h" "netdb\\.h" "dlfcn\\.h" "pthread\\.h"
  "signal\\.h" "termios\\.h")
list(JOIN forbidden "|" alternatives)
set(system_include_pattern "^[ \t]*#[ \t]*include[ \t]*[<\"](${alternatives})[>\"]")

# Folder of the tree, then the include folders its files may name.
set(layers
  "driver/platform"   "platform"
  "driver/transport"  "platform|bytes|transport"
  "driver/link"       "platform|bytes|transport|quintrel|pccc_status|link"
  "driver/core"       "platform|bytes|transport|quintrel|pccc_status|link|table_file|core"
  "driver/include"    "quintrel"
  "common/bytes"      "bytes"
  "common/table_file" "bytes|table_file"
  "common/pccc_status" "pccc_status"
  "tools/host_loader" "quintrel|host_loader"
  "tools/slcsim"      "bytes|pccc_status|quintrel|slcsim"
  "tools/poll"        "quintrel|host_loader|table_file|poll"
  "tools/table"       "bytes|quintrel|table_file|table"
  "tools/testhost"    "quintrel|host_loader|testhost"
  "tools/testhost-win" "quintrel|host_loader|testhost"
  "editor/table"      "table_file|table"
  "editor/qt"         "quintrel|table_file|table|qt"
  "editor/win32"      "quintrel|table_file|table|win32")

file(GLOB_RECURSE sources RELATIVE ${ROOT}
  ${ROOT}/driver/*.h ${ROOT}/driver/*.cc ${ROOT}/driver/*.cpp ${ROOT}/driver/*.c
  ${ROOT}/common/*.h ${ROOT}/common/*.cc ${ROOT}/common/*.cpp ${ROOT}/common/*.c
  ${ROOT}/tools/*.h ${ROOT}/tools/*.cc ${ROOT}/tools/*.cpp ${ROOT}/tools/*.c
  ${ROOT}/editor/*.h ${ROOT}/editor/*.cc ${ROOT}/editor/*.cpp ${ROOT}/editor/*.c)
set(violations)
foreach(source IN LISTS sources)
  set(allowed "")
  set(remaining ${layers})
  while(remaining)
    list(POP_FRONT remaining folder folders)
    if(source MATCHES "^${folder}/")
      set(allowed "${folders}")
      break()
    endif()
  endwhile()
  if(NOT allowed)
    list(APPEND violations "${source}: in no layer")
    continue()
  endif()

  file(STRINGS ${ROOT}/${source} lines REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS lines)
    string(TOLOWER "${line}" lowered)
    if(source MATCHES "^(driver|common)/"
       AND NOT source MATCHES "^(driver/platform|common/table_file/posix|common/table_file/win32)/"
       AND lowered MATCHES "${system_include_pattern}")
      list(APPEND violations "${source}: operating system header outside a platform folder: ${line}")
    endif()
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\"")
      set(included "${CMAKE_MATCH_1}")
      if(NOT included MATCHES "^(${allowed})/")
        list(APPEND violations "${source}: may include only from ${allowed}: ${line}")
      endif()
    endif()
  endforeach()
endforeach()
file(GLOB_RECURSE users RELATIVE ${ROOT}
  ${ROOT}/tests/*.h ${ROOT}/tests/*.cc ${ROOT}/bench/*.h ${ROOT}/bench/*.cc
  ${ROOT}/fuzz/*.h ${ROOT}/fuzz/*.cc)
# The fixtures break the rule on purpose.
list(FILTER users EXCLUDE REGEX "^tests/driver/layering/")
foreach(source IN LISTS users)
  get_filename_component(folder ${source} DIRECTORY)
  file(STRINGS ${ROOT}/${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"/]*)\"")
      set(included "${CMAKE_MATCH_1}")
      if(NOT included MATCHES "\\.moc$"
         AND NOT (source MATCHES "^(bench|fuzz)/" AND EXISTS ${ROOT}/${folder}/${included}))
        list(APPEND violations "${source}: names no folder: ${line}")
      endif()
    endif()
  endforeach()
endforeach()
list(APPEND sources ${users})

if(violations)
  list(JOIN violations "\n  " report)
  message(FATAL_ERROR "include rule broken:\n  ${report}")
endif()
list(LENGTH sources checked)
message(STATUS "include rule kept (${checked} files)")
