/*
 * Keeps the script and the call log of the fake library in one shared State. Tests set the answers
 * and the hook, the exported functions record themselves through called(), and the tests then read
 * the log back. A reset() between tests stops one from seeing another's calls.
 */
#include "fake_kalmoro.h"

#include <algorithm>
#include <cstring>

#include "fake_kalmoro_state.h"

namespace fake {
namespace detail {

State& state()
{
    static State s;
    return s;
}

std::optional<std::string> received(const char* text)
{
    if (text == nullptr) return std::nullopt;
    return std::string(text);
}

void called(Call call)
{
    // Taken before the move, as the hook still needs it afterwards.
    const Fn fn = call.fn;
    state().calls.push_back(std::move(call));
    if (state().during) state().during(fn);
}

}  // namespace detail

namespace {

void copyField(char (&field)[KALMORO_TEXT_FIELD], const std::string& text)
{
    std::memset(field, 0, sizeof field);
    // Copies one byte less than the field holds, so the zeros set above always leave a closing
    // NUL.
    std::memcpy(field, text.data(), std::min(text.size(), sizeof field - 1));
}

}  // namespace

using detail::State;
using detail::state;

const char* nameOf(Fn fn)
{
    // Indexed by the value of Fn, so the order must match the enum's.
    static const char* const names[] = {"Create", "Destroy", "Login", "Logout", "Sprawdz"};
    return names[static_cast<int>(fn)];
}

void reset() { state() = State{}; }
const std::vector<Call>& calls() { return state().calls; }

std::vector<Fn> functionsCalled()
{
    std::vector<Fn> fns;
    for (const Call& c : state().calls) fns.push_back(c.fn);
    return fns;
}

void answerLogin(LoginAnswer answer) { state().login = std::move(answer); }
void answerCheck(CheckAnswer answer) { state().check = std::move(answer); }
void duringCalls(std::function<void(Fn)> hook) { state().during = std::move(hook); }

TWynikSprawdzenia record(std::uint8_t status, const std::string& imie,
                         const std::string& nazwisko)
{
    TWynikSprawdzenia r{};
    r.Status = status;
    copyField(r.Imie, imie);
    copyField(r.Nazwisko, nazwisko);
    return r;
}

}  // namespace fake
