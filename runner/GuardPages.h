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

}  // namespace kalmoro::scenarios
