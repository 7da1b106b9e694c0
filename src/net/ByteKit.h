#pragma once
// ByteKit: a positional codec over plain byte arrays. Every operation takes the array and a start
// index and keeps no index of its own. Numbers are big-endian; readFloat/readDouble and their writers
// store a rounded integer, not the IEEE bit pattern. Text is handled in UTF-16 code units, encoded
// one unit at a time (U+0000 as C0 80, surrogate halves separately). An index past the array end
// throws std::out_of_range; a float or double outside the 32-bit integer range std::overflow_error.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tw {

struct ByteKit {
    using Bytes = std::vector<std::uint8_t>;

    static bool readBoolean(const Bytes& a, int pos);
    static void writeBoolean(bool v, Bytes& a, int pos);
    static std::int8_t readByte(const Bytes& a, int pos);
    static std::uint8_t readUnsignedByte(const Bytes& a, int pos);
    static void writeByte(std::uint8_t v, Bytes& a, int pos);
    static std::int16_t readShort(const Bytes& a, int pos);
    static std::uint16_t readUnsignedShort(const Bytes& a, int pos);
    static char16_t readChar(const Bytes& a, int pos);
    static void writeShort(std::int16_t v, Bytes& a, int pos);
    static void writeChar(char16_t v, Bytes& a, int pos);
    static std::int32_t readInt(const Bytes& a, int pos);
    static void writeInt(std::int32_t v, Bytes& a, int pos);
    static std::int64_t readLong(const Bytes& a, int pos);
    static void writeLong(std::int64_t v, Bytes& a, int pos);
    static float readFloat(const Bytes& a, int pos);
    static void writeFloat(float v, Bytes& a, int pos);
    static double readDouble(const Bytes& a, int pos);
    static void writeDouble(double v, Bytes& a, int pos);

    static int writeLength(int len, Bytes& a, int pos);
    static int readLength(const Bytes& a, int pos);
    static int getWriteLength(int len);
    static int getReadLength(std::uint8_t b);

    static std::u16string readISO8859_1(const Bytes& data);
    static std::u16string readISO8859_1(const Bytes& data, int pos, int len);

    // Sizes and encodings of the units [index, end) of `str`.
    static int getUTFLength(const std::u16string& str, int index, int end);
    static Bytes writeUTF(const std::u16string& str);
    static Bytes writeUTF(const std::u16string& str, int index, int end);
    static void writeUTF(const std::u16string& str, int index, int end, Bytes& data, int pos);
    // Decodes `length` bytes from `pos`; nothing when they are malformed.
    static std::optional<std::u16string> readUTF(const Bytes& data);
    static std::optional<std::u16string> readUTF(const Bytes& data, int pos, int length);
    // Decodes into `out` (resized to fit); returns the number of units, or -1 when malformed.
    static int readUTF(const Bytes& data, int pos, int length, std::u16string& out);
};

}  // namespace tw
