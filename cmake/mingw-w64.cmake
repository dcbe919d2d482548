# mingw-w64.cmake -- CMake toolchain for 64-bit or 32-bit Windows, cross-compiled on Debian
# with the mingw-w64 compilers (packages g++-mingw-w64-x86-64-posix and
# binutils-mingw-w64-x86-64, or g++-mingw-w64-i686-posix and binutils-mingw-w64-i686, which
# scripts/fetch-wintcl.sh installs):
#
#   cmake -S . -B build-win   -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DUDP_WIN_BITS=32
#
# UDP_WIN_BITS (64 by default) picks x86_64-w64-mingw32 or i686-w64-mingw32. The
# posix-threads flavour of the compiler is the one whose C++ library has std::thread and
# std::mutex. CMakeLists.txt hands such a build to cmake/Windows.cmake.
set(UDP_WIN_BITS 64 CACHE STRING "Word size of the Windows build: 64 or 32")
set_property(CACHE UDP_WIN_BITS PROPERTY STRINGS 64 32)
# CMake's trial compilations read this file again, in a project of their own.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES UDP_WIN_BITS)

set(CMAKE_SYSTEM_NAME Windows)
if(UDP_WIN_BITS STREQUAL "32")
    set(CMAKE_SYSTEM_PROCESSOR i686)
elseif(UDP_WIN_BITS STREQUAL "64")
    set(CMAKE_SYSTEM_PROCESSOR x86_64)
else()
    message(FATAL_ERROR "UDP_WIN_BITS is ${UDP_WIN_BITS}: 64 or 32")
endif()

set(UDP_MINGW_HOST ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32)
set(CMAKE_C_COMPILER ${UDP_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${UDP_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${UDP_MINGW_HOST}-windres)

# Headers and libraries come from the cross compiler's tree, programs from the machine.
set(CMAKE_FIND_ROOT_PATH /usr/${UDP_MINGW_HOST})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
