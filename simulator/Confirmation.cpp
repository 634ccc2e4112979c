/*
 * Turns an answer's content into the bytes of its confirmation: the XML is written whole, then
 * converted to UTF-16LE. buildConfirmation serialises once to measure the document and, when the
 * buffer is to be filled, a second time with padding in the last note. Both passes take the same
 * stamp and operation id, so only the padding changes the size. nextOperationId draws its ids from
 * state kept for the life of the process.
 */
#include "Confirmation.h"

#include <chrono>
#include <cstdio>
#include <random>

#include "Utf8.h"
#include "XmlWriter.h"
#include "pk_Kalmoro.h"

namespace kalmoro::sim {
namespace {

constexpr char kNamespace[] = "https://ewus.nfz.gov.pl/ws/broker/ewus/status_cwu/v5";

unsigned randomFourDigits()
{
    // std::random_device may throw when it has no source of randomness; the id then begins with
    // L0000 and the answer still goes out.
    try {
        return std::random_device{}() % 10000;
    } catch (...) {
        return 0;
    }
}

std::string serialise(const Confirmation& c, const Stamp& stamp, std::string_view id,
                      const std::string& filler)
{
    XmlWriter w("UTF-16");
    w.open("ns2:status_cwu_odp", {{"xmlns:ns2", kNamespace},
                                  {"data_czas_operacji", stamp.dateTime},
                                  {"id_operacji", id}});
    w.element("ns2:status_cwu", std::to_string(c.statusCwu));
    w.element("ns2:numer_pesel", c.pesel);
    w.empty("ns2:system_nfz", {{"nazwa", "eWUS"}, {"wersja", "symulator"}});
    w.open("ns2:swiad");
    w.element("ns2:id_swiad", c.provider.idSwiad);
    w.element("ns2:id_ow", c.provider.idOw);
    w.element("ns2:id_operatora", c.provider.idOperatora);
    w.close();

    if (c.patient) {
        const PatientPart& p = *c.patient;
        w.open("ns2:pacjent");
        w.element("ns2:data_waznosci_potwierdzenia", stamp.date);
        const std::string_view insured = p.insured ? "1" : "0";
        if (p.markedDn)
            w.element("ns2:status_ubezp", insured, {{"ozn_rec", "DN"}});
        else
            w.element("ns2:status_ubezp", insured);
        w.element("ns2:imie", p.imie);
        w.element("ns2:nazwisko", p.nazwisko);
        // With no notes the element is left out altogether, not written empty.
        if (!p.informacje.empty()) {
            w.open("ns2:informacje_dodatkowe");
            for (std::size_t i = 0; i < p.informacje.size(); ++i) {
                const Information& info = p.informacje[i];
                const bool last = i + 1 == p.informacje.size();
                // Only the last note is stretched; in the measuring pass the filler is empty and
                // the text stays as given.
                const std::string wartosc = last ? info.wartosc + filler : info.wartosc;
                w.empty("ns2:informacja",
                        {{"kod", info.kod}, {"poziom", info.poziom}, {"wartosc", wartosc}});
            }
            w.close();
        }
        w.close();
    }
    w.close();
    // No indentation: every byte counts against the caller's buffer. No BOM: the tester adds it.
    return utf16le(w.text());
}

}  // namespace

// The four digits keep two simulators running side by side apart; the counter starts from
// the clock so that a rerun does not repeat numbers.
std::string nextOperationId()
{
    static const unsigned prefix = randomFourDigits();
    static unsigned long long counter = [] {
        using namespace std::chrono;
        return static_cast<unsigned long long>(
            duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
    }();
    // The remainder keeps the number within eleven digits: a counter of 1765791066756 gives
    // M65791066756.
    const unsigned long long sequence = counter++ % 100000000000ULL;
    char id[32] = {};
    std::snprintf(id, sizeof id, "L%04uM%011llu", prefix, sequence);
    return id;
}

std::optional<std::string> buildConfirmation(const Confirmation& content, const Stamp& stamp,
                                             std::string_view operationId)
{
    std::string bytes = serialise(content, stamp, operationId, {});
    if (bytes.size() > KALMORO_CONFIRMATION_MAX) return std::nullopt;

    // The filler sits in a note's wartosc, so without a patient or a note a second pass would
    // change nothing.
    const bool canFill = content.patient && !content.patient->informacje.empty();
    if (content.fillBuffer && canFill && bytes.size() < KALMORO_CONFIRMATION_MAX) {
        // Each '.' is one UTF-16 unit, two bytes, and the document's size is always even.
        const std::string filler((KALMORO_CONFIRMATION_MAX - bytes.size()) / 2, '.');
        // With a limit of 5120, a first pass of 3000 bytes leaves 2120 free, so 1060 dots bring
        // this one to exactly 5120.
        bytes = serialise(content, stamp, operationId, filler);
        if (bytes.size() > KALMORO_CONFIRMATION_MAX) return std::nullopt;
    }
    return bytes;
}

}  // namespace kalmoro::sim
