# Cross build for 32-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-i686), for hosts that are
# still 32-bit programs. Same use as mingw-w64-x86_64.cmake.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(QUINTREL_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)

# Floating point in SSE2 registers rather than the x87 unit, which turns a signalling NaN into a
# quiet one on every load. Values that are only passed through travel as their bits anyway; this
# keeps whatever arithmetic remains off the x87 unit too. Every processor a host of this kind
# runs on has SSE2.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
