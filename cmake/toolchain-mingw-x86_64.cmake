# 64-bit Windows with Debian's MinGW-w64 (the -posix variants: the -win32 ones lack
# std::mutex, which GoogleTest needs). Everything is linked statically, so a program
# needs only the system's DLLs and Kalmoro.dll.
set(KALMORO_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
