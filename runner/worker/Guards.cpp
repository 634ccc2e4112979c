#include "Guards.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "LibraryFunctions.h"
#include "GuardPages.h"

namespace kalmoro::scenarios {
namespace {

constexpr unsigned char kPattern = 0xA5;

// One region: a guard page, the data pages, a guard page; the value ends at the data's end.
struct Area {
    char* base = nullptr;    // the leading guard page
    char* view = nullptr;    // the same pages as the worker alone sees them, where there is a view
    std::size_t data = 0;    // bytes of data pages
    std::size_t size = 0;    // of the value at the end of the data
    bool readOnly = false;
    std::uint64_t digest = 0;  // of a read-only value, as the worker put it there
    std::size_t page = pageSize();

    char* dataStart() const { return base + page; }
    char* value() const { return valueIn(dataStart()); }
    char* valueIn(char* pages) const { return pages + data - size; }  // in either view of the data pages
    char* seen(char* p) const { return view + (p - base); }                // the same byte in the view
    char* trailingGuard() const { return dataStart() + data; }
    std::size_t total() const { return data + 2 * page; }
};

// Read by the crash handler: filled before any call, changed only between calls.
Area areas[kRegions];

std::size_t pagesFor(std::size_t bytes) { return (bytes + pageSize() - 1) / pageSize() * pageSize(); }

void map(Area& a, std::size_t capacity)
{
    a.data = pagesFor(capacity == 0 ? 1 : capacity);
    const Pages pages = reservePages(a.total());
    if (pages.start == nullptr) throw std::bad_alloc();
    a.base = pages.start;
    a.view = pages.view;
    protectPages(a.dataStart(), a.data, PageAccess::ReadWrite);
}

void mapReadOnly(Area& a, std::size_t capacity)
{
    map(a, capacity);
    a.readOnly = true;
    protectPages(a.dataStart(), a.data, PageAccess::Read);
}

void unmap(Area& a)
{
    releasePages({a.base, a.view}, a.total());
    a = Area{};
}

// FNV-1a: a digest, not a copy, so that no second copy of a password stays in the worker.
std::uint64_t digestOf(const char* bytes, std::size_t size)
{
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::size_t i = 0; i < size; ++i) h = (h ^ static_cast<unsigned char>(bytes[i])) * 0x100000001b3ull;
    return h;
}

// The first and the last byte of `bytes` that is not 0; nullptr when all are.
const char* firstWritten(const char* bytes, std::size_t size)
{
    static const std::string zeros(pageSize(), '\0');
    if (size <= zeros.size() && std::memcmp(bytes, zeros.data(), size) == 0) return nullptr;
    for (std::size_t i = 0; i < size; ++i)
        if (bytes[i] != 0) return bytes + i;
    return nullptr;
}

const char* lastWritten(const char* bytes, std::size_t size)
{
    if (!firstWritten(bytes, size)) return nullptr;
    for (std::size_t i = size; i-- > 0;)
        if (bytes[i] != 0) return bytes + i;
    return nullptr;
}

std::size_t bufferSize(Region r)
{
    switch (r) {
    case Region::Record: return sizeof(TWynikSprawdzenia);
    case Region::Confirmation: return KALMORO_CONFIRMATION_MAX;
    case Region::Length: return sizeof(std::uint16_t);
    case Region::Error: return KALMORO_TEXT_FIELD;
    default: return 0;
    }
}

}  // namespace

Guards::Guards()
{
    for (int r = 1; r < kRegions; ++r) {
        const auto region = static_cast<Region>(r);
        Area& a = areas[r];
        if (isArgument(region)) {
            mapReadOnly(a, pageSize());
        } else {
            map(a, bufferSize(region));
            a.size = bufferSize(region);
        }
    }
}

Guards::~Guards()
{
    for (Area& a : areas) unmap(a);
}

void Guards::prepare()
{
    for (int r = 1; r < kRegions; ++r) {
        Area& a = areas[r];
        if (a.readOnly) continue;
        std::memset(a.dataStart(), kPattern, a.data - a.size);
        std::memset(a.value(), 0, a.size);
    }
    wynik()->Status = kalmoro::kStatusUnset;
}

