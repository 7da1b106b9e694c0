/*
 * Reads and writes numbers, length prefixes and text at given offsets in a byte array the caller
 * owns. Nothing is kept between calls, so the caller tracks the offset itself. Numbers are
 * big-endian and go through readBE and writeBE, which check the range before touching the array.
 * Text is converted between UTF-16 code units and a form of UTF-8 that encodes each unit by
 * itself.
 */
#include "net/ByteKit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "net/LengthPrefix.h"

namespace tw {
namespace {

using Bytes = ByteKit::Bytes;

// Both values are widened before the addition, so a large pos plus count can't overflow int. A
// count of 0 is accepted even at pos equal to the size.
void check(const Bytes& a, int pos, int count) {
    if (pos < 0 || count < 0 || static_cast<std::size_t>(pos) + static_cast<std::size_t>(count) > a.size())
        throw std::out_of_range("Index was outside the bounds of the array.");
}

// Each step shifts the earlier bytes up by eight bits: 0x12, 0x34 gives 0x1234, or 4660. The
// callers cast the result to their own width, which also restores the sign.
std::uint64_t readBE(const Bytes& a, int pos, int count) {
    check(a, pos, count);
    std::uint64_t v = 0;
    for (int i = 0; i < count; ++i) v = (v << 8) | a[static_cast<std::size_t>(pos + i)];
    return v;
}

// Fills from the last byte backwards, taking the lowest eight bits each time.
void writeBE(std::uint64_t v, Bytes& a, int pos, int count) {
    check(a, pos, count);
    for (int i = count - 1; i >= 0; --i) {
        a[static_cast<std::size_t>(pos + i)] = static_cast<std::uint8_t>(v & 0xFF);
        v >>= 8;
    }
}

std::int32_t roundToInt(double v) {
    // So 2.5 becomes 2 and 3.5 becomes 4.
    double r = std::nearbyint(v);  // ties to even in the default rounding mode
    // Written as a negated range test so that NaN, which fails both comparisons, throws too.
    if (!(r >= std::numeric_limits<std::int32_t>::min() && r <= std::numeric_limits<std::int32_t>::max()))
        throw std::overflow_error("Value was either too large or too small for an Int32.");
    return static_cast<std::int32_t>(r);
}

// U+0000 falls into the two-byte group, so encoded text contains no zero byte. The halves of a
// surrogate pair take three bytes each, six for the pair.
int unitSize(char16_t c) { return (c >= 0x0001 && c <= 0x007F) ? 1 : (c <= 0x07FF ? 2 : 3); }

}  // namespace

bool ByteKit::readBoolean(const Bytes& a, int pos) { return readBE(a, pos, 1) != 0; }
void ByteKit::writeBoolean(bool v, Bytes& a, int pos) { writeBE(v ? 1 : 0, a, pos, 1); }
// The byte 0xFF comes back as -1 here and as 255 from readUnsignedByte.
std::int8_t ByteKit::readByte(const Bytes& a, int pos) { return static_cast<std::int8_t>(readBE(a, pos, 1)); }
std::uint8_t ByteKit::readUnsignedByte(const Bytes& a, int pos) { return static_cast<std::uint8_t>(readBE(a, pos, 1)); }
void ByteKit::writeByte(std::uint8_t v, Bytes& a, int pos) { writeBE(v, a, pos, 1); }
std::int16_t ByteKit::readShort(const Bytes& a, int pos) { return static_cast<std::int16_t>(readBE(a, pos, 2)); }
std::uint16_t ByteKit::readUnsignedShort(const Bytes& a, int pos) { return static_cast<std::uint16_t>(readBE(a, pos, 2)); }
char16_t ByteKit::readChar(const Bytes& a, int pos) { return static_cast<char16_t>(readBE(a, pos, 2)); }
void ByteKit::writeShort(std::int16_t v, Bytes& a, int pos) { writeBE(static_cast<std::uint16_t>(v), a, pos, 2); }
void ByteKit::writeChar(char16_t v, Bytes& a, int pos) { writeBE(v, a, pos, 2); }
std::int32_t ByteKit::readInt(const Bytes& a, int pos) { return static_cast<std::int32_t>(readBE(a, pos, 4)); }
void ByteKit::writeInt(std::int32_t v, Bytes& a, int pos) { writeBE(static_cast<std::uint32_t>(v), a, pos, 4); }
std::int64_t ByteKit::readLong(const Bytes& a, int pos) { return static_cast<std::int64_t>(readBE(a, pos, 8)); }
void ByteKit::writeLong(std::int64_t v, Bytes& a, int pos) { writeBE(static_cast<std::uint64_t>(v), a, pos, 8); }
float ByteKit::readFloat(const Bytes& a, int pos) { return static_cast<float>(readInt(a, pos)); }
// The value is stored as a rounded integer, not as its bit pattern: 2.5 is written as 2 and
// readFloat returns 2.0.
void ByteKit::writeFloat(float v, Bytes& a, int pos) { writeInt(roundToInt(v), a, pos); }
double ByteKit::readDouble(const Bytes& a, int pos) { return static_cast<double>(readLong(a, pos)); }
// Takes eight bytes, but the value still has to fit an Int32 after rounding, or roundToInt throws.
void ByteKit::writeDouble(double v, Bytes& a, int pos) { writeLong(roundToInt(v), a, pos); }

// Gives the space writeLength will need, so a caller can size its array beforehand.
int ByteKit::getWriteLength(int len) {
    const int width = lengthprefix::sizeOf(static_cast<std::uint32_t>(len));
    if (width == 0) throw std::invalid_argument("ByteKit getWriteLength, invalid len:" + std::to_string(len));
    return width;
}

int ByteKit::writeLength(int len, Bytes& a, int pos) {
    // Encoded into a local array first, so that the target stays unchanged if the length is
    // invalid or the prefix does not fit.
    std::uint8_t prefix[lengthprefix::MaxWidth];
    const int width = lengthprefix::encode(static_cast<std::uint32_t>(len), prefix);
    if (width == 0) throw std::invalid_argument("ByteKit writeLength, invalid len:" + std::to_string(len));
    check(a, pos, width);
    std::copy(prefix, prefix + width, a.begin() + pos);
    return width;
}

// Returns only the value. To step over the prefix, the caller gets its width by passing the first
// byte to getReadLength.
int ByteKit::readLength(const Bytes& a, int pos) {
    check(a, pos, 1);
    const auto d = lengthprefix::decode(std::span(a).subspan(static_cast<std::size_t>(pos)));
    if (d.status == lengthprefix::Decoded::Status::Invalid)
        throw std::invalid_argument("ByteKit readLength, invalid number:" + std::to_string(a[static_cast<std::size_t>(pos)]));
    // Catches a prefix whose first byte announces more bytes than the array still holds.
    check(a, pos, d.width);
    return static_cast<int>(d.value);
}

int ByteKit::getReadLength(std::uint8_t b) {
    const int width = lengthprefix::widthOf(b);
    if (width == 0)
        throw std::invalid_argument("ByteKit getReadLength, invalid number:" + std::to_string(b) + " b" + std::to_string(b));
    return width;
}

std::u16string ByteKit::readISO8859_1(const Bytes& data) { return readISO8859_1(data, 0, static_cast<int>(data.size())); }

std::u16string ByteKit::readISO8859_1(const Bytes& data, int pos, int len) {
    check(data, pos, len);
    std::u16string out;
    // ISO 8859-1 matches the first 256 Unicode code points, so each byte becomes a unit with the
    // same number: 0xE9 is U+00E9.
    for (int i = 0; i < len; ++i) out.push_back(data[static_cast<std::size_t>(pos + i)]);
    return out;
}

// Counts encoded bytes for the units from index up to, but not including, end. "a" followed by
// U+00E9 needs 1 + 2 = 3.
int ByteKit::getUTFLength(const std::u16string& str, int index, int end) {
    if (index < 0 || end > static_cast<int>(str.size()) || index > end)
        throw std::out_of_range("Index was outside the bounds of the string.");
    int n = 0;
    for (int i = index; i < end; ++i) n += unitSize(str[static_cast<std::size_t>(i)]);
    return n;
}

Bytes ByteKit::writeUTF(const std::u16string& str) { return writeUTF(str, 0, static_cast<int>(str.size())); }

Bytes ByteKit::writeUTF(const std::u16string& str, int index, int end) {
    Bytes out(static_cast<std::size_t>(getUTFLength(str, index, end)));
    writeUTF(str, index, end, out, 0);
    return out;
}

void ByteKit::writeUTF(const std::u16string& str, int index, int end, Bytes& data, int pos) {
    // getUTFLength also validates index and end, so both ranges are checked before the first byte
    // is written.
    check(data, pos, getUTFLength(str, index, end));
    auto at = static_cast<std::size_t>(pos);
    for (int i = index; i < end; ++i) {
        char16_t c = str[static_cast<std::size_t>(i)];
        switch (unitSize(c)) {
            case 1: data[at++] = static_cast<std::uint8_t>(c); break;
            // U+00E9 becomes 0xC3 0xA9: the top bits go into the lead byte, the low six into the
            // second.
            case 2:
                data[at++] = static_cast<std::uint8_t>(0xC0 | (c >> 6));
                data[at++] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
                break;
            // U+20AC becomes 0xE2 0x82 0xAC, with four, six and six bits.
            default:
                data[at++] = static_cast<std::uint8_t>(0xE0 | (c >> 12));
                data[at++] = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
                data[at++] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
        }
    }
}

// Returns the number of UTF-16 units, or -1 for malformed input. In that case out keeps the units
// decoded before the bad byte. A range outside data throws instead.
int ByteKit::readUTF(const Bytes& data, int pos, int length, std::u16string& out) {
    check(data, pos, length);
    out.clear();
    std::size_t i = static_cast<std::size_t>(pos), end = i + static_cast<std::size_t>(length);
    while (i < end) {
        std::uint8_t b = data[i];
        if (b < 0x80) {
            out.push_back(b);
            i += 1;
        } else if ((b & 0xE0) == 0xC0) {
            // The limit is the end of the requested range, so a sequence cut off by it is
            // malformed even if the array goes on.
            if (i + 1 >= end || (data[i + 1] & 0xC0) != 0x80) return -1;
            out.push_back(static_cast<char16_t>(((b & 0x1F) << 6) | (data[i + 1] & 0x3F)));
            i += 2;
        } else if ((b & 0xF0) == 0xE0) {
            if (i + 2 >= end || (data[i + 1] & 0xC0) != 0x80 || (data[i + 2] & 0xC0) != 0x80) return -1;
            out.push_back(static_cast<char16_t>(((b & 0x0F) << 12) | ((data[i + 1] & 0x3F) << 6) | (data[i + 2] & 0x3F)));
            i += 3;
        } else {
            // Reached for a stray continuation byte and for lead bytes from 0xF0 up, so four-byte
            // UTF-8 sequences are refused.
            return -1;
        }
    }
    return static_cast<int>(out.size());
}

std::optional<std::u16string> ByteKit::readUTF(const Bytes& data) { return readUTF(data, 0, static_cast<int>(data.size())); }

std::optional<std::u16string> ByteKit::readUTF(const Bytes& data, int pos, int length) {
    std::u16string out;
    // No value means malformed text; a length of 0 gives an empty string.
    if (readUTF(data, pos, length, out) < 0) return std::nullopt;
    return out;
}

}  // namespace tw
