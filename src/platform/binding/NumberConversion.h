#pragma once
// The conversion of a script number (a double) to a host number parameter, with a defined result for
// every input and no undefined conversion on the way:
//   integral types  a fraction is truncated toward zero; a value in the 64-bit range [-2^63, 2^64)
//                   then wraps to the type's width in two's complement, as a JVM peer's narrowing
//                   casts do (65535 as a 16-bit field is -1, 70000 is 4464); NaN, infinities and
//                   values beyond the 64-bit range have no result.
//   float           a finite value beyond float's range has no result; NaN and infinities stay so.
//   double          as it is.
// Depends on the standard library only, so that it can be checked on its own under any compiler.
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace tw {

// Stores the converted `value` in `out` and returns true, or returns false when it has no result.
template <class T>
inline bool convertNumber(double value, T& out) {
    static_assert(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>);
    if constexpr (std::is_floating_point_v<T>) {
        if constexpr (std::numeric_limits<T>::max() < std::numeric_limits<double>::max()) {
            constexpr double largest = static_cast<double>(std::numeric_limits<T>::max());
            if (!(value >= -largest && value <= largest) && std::isfinite(value)) return false;
        }
        out = static_cast<T>(value);
        return true;
    } else {
        // NaN fails both comparisons of each range test. Conversions between integral types are
        // modular in C++20, which is the two's complement wrap wanted here.
        if (value >= -0x1p63 && value < 0x1p63) [[likely]] {
            out = static_cast<T>(static_cast<std::int64_t>(value));
            return true;
        }
        if (value >= 0x1p63 && value < 0x1p64) {
            out = static_cast<T>(static_cast<std::uint64_t>(value));
            return true;
        }
        return false;
    }
}

}  // namespace tw
