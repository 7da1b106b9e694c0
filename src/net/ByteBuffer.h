#pragma once
// ByteBuffer: the message buffer of the game protocol. Write mode (made empty) builds a message;
// read mode (made from bytes) reads one field by field. Numbers are big-endian, text is UTF-8, and
// the variable-length length prefix frames every message on the wire:
//   0..127 -> 1 byte 0x80+n;  ..16383 -> 2 bytes BE n+0x4000;  ..536870911 -> 4 bytes BE n+0x20000000.
// One exception to big-endian: the 4-byte count in front of WriteBytes/WriteBuffer is little-endian
// (the readers take it big-endian), as the peers expect.
// A buffer stays in its mode: reading a write-mode buffer or writing a read-mode one throws
// std::logic_error; reading past the end throws std::out_of_range (block reads return what is left).
// The byte strings of WriteBuffer/ReadBuffer are plain std::string bytes; the script binding
// (net/NetBinding.cpp) turns them into Lua strings.
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "net/FrameBytes.h"

namespace tw {

using Bytes = std::vector<std::uint8_t>;

struct ByteBufferError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class ByteBuffer {
public:
    ByteBuffer();                                          // write mode
    explicit ByteBuffer(Bytes data);                       // read mode
    explicit ByteBuffer(const std::optional<Bytes>& data);  // absent: write mode
    explicit ByteBuffer(FrameBytes frame);                 // read mode over a received frame's bytes
    // A copy owns its bytes (those of a received frame are copied); a move takes them over.
    ByteBuffer(const ByteBuffer& other);
    ByteBuffer& operator=(const ByteBuffer& other);
    ByteBuffer(ByteBuffer&&) noexcept = default;
    ByteBuffer& operator=(ByteBuffer&&) noexcept = default;

    bool isWriteMode() const { return writable_; }

    void WriteByte(std::uint8_t v);
    void WriteBoolean(bool v);
    void WriteShort(std::int16_t v);
    void WriteInt(std::int32_t v);
    void WriteLong(std::int64_t v);
    void WriteFloat(float v);
    void WriteDouble(double v);
    void WriteString(const std::string& v);
    void WriteUTF(const std::optional<std::string>& str);
    void WriteBytes(const Bytes& v);
    void WriteBuffer(const std::string& strBuffer);
    void WriteBytesWithoutLen(const Bytes& v);
    int WriteLength(int len);

    std::uint8_t ReadByte();
    bool ReadBoolean();
    std::int16_t ReadShort();
    std::int32_t ReadInt();
    std::int64_t ReadLong();
    float ReadFloat();
    double ReadDouble();
    std::string ReadString();
    std::optional<std::string> ReadUTF();
    Bytes ReadBytes();
    std::string ReadBuffer();
    int ReadLength();

    static int StringBytesLen(const std::string& str) { return static_cast<int>(str.size()); }
    Bytes ToBytes() const;
    void Flush() {}
    std::int64_t GetStreamLen() const;
    std::int64_t Position() const;
    void SetPosition(std::int64_t position);
    void Close();

    // The bytes without copying them (read mode).
    const std::uint8_t* data() const { return bytes(); }

private:
    void requireWriter() const;
    void requireReader(std::size_t count) const;
    void put(const void* bytes, std::size_t count);
    template <class T>
    void putBigEndian(T v);
    template <class T>
    T takeBigEndian();
    std::string takeBlock(std::size_t count);

    // The bytes read: a received frame's, or stream_'s.
    const std::uint8_t* bytes() const { return frame_ ? frame_.data() : stream_.data(); }
    std::size_t size() const { return frame_ ? frame_.size() : stream_.size(); }

    Bytes stream_;
    FrameBytes frame_;
    std::size_t position_ = 0;
    bool writable_ = true;
    bool closed_ = false;
};

}  // namespace tw
