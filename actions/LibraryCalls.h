// The one place where the actions call the library: the window shows itself busy for the
// life of each call (and never while it shows a box), and whoever would time or watch the
// calls (the scenario runner, a later tool) watches them here, at the boundary itself,
// whatever the actions do around them.
#pragma once

#include <cstdint>

#include "FormPort.h"
#include "LibraryFunctions.h"
#include "pk_Kalmoro.h"

namespace kalmoro {

// A call as the library left it: its arguments and what it filled in, for a watcher that
// judges the library rather than the window. Only the call's own fields are set.
struct CallRecord {
    LibraryCall call;
    KalmoroBool loginResult = 0;
    const char* blad = nullptr;  // Login: the 256-byte error buffer
    const char* pesel = nullptr;
    const TWynikSprawdzenia* wynik = nullptr;
    const char* potwierdzenie = nullptr;  // Sprawdz: the 5120-byte buffer
    std::uint16_t dlugosc = 0;
};

// Told just before and just after each call into the library.
class LibraryWatcher {
public:
    virtual ~LibraryWatcher() = default;
    virtual void before(LibraryCall call) = 0;
    virtual void after(const CallRecord& record) = 0;
};

class LibraryCalls {
public:
    explicit LibraryCalls(FormPort& form) : form_(form) {}

    // Tells `watcher` around each call from now on; nullptr: nobody, and each call is the
    // library's call inside the busy cursor and nothing more.
    void watch(LibraryWatcher* watcher) { watcher_ = watcher; }

    void create()
    {
        CallRecord r{LibraryCall::Create};
        watched(r, [] { Kalmoro_Create(); });
    }
    void destroy()
    {
        CallRecord r{LibraryCall::Destroy};
        watched(r, [] { Kalmoro_Destroy(); });
    }
    KalmoroBool login(const char* login, const char* haslo, const char* identyfikator,
                      std::int32_t oddzial, KalmoroBool lekarz, char* blad)
    {
        CallRecord r{LibraryCall::Login};
        r.blad = blad;
        watched(r, [&] {
            r.loginResult = Kalmoro_Login(login, haslo, identyfikator, oddzial, lekarz, blad);
        });
        return r.loginResult;
    }
    void logout()
    {
        CallRecord r{LibraryCall::Logout};
        watched(r, [] { Kalmoro_Logout(); });
    }
    void sprawdz(const char* pesel, TWynikSprawdzenia* wynik, char* potwierdzenie,
                 std::uint16_t* dlugosc)
    {
        CallRecord r{LibraryCall::Sprawdz};
        r.pesel = pesel;
        r.wynik = wynik;
        r.potwierdzenie = potwierdzenie;
        watched(r, [&] {
            Kalmoro_Sprawdz(pesel, wynik, potwierdzenie, dlugosc);
            r.dlugosc = *dlugosc;
        });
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
    void watched(CallRecord& record, Call&& make)
    {
        const Busy busy(form_);
        if (watcher_ == nullptr) {
            make();
            return;
        }
        watcher_->before(record.call);
        make();
        watcher_->after(record);
    }

    FormPort& form_;
    LibraryWatcher* watcher_ = nullptr;
};

}  // namespace kalmoro
