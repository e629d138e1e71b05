# Hardening for every build of every configuration, as Debian's own packages get it from
# dpkg-buildflags with hardening=+all: a position-independent executable, stack protector and
# stack-clash protection, fortified libc calls, format checks, read-only relocations bound at
# start, and the control-flow protection of the CPU (Intel CET on amd64, pointer authentication
# and BTI on arm64), which Debian 13's dpkg adds and Debian 12's does not.
# CMake passes CFLAGS, CXXFLAGS and LDFLAGS from the environment on, but not CPPFLAGS, where
# dpkg-buildflags keeps -D_FORTIFY_SOURCE; so this asks for the flags itself.
include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)
include(CheckPIESupported)

check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

# MSVC has flags of its own, and the Windows build keeps the PE image's ASLR, DEP and
# high-entropy ASLR, which mingw-w64's linker sets by default. WebAssembly has none of these:
# the browser's sandbox holds the page's code.
if(MSVC OR WIN32 OR EMSCRIPTEN)
    return()
endif()

function(tessavin_harden_compile flag name)
    check_cxx_compiler_flag(${flag} ${name})
    if(${name})
        add_compile_options(${flag})
    endif()
endfunction()

tessavin_harden_compile(-fstack-protector-strong TESSAVIN_HAS_STACK_PROTECTOR)
tessavin_harden_compile(-fstack-clash-protection TESSAVIN_HAS_STACK_CLASH)
add_compile_options(-Wformat -Werror=format-security)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    tessavin_harden_compile(-fcf-protection TESSAVIN_HAS_CF_PROTECTION)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
    tessavin_harden_compile(-mbranch-protection=standard TESSAVIN_HAS_BRANCH_PROTECTION)
endif()
# Fortified calls need the optimiser, and AddressSanitizer does their checking its own way
# (the two together give false reports). A compiler that fortifies by default at another level
# is set to Debian's.
if(NOT TESSAVIN_SANITIZE)
    add_compile_options($<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE>
        $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
endif()

check_linker_flag(CXX "-Wl,-z,relro" TESSAVIN_HAS_RELRO)
check_linker_flag(CXX "-Wl,-z,now" TESSAVIN_HAS_BIND_NOW)
if(TESSAVIN_HAS_RELRO AND TESSAVIN_HAS_BIND_NOW)
    add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()
