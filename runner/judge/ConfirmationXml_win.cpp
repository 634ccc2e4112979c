/*
 * Reads the confirmation with XmlLite, which is pulled: a loop asks for one node after another and
 * hands elements, ends and text to a ConfirmationReading. Looking up an attribute moves the same
 * reader, so each element's handling has to bring it back before the next node. A failure of the
 * reader becomes a message with its code and position; all other verdicts come from result().
 */
#include <windows.h>
#include <shlwapi.h>
#include <xmllite.h>

#include <cstdio>
#include <string>

#include "ConfirmationXml.h"
#include "ConfirmationXmlReading.h"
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
    // For a call that fills in the pointer. Use it only while the object is empty, since a pointer
    // already held would be overwritten without a Release.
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
    // Looked up once per process, and a failure is remembered too. The DLL is never freed, so the
    // function pointer stays valid.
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
    Com<IXmlReader> reader;
    const CreateXmlReaderFn create = createXmlReader();
    // The order matters: each test runs only if those before it succeeded, so reader is not used
    // until create has filled it.
    if (!stream.get() || !create ||
        FAILED(create(__uuidof(IXmlReader), reinterpret_cast<void**>(reader.out()), nullptr)) ||
        FAILED(reader->SetProperty(XmlReaderProperty_DtdProcessing, DtdProcessing_Prohibit)) ||
        FAILED(reader->SetInput(stream.get()))) {
        fault = "the system's XML reader cannot be started";
        return std::nullopt;
    }

    ConfirmationReading reading;
    const auto attribute = [&](std::string_view name) -> std::optional<std::string> {
        const wchar_t* value = nullptr;
        // A missing attribute gives S_FALSE, which FAILED would let pass, so the result is
        // compared with S_OK itself.
        if (reader->MoveToAttributeByName(kalmoro::widen(name).c_str(), nullptr) != S_OK ||
            FAILED(reader->GetValue(&value, nullptr)))
            return std::nullopt;
        return utf8(value);
    };
    XmlNodeType type;
    HRESULT hr = S_OK;
    // Read returns S_FALSE at the end of the input and a failure code on a fault. After a refusal
    // it is not called again, so hr still holds S_OK.
    while (reading.refusal().empty() && (hr = reader->Read(&type)) == S_OK) {
        if (type == XmlNodeType_Element) {
            const wchar_t* local = nullptr;
            const wchar_t* uri = nullptr;
            const wchar_t* prefix = nullptr;
            reader->GetLocalName(&local, nullptr);
            reader->GetNamespaceUri(&uri, nullptr);
            reader->GetPrefix(&prefix, nullptr);
            // Asked while the reader stands on the element, before an attribute lookup can move
            // it. XmlLite reports no end node for an element like <a/>, so end() is called for it
            // below; otherwise its place would stay open.
            const bool empty = reader->IsEmptyElement();
            reading.start(utf8(local), utf8(uri), utf8(prefix), attribute);
            reader->MoveToElement();
            if (empty) reading.end();
        } else if (type == XmlNodeType_EndElement) {
            reading.end();
        } else if (type == XmlNodeType_Text || type == XmlNodeType_CDATA || type == XmlNodeType_Whitespace) {
            const wchar_t* value = nullptr;
            reader->GetValue(&value, nullptr);
            reading.text(utf8(value));
        }
    }
    if (reading.refusal().empty() && FAILED(hr)) {
        UINT line = 0;
        UINT column = 0;
        reader->GetLineNumber(&line);
        reader->GetLinePosition(&column);
        // The longest text, with two ten-digit numbers, is 38 characters and a NUL.
        char where[64];
        std::snprintf(where, sizeof where, " at line %u, column %u", line, column);
        fault = kNotWellFormed + std::string("error 0x") + [&] {
            char code[16];
            std::snprintf(code, sizeof code, "%08lX", static_cast<unsigned long>(hr));
            return std::string(code);
        }() + where;
        return std::nullopt;
    }
    return reading.result(fault);
}

}  // namespace kalmoro::scenarios
