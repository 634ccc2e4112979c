// A saved confirmation read as its recipient reads it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kalmoro::scenarios {

inline constexpr char kStatusCwuNamespace[] = "https://ewus.nfz.gov.pl/ws/broker/ewus/status_cwu/v5";

struct ConfirmationContent {
    std::string statusCwu;  // the elements' text, UTF-8
    std::string pesel;
    std::vector<std::string> notes;  // "DN" for ozn_rec="DN", then each informacja's kod
    std::string statusUbezp;  // pacjent's status_ubezp; empty when there is no pacjent
};

// The file's bytes: FF FE, then a well-formed UTF-16LE document whose root is
// status_cwu_odp in the status_cwu v5 namespace, with status_cwu and numer_pesel.
// Returns what is wrong in `fault` when it is not so.
std::optional<ConfirmationContent> readConfirmation(std::string_view fileBytes, std::string& fault);

// The same, once the bytes are known to start with FF FE and to be an even number: the
// document read by each system's parser.
std::optional<ConfirmationContent> parseConfirmation(std::string_view fileBytes, std::string& fault);

}  // namespace kalmoro::scenarios
