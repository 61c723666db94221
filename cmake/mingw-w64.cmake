# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (the posix-threads
# g++, whose std::thread and std::mutex work). Use with
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUORLEN_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUORLEN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUORLEN_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QUORLEN_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QUORLEN_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The test programs run under Wine when CMake or CTest must run them.
find_program(QUORLEN_WINE wine)
if(QUORLEN_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUORLEN_WINE})
endif()
