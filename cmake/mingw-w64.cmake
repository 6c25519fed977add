# Cross compilation of tvc.exe for 64-bit Windows with Debian's mingw-w64 (POSIX thread model,
# so that std::thread and std::mutex work).
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake ...
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TVC_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TVC_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TVC_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TVC_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TVC_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program is linked statically (libstdc++, libgcc, winpthread): tvc.exe and the test
# programs need no DLL beyond the system's.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Test programs run under Wine. Debian installs the 64-bit loader outside PATH.
find_program(TVC_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(TVC_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TVC_WINE})
endif()
