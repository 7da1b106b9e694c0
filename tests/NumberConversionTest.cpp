// The conversion of script numbers to host number types, at the edges of every range. Depends on
// NumberConversion.h alone, so it also builds on its own, for example under clang with
// -fsanitize=float-cast-overflow.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "platform/binding/NumberConversion.h"

namespace tw {
namespace {

// Checks how `convertNumber` turns a double into integer and floating types at the edges of their
// ranges. `converted` folds its bool result and out parameter into an optional, so a refused value
// shows up in the tables as an empty one. The integer test sends one double through five target
// types per row, and the float test compares with a plain cast.
template <class T>
std::optional<T> converted(double v) {
    T out{};
    if (!convertNumber(v, out)) return std::nullopt;
    return out;
}

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// The fraction is dropped toward zero first and the low bits are kept after that. 70000 gives
// 70000 - 65536 = 4464 in 16 bits and 70000 mod 256 = 112 in 8, while -2.9 becomes -2 and so 254
// as an unsigned byte.
TEST(NumberConversion, IntegralValuesWrapToTheFieldsWidth) {
    struct Case {
        double in;
        std::optional<std::int16_t> i16;
        std::optional<std::uint8_t> u8;
        std::optional<std::int32_t> i32;
        std::optional<std::int64_t> i64;
        std::optional<std::uint64_t> u64;
    };
    // Values from -2^63 up to, but not including, 2^64 convert, whatever the target's width;
    // outside that span even the narrow types refuse, shown as `{}`. Near these ends doubles lie
    // 2048 apart, so 2^64 - 2048 is the last one accepted and -2^63 - 2048 the first one refused
    // below.
    const Case cases[] = {
        {0, 0, 0, 0, 0, 0},
        {-0.0, 0, 0, 0, 0, 0},
        {65535, -1, 255, 65535, 65535, 65535},
        {70000, 4464, 112, 70000, 70000, 70000},
        {-32769, 32767, 255, -32769, -32769, 18446744073709518847ull},
        {2.9, 2, 2, 2, 2, 2},
        {-2.9, -2, 254, -2, -2, 18446744073709551614ull},
        {-0.5, 0, 0, 0, 0, 0},
        {0x1p31, 0, 0, INT32_MIN, 2147483648ll, 2147483648ull},
        {0x1p32 + 5, 5, 5, 5, 4294967301ll, 4294967301ull},
        {-0x1p63, 0, 0, 0, INT64_MIN, 9223372036854775808ull},
        {0x1p63, 0, 0, 0, INT64_MIN, 9223372036854775808ull},
        {0x1p64 - 2048, -2048, 0, -2048, -2048, 18446744073709549568ull},
        {0x1p64, {}, {}, {}, {}, {}},
        {-0x1p63 - 2048, {}, {}, {}, {}, {}},
        {1e20, {}, {}, {}, {}, {}},
        {-1e300, {}, {}, {}, {}, {}},
        {nan, {}, {}, {}, {}, {}},
        {inf, {}, {}, {}, {}, {}},
        {-inf, {}, {}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(converted<std::int16_t>(c.in), c.i16);
        EXPECT_EQ(converted<std::uint8_t>(c.in), c.u8);
        EXPECT_EQ(converted<std::int32_t>(c.in), c.i32);
        EXPECT_EQ(converted<std::int64_t>(c.in), c.i64);
        EXPECT_EQ(converted<std::uint64_t>(c.in), c.u64);
    }
}

TEST(NumberConversion, FloatsRefuseOnlyFiniteValuesBeyondTheirRange) {
    constexpr double largest = std::numeric_limits<float>::max();
    struct Case {
        double in;
        bool converts;
    };
    // The largest float is about 3.4e38, so 1e39 is refused while infinity passes through. 1e-50
    // is too small for a float and becomes zero, which still counts as converted.
    const Case cases[] = {{1e20, true},   {-1e20, true},  {largest, true}, {-largest, true}, {1e39, false},
                          {-1e39, false}, {1e300, false}, {inf, true},     {-inf, true},     {1e-50, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        auto f = converted<float>(c.in);
        ASSERT_EQ(f.has_value(), c.converts);
        if (f) {
            EXPECT_EQ(static_cast<double>(*f), static_cast<double>(static_cast<float>(c.in)));
        }
    }
    // NaN compares unequal to itself, so it cannot be a row of the table above.
    EXPECT_TRUE(std::isnan(*converted<float>(nan)));
    EXPECT_EQ(converted<double>(1e300), 1e300);
    EXPECT_TRUE(std::isnan(*converted<double>(nan)));
}

}  // namespace
}  // namespace tw