const char* Guards::text(Region region, std::string_view value)
{
    Area& a = areas[static_cast<int>(region)];
    const std::size_t size = value.size() + 1;
    if (size > a.data) {
        unmap(a);
        mapReadOnly(a, size);
    }
    if (!a.view) protectPages(a.dataStart(), a.data, PageAccess::ReadWrite);
    char* data = a.view ? a.seen(a.dataStart()) : a.dataStart();
    // Nothing of an earlier value (a password) stays in the page.
    std::memset(data, 0, a.data);
    a.size = size;
    char* at = a.valueIn(data);
    if (!value.empty()) std::memcpy(at, value.data(), value.size());
    at[value.size()] = '\0';
    a.digest = digestOf(at, size);
    if (!a.view) protectPages(a.dataStart(), a.data, PageAccess::Read);
    return a.value();
}

TWynikSprawdzenia* Guards::wynik() { return reinterpret_cast<TWynikSprawdzenia*>(areas[int(Region::Record)].value()); }
char* Guards::potwierdzenie() { return areas[int(Region::Confirmation)].value(); }
std::uint16_t* Guards::dlugosc() { return reinterpret_cast<std::uint16_t*>(areas[int(Region::Length)].value()); }
char* Guards::blad() { return areas[int(Region::Error)].value(); }

std::uint32_t Guards::writtenBefore(Region region) const
{
    const Area& a = areas[static_cast<int>(region)];
    const char* start = a.dataStart();
    const std::size_t before = a.data - a.size;
    // Whole pattern almost always: one comparison against a page of it.
    static const std::string pattern(8192, static_cast<char>(kPattern));
    if (before <= pattern.size() && std::memcmp(start, pattern.data(), before) == 0) return 0;
    for (std::size_t i = 0; i < before; ++i)
        if (static_cast<unsigned char>(start[i]) != kPattern) return static_cast<std::uint32_t>(before - i);
    return 0;
}

GuardWrites Guards::unguarded(Region region)
{
    Area& a = areas[static_cast<int>(region)];
    GuardWrites w;
    if (!a.view || !a.base) return w;
    char* lead = a.view;
    char* trail = a.seen(a.trailingGuard());
    const std::size_t before = a.data - a.size;  // bytes before the value on its pages
    if (const char* first = firstWritten(lead, a.page))
        w.before = static_cast<std::uint32_t>(a.page - (first - lead) + before);
    if (const char* last = lastWritten(trail, a.page)) w.past = static_cast<std::uint32_t>(last - trail + 1);
    if (a.readOnly) {
        char* data = a.seen(a.dataStart());
        if (const char* first = firstWritten(data, before))
            w.before = std::max(w.before, static_cast<std::uint32_t>(before - (first - data)));
        const std::uint64_t now = digestOf(a.valueIn(data), a.size);
        w.into = now != a.digest;
        a.digest = now;  // reported once, on the call that wrote it
    }
    if (!w.any()) return w;
    // As they were before the call, for the calls after it.
    std::memset(lead, 0, a.page);
    std::memset(trail, 0, a.page);
    if (a.readOnly) std::memset(a.seen(a.dataStart()), 0, before);
    protectPages(a.base, a.page, PageAccess::None);
    protectPages(a.dataStart(), a.data, a.readOnly ? PageAccess::Read : PageAccess::ReadWrite);
    protectPages(a.trailingGuard(), a.page, PageAccess::None);
    return w;
}

GuardHit guardAt(const void* address)
{
    const char* p = static_cast<const char*>(address);
    for (int r = 1; r < kRegions; ++r) {
        const Area& a = areas[r];
        if (a.base == nullptr || p < a.base || p >= a.base + a.total()) continue;
        const auto region = static_cast<Region>(r);
        if (p < a.value()) return {region, Place::Before, static_cast<std::uint32_t>(a.value() - p)};
        const char* end = a.value() + a.size;
        if (p >= end) return {region, Place::After, static_cast<std::uint32_t>(p - end + 1)};
        return {region, Place::Inside, 0};
    }
    return {};
}

}  // namespace kalmoro::scenarios
