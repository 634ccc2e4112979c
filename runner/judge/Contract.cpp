/*
 * Judges one recorded library call by its kind and appends what it finds to a Judgement: breaches
 * where the contract is broken, remarks where the result is merely odd. For a check that found a
 * patient, it rebuilds the document from the call's buffer, has readConfirmation read it, and
 * compares the content with what was asked and answered. One call can earn several entries.
 */
#include "Contract.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "AnsiText.h"
#include "ConfirmationXml.h"
#include "FileDigest.h"
#include "Printable.h"

namespace kalmoro::scenarios {
namespace {

// Looks at no more than size bytes, so a field the library left unterminated is not read past its
// end.
bool hasNul(const char* field, std::size_t size) { return std::memchr(field, '\0', size) != nullptr; }

// A value of the document in a message: the library wrote it, so it may hold anything.
std::string quoted(std::string_view value) { return "\"" + kalmoro::printable(value) + "\""; }

void judgeLogin(const kalmoro::CallRecord& r, Judgement& into)
{
    // The error text counts only when the login failed; after a success the buffer is not looked
    // at.
    if (r.loginResult == 0 && !hasNul(r.blad, KALMORO_TEXT_FIELD))
        into.breaches.push_back("Kalmoro_Login's error text has no NUL within its 256 bytes");
    if (r.loginResult > 1)
        into.remarks.push_back("Kalmoro_Login returned " + std::to_string(r.loginResult) +
                               " (true, but not 1)");
}

// The document as the window saves it: the buffer, never read beyond its 5120 bytes.
std::string savedBytes(const kalmoro::CallRecord& r)
{
    std::string bytes = "\xFF\xFE";
    // A length of 6000 gives 5122 bytes: the two of the mark and the 5120 the buffer has.
    bytes.append(r.potwierdzenie, std::min<std::size_t>(r.dlugosc, KALMORO_CONFIRMATION_MAX));
    return bytes;
}

void judgeDocument(const kalmoro::CallRecord& r, const std::optional<ConfirmationContent>& content,
                   const std::string& fault, Judgement& into)
{
    // An unreadable document earns this one breach; there are no fields left to compare.
    if (!content) {
        into.breaches.push_back("the confirmation: " + kalmoro::printable(fault));
        return;
    }
    // The PESEL was passed in the ANSI code page while the document's text is UTF-8, so it is
    // converted before the two are compared.
    const std::string asked = kalmoro::fromAnsi(r.pesel);
    if (content->pesel != asked)
        into.breaches.push_back("the confirmation's numer_pesel is " + quoted(content->pesel) +
                                ", not the PESEL asked, " + quoted(asked));
    if (content->statusCwu != "1")
        into.breaches.push_back("the confirmation's status_cwu is " + quoted(content->statusCwu) +
                                ", not 1, with a patient found");
    // A document without pacjent leaves statusUbezp empty, which equals neither "1" nor "0" and so
    // is a breach for either status.
    const char* insured = r.wynik->Status == KALMORO_UBEZPIECZONY ? "1" : "0";
    if (content->statusUbezp != insured)
        into.breaches.push_back("the confirmation's status_ubezp is " + quoted(content->statusUbezp) +
                                " where Status " + std::to_string(r.wynik->Status) + " says " +
                                (*insured == '1' ? "insured" : "not insured"));
}

void judgeSprawdz(const kalmoro::CallRecord& r, Judgement& into)
{
    const int status = r.wynik->Status;
    const bool patient = status == KALMORO_UBEZPIECZONY || status == KALMORO_NIEUBEZPIECZONY;
    if (status > KALMORO_BLAD)
        into.breaches.push_back("Kalmoro_Sprawdz's Status is " + std::to_string(status) +
                                ", none of 0..3");
    // Remembers that the length itself was wrong. A length of 5121 is both too long and odd, but
    // only the first is reported.
    bool lengthHolds = true;
    if (r.dlugosc > KALMORO_CONFIRMATION_MAX) {
        into.breaches.push_back("the confirmation's length is " + std::to_string(r.dlugosc) +
                                ", more than its 5120-byte buffer");
        lengthHolds = false;
    } else if (r.dlugosc % 2 != 0) {
        into.breaches.push_back("the confirmation's length is " + std::to_string(r.dlugosc) +
                                ", odd for a UTF-16 document");
        lengthHolds = false;
    }
    const bool namesEnded = hasNul(r.wynik->Imie, KALMORO_TEXT_FIELD) &&
                            hasNul(r.wynik->Nazwisko, KALMORO_TEXT_FIELD);
    if (patient) {
        if (!hasNul(r.wynik->Imie, KALMORO_TEXT_FIELD))
            into.breaches.push_back("Imie has no NUL within its 256 bytes");
        if (!hasNul(r.wynik->Nazwisko, KALMORO_TEXT_FIELD))
            into.breaches.push_back("Nazwisko has no NUL within its 256 bytes");
        // A patient without a confirmation is no breach, and confirmation and digest stay as they
        // were.
        if (r.dlugosc == 0) return;
        std::string fault;
        const std::string bytes = savedBytes(r);
        // Read and digested even when the length failed, so the Judgement still holds what could
        // be had. The digest covers the mark as well, and is an empty string when it cannot be
        // computed.
        into.confirmation = readConfirmation(bytes, fault);
        std::string digestFault;
        into.confirmationSha256 = digestBytes(bytes, digestFault).value_or(std::string());
        // A length already failed is not failed again for what it cut off.
        if (lengthHolds) judgeDocument(r, into.confirmation, fault, into);
        return;
    }
    // A status outside the range is already a breach, and what else came with it has no agreed
    // meaning to be judged by.
    if (status > KALMORO_BLAD) return;
    // Without a patient the names should be empty; anything in them is a remark, not a breach.
    if (r.wynik->Imie[0] != '\0' || r.wynik->Nazwisko[0] != '\0' || !namesEnded)
        into.remarks.push_back("names came with Status " + std::to_string(status));
    if (r.dlugosc > 0)
        into.remarks.push_back("a confirmation of " + std::to_string(r.dlugosc) +
                               " bytes came with Status " + std::to_string(status));
}

}  // namespace

void judgeCall(const kalmoro::CallRecord& record, Judgement& into)
{
    switch (record.call) {
    case kalmoro::LibraryCall::Login: judgeLogin(record, into); break;
    case kalmoro::LibraryCall::Sprawdz: judgeSprawdz(record, into); break;
    // The other calls leave nothing in the record that is judged here, so they add no entries.
    default: break;
    }
}

}  // namespace kalmoro::scenarios
