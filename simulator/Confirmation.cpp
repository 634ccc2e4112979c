#include "Confirmation.h"

#include <pugixml.hpp>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>

#include "pk_Kalmoro.h"

namespace sim {
namespace {

constexpr char kNamespace[] = "https://ewus.nfz.gov.pl/ws/broker/ewus/status_cwu/v5";

struct StringWriter : pugi::xml_writer {
    std::string bytes;
    void write(const void* data, std::size_t size) override
    {
        bytes.append(static_cast<const char*>(data), size);
    }
};

// "+0100" from strftime becomes "+01:00", the form xsd:dateTime takes.
std::string offsetOf(const std::tm& local)
{
    char z[8] = {};
    if (std::strftime(z, sizeof z, "%z", &local) != 5) return "+00:00";
    return std::string(z, 3) + ":" + std::string(z + 3, 2);
}

struct Stamp {
    std::string dateTime;  // 2026-12-15T10:31:06.756+01:00
    std::string date;      // 2026-12-15+01:00
};

Stamp now()
{
    using namespace std::chrono;
    const auto since = system_clock::now().time_since_epoch();
    const std::time_t seconds = duration_cast<std::chrono::seconds>(since).count();
    const int millis = static_cast<int>(duration_cast<milliseconds>(since).count() % 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    char date[16] = {};
    char time[16] = {};
    std::strftime(date, sizeof date, "%Y-%m-%d", &local);
    std::strftime(time, sizeof time, "%H:%M:%S", &local);
    char ms[8] = {};
    std::snprintf(ms, sizeof ms, ".%03d", millis);
    const std::string offset = offsetOf(local);
    return {std::string(date) + "T" + time + ms + offset, date + offset};
}

// L, four digits, M, eleven digits. The process id keeps two simulators running side by
// side apart; the counter starts from the clock so that a rerun does not repeat numbers.
std::string nextOperationId()
{
    static unsigned long long counter = [] {
        using namespace std::chrono;
        return static_cast<unsigned long long>(
            duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
    }();
    const unsigned long long sequence = counter++ % 100000000000ULL;
    char id[24] = {};
    std::snprintf(id, sizeof id, "L%04dM%011llu", static_cast<int>(getpid() % 10000), sequence);
    return id;
}

void addText(pugi::xml_node parent, const char* name, const std::string& text)
{
    parent.append_child(name).text().set(text.c_str());
}

std::string serialise(const Confirmation& c, const Stamp& stamp, const std::string& id,
                      const std::string& filler)
{
    pugi::xml_document doc;
    auto decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-16";

    auto root = doc.append_child("status_cwu_odp");
    root.append_attribute("xmlns") = kNamespace;
    root.append_attribute("id_operacji") = id.c_str();
    root.append_attribute("data_czas_operacji") = stamp.dateTime.c_str();
    addText(root, "status_cwu", std::to_string(c.statusCwu));
    addText(root, "numer_pesel", c.pesel);
    auto system = root.append_child("system_nfz");
    system.append_attribute("nazwa") = "eWUS";
    system.append_attribute("wersja") = "symulator";
    auto swiad = root.append_child("swiad");
    addText(swiad, "id_swiad", c.idSwiad);
    char branch[12] = {};
    std::snprintf(branch, sizeof branch, "%02d", c.branch);
    addText(swiad, "id_ow", branch);
    addText(swiad, "id_operatora", c.idOperatora);

    if (c.patient) {
        const PatientPart& p = *c.patient;
        auto pacjent = root.append_child("pacjent");
        addText(pacjent, "data_waznosci_potwierdzenia", stamp.date);
        auto ubezp = pacjent.append_child("status_ubezp");
        if (p.markedDn) ubezp.append_attribute("ozn_rec") = "DN";
        ubezp.text().set(p.insured ? "1" : "0");
        addText(pacjent, "imie", p.imie);
        addText(pacjent, "nazwisko", p.nazwisko);
        if (!p.informacje.empty()) {
            auto informacje = pacjent.append_child("informacje_dodatkowe");
            for (std::size_t i = 0; i < p.informacje.size(); ++i) {
                const Information& info = p.informacje[i];
                auto node = informacje.append_child("informacja");
                node.append_attribute("kod") = info.kod.c_str();
                node.append_attribute("poziom") = info.poziom.c_str();
                const bool last = i + 1 == p.informacje.size();
                node.append_attribute("wartosc") = (last ? info.wartosc + filler : info.wartosc).c_str();
            }
        }
    }

    // Raw: every byte counts against the caller's buffer. No BOM: the tester adds it.
    StringWriter out;
    doc.save(out, "", pugi::format_raw, pugi::encoding_utf16_le);
    return std::move(out.bytes);
}

}  // namespace

std::optional<std::string> buildConfirmation(const Confirmation& content)
{
    const Stamp stamp = now();
    const std::string id = nextOperationId();
    std::string bytes = serialise(content, stamp, id, {});
    if (bytes.size() > KALMORO_CONFIRMATION_MAX) return std::nullopt;

    const bool canFill = content.patient && !content.patient->informacje.empty();
    if (content.fillBuffer && canFill && bytes.size() < KALMORO_CONFIRMATION_MAX) {
        // Each '.' is one UTF-16 unit, two bytes, and the document's size is always even.
        const std::string filler((KALMORO_CONFIRMATION_MAX - bytes.size()) / 2, '.');
        bytes = serialise(content, stamp, id, filler);
        if (bytes.size() > KALMORO_CONFIRMATION_MAX) return std::nullopt;
    }
    return bytes;
}

}  // namespace sim
