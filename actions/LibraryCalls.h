// The one place where the actions call the library: the window shows itself busy for the
// life of each call (and never while it shows a box), and whoever would time or watch the
// calls (the scenario runner, a later tool) watches them here, at the boundary itself,
// whatever the actions do around them.
#pragma once

#include <cstdint>

#include "FormPort.h"
#include "pk_Kalmoro.h"

namespace kalmoro {

enum class LibraryCall { Create, Destroy, Login, Logout, Sprawdz };

// The library's name of the function, as "Kalmoro_Sprawdz".
const char* functionName(LibraryCall call);

// Told just before and just after each call into the library.
class LibraryWatcher {
public:
    virtual ~LibraryWatcher() = default;
    virtual void before(LibraryCall call) = 0;
    virtual void after(LibraryCall call) = 0;
};

class LibraryCalls {
public:
    explicit LibraryCalls(FormPort& form) : form_(form) {}

    // Tells `watcher` around each call from now on; nullptr: nobody, and each call is the
    // library's call inside the busy cursor and nothing more.
    void watch(LibraryWatcher* watcher) { watcher_ = watcher; }

    void create() { watched(LibraryCall::Create, [] { Kalmoro_Create(); }); }
    void destroy() { watched(LibraryCall::Destroy, [] { Kalmoro_Destroy(); }); }
    KalmoroBool login(const char* login, const char* haslo, const char* identyfikator,
                      std::int32_t oddzial, KalmoroBool lekarz, char* blad)
    {
        KalmoroBool result = 0;
        watched(LibraryCall::Login, [&] {
            result = Kalmoro_Login(login, haslo, identyfikator, oddzial, lekarz, blad);
        });
        return result;
    }
    void logout() { watched(LibraryCall::Logout, [] { Kalmoro_Logout(); }); }
    void sprawdz(const char* pesel, TWynikSprawdzenia* wynik, char* potwierdzenie,
                 std::uint16_t* dlugosc)
    {
        watched(LibraryCall::Sprawdz, [&] { Kalmoro_Sprawdz(pesel, wynik, potwierdzenie, dlugosc); });
    }

private:
    class Busy {
    public:
        explicit Busy(FormPort& form) : form_(form) { form_.showBusy(true); }
        ~Busy() { form_.showBusy(false); }
        Busy(const Busy&) = delete;
        Busy& operator=(const Busy&) = delete;

    private:
        FormPort& form_;
    };

    template <typename Call>
    void watched(LibraryCall call, Call&& make)
    {
        const Busy busy(form_);
        if (watcher_ == nullptr) {
            make();
            return;
        }
        watcher_->before(call);
        make();
        watcher_->after(call);
    }

    FormPort& form_;
    LibraryWatcher* watcher_ = nullptr;
};

}  // namespace kalmoro
