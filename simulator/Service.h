// The simulated eWUŚ test environment: its operator accounts and its answers by PESEL.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Confirmation.h"

namespace kalmoro::sim {

struct Session {
    Provider provider;
};

enum class LoginOutcome { LoggedIn, BadBranch, PasswordExpired, Unknown };

struct LoginResult {
    LoginOutcome outcome = LoginOutcome::Unknown;
    Session session;  // set when logged in
};

LoginResult logIn(std::string_view login, const char* password, std::string_view identifier,
                  std::int32_t branch, bool doctor);

// UTF-8 texts of the login failures.
std::string_view loginFailureText(LoginOutcome outcome);

struct Answer {
    std::uint8_t status = 3;
    std::string imie;  // UTF-8; empty when the answer has no patient
    std::string nazwisko;
    // Names that fill their whole fields with no NUL.
    bool namesUnterminated = false;
    // Absent: no confirmation. Its status_cwu and patient; the session adds who asked.
    std::optional<Confirmation> confirmation;
    // Reported in place of the document's true length.
    std::optional<std::uint16_t> claimedLength;
};

// `when`: the check's time, which dated notes count from.
Answer answerFor(std::string_view pesel, std::chrono::system_clock::time_point when);

}  // namespace kalmoro::sim
