// A libKalmoro.so that lacks one of the five functions (KALMORO_WITHOUT_<name> drops it),
// to show that the program refuses to start with it. What the others do does not matter.
#include "pk_Kalmoro.h"

extern "C" {

#if !defined(KALMORO_WITHOUT_Kalmoro_Create)
void KALMORO_CALL Kalmoro_Create() {}
#endif
#if !defined(KALMORO_WITHOUT_Kalmoro_Destroy)
void KALMORO_CALL Kalmoro_Destroy() {}
#endif
#if !defined(KALMORO_WITHOUT_Kalmoro_Login)
KalmoroBool KALMORO_CALL Kalmoro_Login(const char*, const char*, const char*, std::int32_t,
                                       KalmoroBool, char* Blad)
{
    Blad[0] = '\0';
    return 0;
}
#endif
#if !defined(KALMORO_WITHOUT_Kalmoro_Logout)
void KALMORO_CALL Kalmoro_Logout() {}
#endif
#if !defined(KALMORO_WITHOUT_Kalmoro_Sprawdz)
void KALMORO_CALL Kalmoro_Sprawdz(const char*, TWynikSprawdzenia* Wynik, char*,
                                  std::uint16_t* Dlugosc)
{
    Wynik->Status = KALMORO_BLAD;
    *Dlugosc = 0;
}
#endif
}
