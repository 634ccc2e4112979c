# 32-bit Windows with Debian's MinGW-w64, the target of the maker's own Kalmoro.dll.
# Built and inspected here, never run: these machines execute no 32-bit code.
set(KALMORO_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
