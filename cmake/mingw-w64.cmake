# Cross-compiles for 64-bit Windows with Debian's MinGW-w64, for Korvel's Windows build and for
# the Qt that scripts/windows-toolchain builds with it:
#
#   prefix=$(scripts/windows-toolchain)
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#         -DCMAKE_PREFIX_PATH="$prefix" -DQT_HOST_PATH=/usr
#
# The compilers are the ones with the posix thread model: GCC's win32 model has no std::thread
# or std::mutex. The Linux Qt under QT_HOST_PATH lends its moc, rcc and uic; the cross-built
# Qt remembers where Debian keeps that Qt's CMake files.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_korvel_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_korvel_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_korvel_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_korvel_mingw}-windres)

# Windows headers and libraries come from MinGW's own tree and from the prefixes given in
# CMAKE_PREFIX_PATH (the cross-built Qt); programs such as moc run on the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${_korvel_mingw} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The Linux rcc compresses resources with zstd, which this Qt for Windows is built without:
# AUTORCC's output would not link without this (qt_add_resources passes it by itself).
set(CMAKE_AUTORCC_OPTIONS --no-zstd)

# pkg-config finds Windows packages only: the MinGW tree's and, through CMAKE_PREFIX_PATH, the
# prefix's (cpp-httplib there), never the Linux ones.
set(ENV{PKG_CONFIG_LIBDIR} /usr/${_korvel_mingw}/lib/pkgconfig)
