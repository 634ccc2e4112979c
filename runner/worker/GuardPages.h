// Pages as each system hands them out, for the worker's guarded buffers.
#pragma once

#include <cstddef>

namespace kalmoro::scenarios {

enum class PageAccess { None, Read, ReadWrite };

std::size_t pageSize();
// Pages that may not be touched; nullptr when none can be had.
void* reservePages(std::size_t bytes);
void protectPages(void* start, std::size_t bytes, PageAccess access);
void releasePages(void* start, std::size_t bytes);
// Makes `bytes` of reserved pages at `start` readable only, and returns a second, writable
// view of the same memory, so that they can be refilled without changing their protection
// (which flushes the address cache the library's next call then misses); nullptr where the
// system has no such view, and the pages are then left as they were.
void* readOnlyWithWritableView(void* start, std::size_t bytes);
void releaseView(void* view, std::size_t bytes);

}  // namespace kalmoro::scenarios
