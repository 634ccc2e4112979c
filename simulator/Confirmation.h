// The confirmation document that comes with an answer: a status_cwu_odp in UTF-16LE, no BOM.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "PolishTime.h"

namespace kalmoro::sim {

struct Information {
    std::string kod;
    std::string poziom;
    std::string wartosc;  // UTF-8
};

struct PatientPart {
    bool insured = true;
    bool markedDn = false;
    std::string imie;  // UTF-8
    std::string nazwisko;
    std::vector<Information> informacje;
};

// The service's swiad block: who asked, as the service knows the account.
struct Provider {
    std::string idSwiad;
    std::string idOw;  // the branch, two digits
    std::string idOperatora;
};

struct Confirmation {
    int statusCwu = 0;
    std::string pesel;
    Provider provider;
    std::optional<PatientPart> patient;
    // Stretches the document with filler in its last information until it fills the
    // caller's whole buffer; needs a patient with at least one information.
    bool fillBuffer = false;
};

// L, four digits, M, eleven digits; a new one on every call.
std::string nextOperationId();

// The document's bytes, or nothing when it cannot be made to fit the caller's buffer.
std::optional<std::string> buildConfirmation(const Confirmation& content, const Stamp& stamp,
                                             std::string_view operationId);

}  // namespace kalmoro::sim
