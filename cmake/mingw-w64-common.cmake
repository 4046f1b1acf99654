# What both MinGW-w64 tool chain files share; they set QUINTREL_MINGW_TRIPLET first.
set(CMAKE_C_COMPILER ${QUINTREL_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUINTREL_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${QUINTREL_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QUINTREL_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Lets a plain `ctest` or `cmake -E` run a built program; the Windows test stage sets WINEPREFIX.
find_program(QUINTREL_WINE wine)
if(QUINTREL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUINTREL_WINE})
endif()

# Static run-times: quintrel.dll and the programs need nothing beside themselves on the target.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
