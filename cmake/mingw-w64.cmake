# mingw-w64.cmake -- CMake toolchain for 64-bit Windows, cross-compiled on Debian with the
# mingw-w64 compilers (packages g++-mingw-w64-x86-64-posix and binutils-mingw-w64-x86-64,
# which scripts/fetch-wintcl.sh installs):
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
#
# The posix-threads flavour of the compiler is the one whose C++ library has std::thread and
# std::mutex. CMakeLists.txt hands such a build to cmake/Windows.cmake.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(UDP_MINGW_HOST x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${UDP_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${UDP_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${UDP_MINGW_HOST}-windres)

# Headers and libraries come from the cross compiler's tree, programs from the machine.
set(CMAKE_FIND_ROOT_PATH /usr/${UDP_MINGW_HOST})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
