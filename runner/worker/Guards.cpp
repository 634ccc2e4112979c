#include "Guards.h"

#include <cstring>
#include <new>

#include "LibraryFunctions.h"
#include "GuardPages.h"

namespace kalmoro::scenarios {
namespace {

constexpr unsigned char kPattern = 0xA5;

// One region: a guard page, the data pages, a guard page; the value ends at the data's end.
struct Area {
    char* base = nullptr;    // the leading guard page
    std::size_t data = 0;    // bytes of data pages
    std::size_t size = 0;    // of the value at the end of the data
    bool readOnly = false;
    char* writable = nullptr;  // a writable view of a read-only region's data, where there is one
    std::size_t page = pageSize();

    char* dataStart() const { return base + page; }
    char* value() const { return valueIn(dataStart()); }
    char* valueIn(char* view) const { return view + data - size; }  // in a view of the data pages
    std::size_t total() const { return data + 2 * page; }
};

// Read by the crash handler: filled before any call, changed only between calls.
Area areas[kRegions];

std::size_t pagesFor(std::size_t bytes) { return (bytes + pageSize() - 1) / pageSize() * pageSize(); }

void map(Area& a, std::size_t capacity)
{
    a.data = pagesFor(capacity == 0 ? 1 : capacity);
    a.base = static_cast<char*>(reservePages(a.total()));
    if (a.base == nullptr) throw std::bad_alloc();
    protectPages(a.dataStart(), a.data, PageAccess::ReadWrite);
}

void mapReadOnly(Area& a, std::size_t capacity)
{
    map(a, capacity);
    a.readOnly = true;
    a.writable = static_cast<char*>(readOnlyWithWritableView(a.dataStart(), a.data));
    if (!a.writable) protectPages(a.dataStart(), a.data, PageAccess::Read);
}

void unmap(Area& a)
{
    if (a.writable) releaseView(a.writable, a.data);
    if (a.base) releasePages(a.base, a.total());
    a = Area{};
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
    if (!a.writable) protectPages(a.dataStart(), a.data, PageAccess::ReadWrite);
    char* view = a.writable ? a.writable : a.dataStart();
    // Nothing of an earlier value (a password) stays in the page.
    std::memset(view, 0, a.data);
    a.size = size;
    char* at = a.valueIn(view);
    if (!value.empty()) std::memcpy(at, value.data(), value.size());
    at[value.size()] = '\0';
    if (!a.writable) protectPages(a.dataStart(), a.data, PageAccess::Read);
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
