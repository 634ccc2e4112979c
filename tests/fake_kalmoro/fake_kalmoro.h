// Control of the scripted libKalmoro.so that the tests link instead of the stand-in.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pk_Kalmoro.h"

// On Windows these live in KalmoroFake.dll, which exports them by name and nothing else:
// marking them keeps the linker from exporting every symbol it sees, the static
// runtime's among them, however the build hands it the objects.
#if defined(_WIN32) && defined(KALMORO_FAKE_CONTROL_BUILD)
#define FAKE_API __declspec(dllexport)
#elif defined(_WIN32)
#define FAKE_API __declspec(dllimport)
#else
#define FAKE_API
#endif

namespace fake {

enum class Fn { Create, Destroy, Login, Logout, Sprawdz };
FAKE_API const char* nameOf(Fn fn);  // "Create", "Destroy", ...

struct Call {
    Fn fn;
    // Login: Login, Haslo, Identyfikator; Sprawdz: Pesel. The bytes up to the NUL,
    // or nullopt for a null pointer.
    std::vector<std::optional<std::string>> texts;
    std::int32_t oddzial = 0;
    KalmoroBool lekarz = 0;
};

struct LoginAnswer {
    KalmoroBool result = 0;
    // Copied into Blad as given; a NUL follows only when it is shorter than the buffer.
    std::string blad;
};

struct CheckAnswer {
    TWynikSprawdzenia record{};
    std::string confirmation;  // copied to the start of the buffer, at most 5120 bytes
    std::uint16_t length = 0;  // reported as given, whatever the buffer holds
};

FAKE_API void reset();  // forgets the calls, the scripted answers and the hook
FAKE_API const std::vector<Call>& calls();
FAKE_API std::vector<Fn> functionsCalled();
FAKE_API void answerLogin(LoginAnswer answer);
FAKE_API void answerCheck(CheckAnswer answer);
// Runs inside each of the five functions once it has recorded its call, before it answers:
// what the caller's window shows while the library works.
FAKE_API void duringCalls(std::function<void(Fn)> hook);

// A record with the given status and names (truncated to fit their fields).
FAKE_API TWynikSprawdzenia record(std::uint8_t status, const std::string& imie = {},
                                  const std::string& nazwisko = {});

}  // namespace fake
