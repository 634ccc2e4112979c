// Compiled in every build: pk_Kalmoro.h's layout asserts, and the argument sizes that
// Kalmoro.def gives the 32-bit names checked against the declarations here. The 32-bit
// link fails too when they differ, but only after every object has been built and with
// an undefined symbol as the only hint.
#include <cstddef>
#include <type_traits>

#include "kalmoro_def_sizes.h"
#include "pk_Kalmoro.h"

namespace {

// What one argument takes on a 32-bit stack: a pointer 4 bytes, anything smaller than
// 4 bytes widened to 4.
template <class T>
constexpr std::size_t stackBytes32()
{
    if constexpr (std::is_pointer_v<T>) return 4;
    else return (sizeof(T) + 3) / 4 * 4;
}

template <class R, class... A>
constexpr std::size_t argumentBytes32(R (KALMORO_CALL*)(A...))
{
    return (std::size_t{0} + ... + stackBytes32<A>());
}

static_assert(argumentBytes32(&Kalmoro_Create) == kalmoroDefBytes_Kalmoro_Create);
static_assert(argumentBytes32(&Kalmoro_Destroy) == kalmoroDefBytes_Kalmoro_Destroy);
static_assert(argumentBytes32(&Kalmoro_Login) == kalmoroDefBytes_Kalmoro_Login);
static_assert(argumentBytes32(&Kalmoro_Logout) == kalmoroDefBytes_Kalmoro_Logout);
static_assert(argumentBytes32(&Kalmoro_Sprawdz) == kalmoroDefBytes_Kalmoro_Sprawdz);

}  // namespace
