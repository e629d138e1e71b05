# Cross-compiling for 64-bit ARM Linux (Raspberry Pi class boards) against Debian's multiarch
# arm64 libraries; build-time tools and tests run under qemu's user-mode emulator.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(TESSAVIN_CROSS_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${TESSAVIN_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${TESSAVIN_CROSS_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${TESSAVIN_CROSS_TRIPLE})

set(CMAKE_FIND_ROOT_PATH /usr/${TESSAVIN_CROSS_TRIPLE} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Only the arm64 .pc files, or the GLUT search finds the host's libglut.so.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${TESSAVIN_CROSS_TRIPLE}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# Without -L, so that the multiarch loader and C library are used: the cross toolchain's own
# loader does not match them, and llvmpipe's threads hang under it.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
