// The confirmation document that comes with an answer: a status_cwu_odp in UTF-16LE, no BOM.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sim {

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

struct Confirmation {
    int statusCwu = 0;
    std::string pesel;
    std::string idSwiad;
    int branch = 0;
    std::string idOperatora;
    std::optional<PatientPart> patient;
    // Stretches the document with filler in its last information until it fills the
    // caller's whole buffer; needs a patient with at least one information.
    bool fillBuffer = false;
};

// The document's bytes, or nothing when it cannot be made to fit the caller's buffer.
std::optional<std::string> buildConfirmation(const Confirmation& content);

}  // namespace sim
