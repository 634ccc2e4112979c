/*
 * Reads a status_cwu_odp confirmation with XmlLite and picks out the status, the numer_pesel text,
 * the insurance status and the note codes. The bytes are wrapped in a memory stream, and one loop
 * over the reader's nodes keeps a stack of the open elements; text or an attribute is taken only
 * where the whole stack matches a known path. Each failure sets fault and returns nullopt, so
 * content reaches the caller only after the input was read to its end.
 */
#include <windows.h>
#include <shlwapi.h>
#include <xmllite.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ConfirmationXml.h"
#include "WideText_win.h"

namespace kalmoro::scenarios {
namespace {

// Releases a COM interface on every way out of its scope.
template <typename T>
class Com {
public:
    Com() = default;
    ~Com()
    {
        if (p_) p_->Release();
    }
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    // Hands over the address of the raw pointer for a call that returns an interface through it.
    // Nothing held is released first, so use it on an empty holder.
    T** out() { return &p_; }
    T* operator->() const { return p_; }
    T* get() const { return p_; }

private:
    T* p_ = nullptr;
};

std::string utf8(const wchar_t* wide) { return wide ? kalmoro::narrow(wide) : std::string(); }

// MinGW-w64 ships no import library for xmllite.dll; the system's own copy is loaded by
// hand, from the system folder only.
using CreateXmlReaderFn = HRESULT(WINAPI*)(REFIID, void**, IMalloc*);

CreateXmlReaderFn createXmlReader()
{
    // The static is set once, on the first call, and a failed load is remembered as null as well.
    // The library is not freed, so the pointer stays good.
    static const CreateXmlReaderFn create = [] {
        HMODULE dll = LoadLibraryExW(L"xmllite.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        return dll ? reinterpret_cast<CreateXmlReaderFn>(
                         reinterpret_cast<void*>(GetProcAddress(dll, "CreateXmlReader")))
                   : nullptr;
    }();
    return create;
}

}  // namespace

std::optional<ConfirmationContent> parseConfirmation(std::string_view bytes, std::string& fault)
{
    Com<IStream> stream;
    *stream.out() = SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()),
                                      static_cast<UINT>(bytes.size()));
    // Declared after the stream, so the reader is released before the stream it reads from.
    Com<IXmlReader> reader;
    const CreateXmlReaderFn create = createXmlReader();
    // The order matters: each step needs what the one before it made, and || stops at the first
    // failure. With DTDs prohibited, a document that carries one makes Read fail.
    if (!stream.get() || !create ||
        FAILED(create(__uuidof(IXmlReader), reinterpret_cast<void**>(reader.out()), nullptr)) ||
        FAILED(reader->SetProperty(XmlReaderProperty_DtdProcessing, DtdProcessing_Prohibit)) ||
        FAILED(reader->SetInput(stream.get()))) {
        fault = "the system's XML reader cannot be started";
        return std::nullopt;
    }

    const std::wstring ns = kalmoro::widen(kStatusCwuNamespace);
    ConfirmationContent content;
    bool haveStatus = false;
    bool havePesel = false;
    // Local names of the open elements, each with whether it is in the status_cwu namespace.
    std::vector<std::pair<std::wstring, bool>> open;
    // True only when the open elements are exactly this path, each in the status_cwu namespace.
    // Inside status_cwu_odp/pacjent/status_ubezp the stack holds 3 names, so the 2-name path to
    // status_cwu fails on size alone.
    const auto at = [&](std::initializer_list<const wchar_t*> path) {
        if (open.size() != path.size()) return false;
        std::size_t i = 0;
        for (const wchar_t* name : path) {
            if (!open[i].second || open[i].first != name) return false;
            ++i;
        }
        return true;
    };
    bool rootSeen = false;
    // Wine's XmlLite lets text or a second element outside the root pass; a recipient's
    // parser would not.
    const auto malformed = [&](const char* what) {
        fault = std::string("not well-formed XML: ") + what;
        return std::nullopt;
    };
    XmlNodeType type;
    HRESULT hr;
    // At the end of the input Read gives S_FALSE, which stops the loop but is no failure to the
    // FAILED test below.
    while ((hr = reader->Read(&type)) == S_OK) {
        if (type == XmlNodeType_Element) {
            const wchar_t* local = nullptr;
            const wchar_t* uri = nullptr;
            reader->GetLocalName(&local, nullptr);
            reader->GetNamespaceUri(&uri, nullptr);
            const bool inNs = uri != nullptr && ns == uri;
            if (open.empty() && rootSeen) return malformed("a second root element");
            rootSeen = true;
            if (open.empty() && (std::wstring(local) != L"status_cwu_odp" || !inNs)) {
                UINT qlen = 0;
                const wchar_t* qname = nullptr;
                reader->GetQualifiedName(&qname, &qlen);
                fault = "root is " + utf8(qname) + " in namespace \"" + utf8(uri) +
                        "\", not status_cwu_odp in the status_cwu v5 namespace";
                return std::nullopt;
            }
            // Asked while the reader is still on the element, before any move to an attribute.
            // XmlLite sends no end element for <a/>, so this branch must pop such an element
            // itself.
            const bool empty = reader->IsEmptyElement();
            open.emplace_back(local, inNs);
            // Presence is noted here and not at the text, so an empty status_cwu counts as present
            // with an empty value.
            if (at({L"status_cwu_odp", L"status_cwu"})) haveStatus = true;
            if (at({L"status_cwu_odp", L"numer_pesel"})) havePesel = true;
            const wchar_t* value = nullptr;
            // A missing attribute gives S_FALSE, a success code, hence the comparison with S_OK.
            if (at({L"status_cwu_odp", L"pacjent", L"status_ubezp"}) &&
                reader->MoveToAttributeByName(L"ozn_rec", nullptr) == S_OK &&
                SUCCEEDED(reader->GetValue(&value, nullptr)) && std::wstring(value) == L"DN")
                content.notes.emplace_back("DN");
            if (at({L"status_cwu_odp", L"pacjent", L"informacje_dodatkowe", L"informacja"}) &&
                reader->MoveToAttributeByName(L"kod", nullptr) == S_OK &&
                SUCCEEDED(reader->GetValue(&value, nullptr)))
                content.notes.push_back(utf8(value));
            reader->MoveToElement();
            if (empty) open.pop_back();
        } else if (type == XmlNodeType_EndElement) {
            if (!open.empty()) open.pop_back();
        } else if (type == XmlNodeType_Text || type == XmlNodeType_CDATA) {
            const wchar_t* value = nullptr;
            reader->GetValue(&value, nullptr);
            if (open.empty()) return malformed("text outside the root element");
            // Appended, because one element's text can come as several nodes: 12<![CDATA[34]]>
            // arrives as 12 and then 34, and makes 1234.
            if (at({L"status_cwu_odp", L"status_cwu"})) content.statusCwu += utf8(value);
            if (at({L"status_cwu_odp", L"numer_pesel"})) content.pesel += utf8(value);
            if (at({L"status_cwu_odp", L"pacjent", L"status_ubezp"})) content.statusUbezp += utf8(value);
        }
    }
    if (FAILED(hr)) {
        UINT line = 0;
        UINT column = 0;
        reader->GetLineNumber(&line);
        reader->GetLinePosition(&column);
        // The longest text is 9 + 10 + 9 + 10 = 38 characters with two ten-digit numbers, so 64 is
        // enough.
        char where[64];
        std::snprintf(where, sizeof where, " at line %u, column %u", line, column);
        fault = "not well-formed XML: error 0x" + [&] {
            char code[16];
            std::snprintf(code, sizeof code, "%08lX", static_cast<unsigned long>(hr));
            return std::string(code);
        }() + where;
        return std::nullopt;
    }
    if (!rootSeen) return malformed("no root element");
    if (!open.empty()) return malformed("the root element is not closed");
    // When both elements are missing, only status_cwu is named.
    if (!haveStatus || !havePesel) {
        fault = haveStatus ? "no numer_pesel" : "no status_cwu";
        return std::nullopt;
    }
    return content;
}

}  // namespace kalmoro::scenarios
