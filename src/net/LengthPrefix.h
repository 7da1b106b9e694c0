#pragma once
// LengthPrefix: the variable-length length prefix in front of every message on the wire, and of
// the ByteBuffer UTF fields. One definition for the writers and the readers (ByteBuffer, ByteKit,
// FrameSplitter and the network manager's reason text); callers raise their own errors.
//   0..127              1 byte   value + 0x80             first byte 0x80..0xFF
//   128..16383          2 bytes  BE value + 0x4000        first byte 0x40..0x7F
//   16384..536870911    4 bytes  BE value + 0x20000000    first byte 0x20..0x3F
// A first byte below 0x20 starts no prefix. A longer form than needed reads fine (40 05 is 5).
#include <cstdint>
#include <span>

namespace tw::lengthprefix {

// Values at or above this (as unsigned 32-bit, so negative ints too) have no prefix.
inline constexpr std::uint32_t Limit = 0x20000000u;
inline constexpr int MaxWidth = 4;

// The width of the prefix that encodes `value`: 1, 2 or 4; 0 when `value` is out of range.
constexpr int sizeOf(std::uint32_t value) {
    if (value >= Limit) return 0;
    return value < 0x80u ? 1 : value < 0x4000u ? 2 : 4;
}

// The width of a prefix whose first byte is `first`: 1, 2 or 4; 0 for a byte below 0x20.
constexpr int widthOf(std::uint8_t first) { return first >= 0x80 ? 1 : first >= 0x40 ? 2 : first >= 0x20 ? 4 : 0; }

// Writes the prefix of `value` to out[0..width) and returns the width; 0 (nothing written) when
// `value` is out of range. `out` must have room for MaxWidth bytes.
constexpr int encode(std::uint32_t value, std::uint8_t* out) {
    const int width = sizeOf(value);
    const std::uint32_t marked = width == 1 ? value + 0x80u : width == 2 ? value + 0x4000u : value + Limit;
    for (int i = 0; i < width; ++i) out[i] = static_cast<std::uint8_t>(marked >> (8 * (width - 1 - i)));
    return width;
}

struct Decoded {
    enum class Status { Ok, NeedMore, Invalid };
    Status status;
    std::uint32_t value;  // Ok: the length
    int width;            // Ok: bytes consumed; NeedMore: bytes the whole prefix takes; Invalid: 0
};

// Reads one prefix from the start of `bytes`. NeedMore when `bytes` holds only part of it (or
// nothing), Invalid when its first byte is below 0x20.
constexpr Decoded decode(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return {Decoded::Status::NeedMore, 0, 1};
    const int width = widthOf(bytes[0]);
    if (width == 0) return {Decoded::Status::Invalid, 0, 0};
    if (bytes.size() < static_cast<std::size_t>(width)) return {Decoded::Status::NeedMore, 0, width};
    std::uint32_t marked = 0;
    for (int i = 0; i < width; ++i) marked = (marked << 8) | bytes[static_cast<std::size_t>(i)];
    const std::uint32_t mark = width == 1 ? 0x80u : width == 2 ? 0x4000u : Limit;
    return {Decoded::Status::Ok, marked - mark, width};
}

}  // namespace tw::lengthprefix
