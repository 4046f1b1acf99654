# Fails when a file of the driver outside its platform layer includes an operating system
# header; the platform layer is the only code that may know which system it runs on.
# Usage: cmake -DROOT=<source tree> -P check_layering.cmake
set(forbidden
  "sys/[^>\"]*" "unistd\\.h" "dirent\\.h" "netinet/[^>\"]*" "arpa/[^>\"]*" "poll\\.h"
  "fcntl\\.h" "windows\\.h" "winsock2\\.h" "ws2tcpip\\.h" "netdb\\.h" "dlfcn\\.h" "pthread\\.h"
  "signal\\.h" "termios\\.h")
list(JOIN forbidden "|" alternatives)
set(include_pattern "^[ \t]*#[ \t]*include[ \t]*[<\"](${alternatives})[>\"]")

file(GLOB_RECURSE sources RELATIVE ${ROOT}
  ${ROOT}/driver/*.h ${ROOT}/driver/*.hpp ${ROOT}/driver/*.cc ${ROOT}/driver/*.cpp
  ${ROOT}/driver/*.c)
set(violations)
foreach(source IN LISTS sources)
  if(source MATCHES "^driver/platform/")
    continue()
  endif()
  file(STRINGS ${ROOT}/${source} lines REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS lines)
    string(TOLOWER "${line}" lowered)
    if(lowered MATCHES "${include_pattern}")
      list(APPEND violations "${source}: ${line}")
    endif()
  endforeach()
endforeach()
if(violations)
  list(JOIN violations "\n  " report)
  message(FATAL_ERROR "operating system headers outside driver/platform/:\n  ${report}")
endif()
list(LENGTH sources checked)
message(STATUS "no operating system header outside driver/platform/ (${checked} files)")
