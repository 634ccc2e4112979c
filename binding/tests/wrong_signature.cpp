// Must fail to link against Kalmoro.dll's 32-bit import library: Kalmoro_Login with one
// argument too many is _Kalmoro_Login@28, which the library does not have.
#include <cstdint>

extern "C" std::uint8_t __stdcall Kalmoro_Login(const char*, const char*, const char*,
                                                std::int32_t, std::uint8_t, char*, int);

int main()
{
    char blad[256];
    return Kalmoro_Login("", "", "", 1, 0, blad, 0);
}
