# Cross-compiling for the Linux architecture TESSAVIN_CROSS_ARCH, a row of architectures.txt:
# against Debian's multiarch libraries of it where the whole program is built, else against the
# cross toolchain's own; build-time tools and tests run under qemu's user-mode emulator.
include(${CMAKE_CURRENT_LIST_DIR}/Architectures.cmake)
if(NOT TESSAVIN_CROSS_ARCH)
    set(TESSAVIN_CROSS_ARCH $ENV{TESSAVIN_CROSS_ARCH})
endif()
if(NOT TESSAVIN_CROSS_ARCH)
    message(FATAL_ERROR "cross builds need -DTESSAVIN_CROSS_ARCH=<a name in architectures.txt>")
endif()
# try_compile's projects read this file again.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TESSAVIN_CROSS_ARCH)
tessavin_architecture(${TESSAVIN_CROSS_ARCH} cross)

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${cross_PROCESSOR})
set(TESSAVIN_CROSS_TRIPLE ${cross_TRIPLE})
set(CMAKE_C_COMPILER ${TESSAVIN_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${TESSAVIN_CROSS_TRIPLE}-g++)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(cross_BUILDS STREQUAL "all")
    set(CMAKE_LIBRARY_ARCHITECTURE ${TESSAVIN_CROSS_TRIPLE})
    set(CMAKE_FIND_ROOT_PATH /usr/${TESSAVIN_CROSS_TRIPLE} /)
    # Only the architecture's .pc files, or the GLUT search finds the host's libglut.so.
    set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${TESSAVIN_CROSS_TRIPLE}/pkgconfig:/usr/share/pkgconfig)
    set(ENV{PKG_CONFIG_PATH} "")
    # Without -L, so that the multiarch loader and C library are used: the cross toolchain's
    # own loader does not match them, and llvmpipe's threads hang under it.
    set(CMAKE_CROSSCOMPILING_EMULATOR ${cross_EMULATOR})
else()
    set(CMAKE_FIND_ROOT_PATH /usr/${TESSAVIN_CROSS_TRIPLE})
    set(CMAKE_CROSSCOMPILING_EMULATOR ${cross_EMULATOR} -L /usr/${TESSAVIN_CROSS_TRIPLE})
endif()
