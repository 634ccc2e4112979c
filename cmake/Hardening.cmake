# The hardening a careful downloader's scanner looks for, on every target of the build
# (tests included, so that what is tested is built as what is shipped). On Linux what
# Debian's dpkg-buildflags gives with hardening=+all; on Windows what its binary scanners
# check: ASLR with the relocations to move by, DEP, 64-bit ASLR, the stack guard (libssp,
# linked statically like the rest of the runtime) and the checked string functions.
# cmake/CheckHardening.cmake reads each property back from the shipped files.
add_compile_options(-fstack-protector-strong)
if(WIN32)
    add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
    # Given to the link too, gcc links libssp (statically, as -static asks): the stack guard
    # and the checked functions that _FORTIFY_SOURCE calls.
    add_link_options(-fstack-protector-strong LINKER:--dynamicbase LINKER:--nxcompat)
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
        add_link_options(LINKER:--high-entropy-va)
    endif()
    return()
endif()

add_compile_options(-fcf-protection -Wformat -Werror=format-security)
# _FORTIFY_SOURCE needs optimisation, which a Debug build has not, and under the sanitizers
# it would replace the calls that they intercept.
if(NOT KALMORO_SANITIZE)
    add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
endif()
# Full RELRO: the relocated data read-only once every symbol is bound at load.
add_link_options(LINKER:-z,relro LINKER:-z,now LINKER:-z,noexecstack)
# Executables position-independent (-pie) as CMAKE_POSITION_INDEPENDENT_CODE asks.
include(CheckPIESupported)
check_pie_supported()
