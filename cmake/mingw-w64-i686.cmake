# Cross build for 32-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-i686), for hosts that are
# still 32-bit programs. Same use as mingw-w64-x86_64.cmake.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(QUINTREL_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
