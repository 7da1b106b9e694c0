/*
 * Implements a byte buffer that is either written or read, with one position shared by all
 * operations. Writers end in put(), which checks the mode and grows the storage; readers check
 * through requireReader() and then advance the position. Reads go through bytes() and size(),
 * which hide whether the data sits in a received frame or in the buffer's own vector. The length
 * prefix itself is encoded and decoded by the lengthprefix functions.
 */
#include "net/ByteBuffer.h"

#include <cstddef>
#include <cstring>

#include "net/Converter.h"
#include "net/LengthPrefix.h"

namespace tw {

ByteBuffer::ByteBuffer() = default;

ByteBuffer::ByteBuffer(Bytes data) : stream_(std::move(data)), writable_(false) {}

ByteBuffer::ByteBuffer(FrameBytes frame) : frame_(std::move(frame)), writable_(false) {}

// An absent value leaves the member defaults in place, which means an empty buffer in write mode.
// A present but empty one gives read mode.
ByteBuffer::ByteBuffer(const std::optional<Bytes>& data) {
    if (data) {
        stream_ = *data;
        writable_ = false;
    }
}

// The copy holds its bytes in stream_ even if the source reads from a frame; its own frame_ stays
// empty.
ByteBuffer::ByteBuffer(const ByteBuffer& other)
    : stream_(other.bytes(), other.bytes() + other.size()),
      position_(other.position_),
      writable_(other.writable_),
      closed_(other.closed_) {}

ByteBuffer& ByteBuffer::operator=(const ByteBuffer& other) {
    if (this != &other) {
        stream_.assign(other.bytes(), other.bytes() + other.size());
        // bytes() prefers a frame over stream_, so a frame left here would hide the bytes just
        // assigned.
        frame_.reset();
        position_ = other.position_;
        writable_ = other.writable_;
        closed_ = other.closed_;
    }
    return *this;
}

void ByteBuffer::requireWriter() const {
    if (closed_) throw std::logic_error("ByteBuffer is closed");
    if (!writable_) throw std::logic_error("ByteBuffer is in read mode: it has no writer");
}

void ByteBuffer::requireReader(std::size_t count) const {
    if (closed_) throw std::logic_error("ByteBuffer is closed");
    if (writable_) throw std::logic_error("ByteBuffer is in write mode: it has no reader");
    // The position is compared first because SetPosition may put it past the end, and the unsigned
    // subtraction would then wrap to a huge number.
    if (position_ > size() || size() - position_ < count)
        throw std::out_of_range("Unable to read beyond the end of the stream.");
}

void ByteBuffer::put(const void* bytes, std::size_t count) {
    requireWriter();
    // Grows only when the write passes the end; otherwise bytes are overwritten in place. With
    // size 10 and position 4, two bytes replace those at 4 and 5 and the size stays 10.
    if (position_ + count > stream_.size()) stream_.resize(position_ + count);
    if (count) std::memcpy(stream_.data() + position_, bytes, count);
    position_ += count;
}

template <class T>
void ByteBuffer::putBigEndian(T v) {
    T be = Converter::GetBigEndian(v);
    put(&be, sizeof be);
}

template <class T>
T ByteBuffer::takeBigEndian() {
    requireReader(sizeof(T));
    T v;
    // Copied with memcpy because a field can start at any offset, where a direct read through a T
    // pointer could be misaligned.
    std::memcpy(&v, bytes() + position_, sizeof v);
    position_ += sizeof v;
    return Converter::GetBigEndian(v);
}

void ByteBuffer::WriteByte(std::uint8_t v) { put(&v, 1); }
void ByteBuffer::WriteBoolean(bool v) { WriteByte(v ? 1 : 0); }
void ByteBuffer::WriteShort(std::int16_t v) { putBigEndian(v); }
void ByteBuffer::WriteInt(std::int32_t v) { putBigEndian(v); }
void ByteBuffer::WriteLong(std::int64_t v) { putBigEndian(v); }
// The bits are reordered as an integer, since a float with swapped bytes might not keep its
// pattern when passed around.
void ByteBuffer::WriteFloat(float v) { putBigEndian(std::bit_cast<std::uint32_t>(v)); }
void ByteBuffer::WriteDouble(double v) { putBigEndian(std::bit_cast<std::uint64_t>(v)); }

void ByteBuffer::WriteString(const std::string& v) {
    putBigEndian(static_cast<std::uint16_t>(v.size() & 0xFFFF));
    put(v.data(), v.size());
}

// The prefix holds the byte count plus one, so that 0 can mean an absent string and 1 an empty
// one. "abc" is written as 0x84 followed by its three bytes.
void ByteBuffer::WriteUTF(const std::optional<std::string>& str) {
    requireWriter();
    if (!str) {
        WriteLength(0);
        return;
    }
    // One pass: a placeholder, the text, then the prefix; a longer prefix moves the text behind it.
    const std::size_t start = position_;
    WriteByte(0);
    put(str->data(), str->size());
    const std::size_t count = position_ - start - 1;
    position_ = start;
    int prefix = WriteLength(static_cast<int>(count + 1));
    // Up to 126 bytes of text the prefix fits the placeholder, so only the position moves back to
    // the end. From 127 bytes on the prefix is wider and has overwritten the start of the text,
    // which is therefore written again behind it.
    if (prefix == 1)
        position_ = start + 1 + count;
    else
        put(str->data(), str->size());
}

void ByteBuffer::WriteBytes(const Bytes& v) {
    std::uint32_t count = Converter::GetLittleEndian(static_cast<std::uint32_t>(v.size()));
    put(&count, sizeof count);
    put(v.data(), v.size());
}

void ByteBuffer::WriteBuffer(const std::string& strBuffer) {
    std::uint32_t count = Converter::GetLittleEndian(static_cast<std::uint32_t>(strBuffer.size()));
    put(&count, sizeof count);
    put(strBuffer.data(), strBuffer.size());
}

void ByteBuffer::WriteBytesWithoutLen(const Bytes& v) { put(v.data(), v.size()); }

int ByteBuffer::WriteLength(int len) {
    std::uint8_t prefix[lengthprefix::MaxWidth];
    // A negative len becomes a large unsigned value outside the encodable range, so it is refused
    // like one that is too big. Nothing has been written at that point.
    const int width = lengthprefix::encode(static_cast<std::uint32_t>(len), prefix);
    if (width == 0) throw ByteBufferError("ByteBuffer WriteLength, invalid len:" + std::to_string(len));
    put(prefix, static_cast<std::size_t>(width));
    return width;
}

std::uint8_t ByteBuffer::ReadByte() {
    requireReader(1);
    return bytes()[position_++];
}

bool ByteBuffer::ReadBoolean() { return ReadByte() != 0; }
std::int16_t ByteBuffer::ReadShort() { return takeBigEndian<std::int16_t>(); }
std::int32_t ByteBuffer::ReadInt() { return takeBigEndian<std::int32_t>(); }
std::int64_t ByteBuffer::ReadLong() { return takeBigEndian<std::int64_t>(); }
float ByteBuffer::ReadFloat() { return std::bit_cast<float>(takeBigEndian<std::uint32_t>()); }
double ByteBuffer::ReadDouble() { return std::bit_cast<double>(takeBigEndian<std::uint64_t>()); }

// Returns at most count bytes and shortens the block at the end of the data instead of throwing.
std::string ByteBuffer::takeBlock(std::size_t count) {
    // Asking for zero bytes still checks the mode and that the position is not past the end, which
    // the subtraction below relies on.
    requireReader(0);
    std::size_t available = size() - position_;
    std::size_t n = count < available ? count : available;
    std::string out(reinterpret_cast<const char*>(bytes() + position_), n);
    position_ += n;
    return out;
}

std::string ByteBuffer::ReadString() {
    auto count = takeBigEndian<std::int16_t>();
    return takeBlock(count > 0 ? static_cast<std::size_t>(count) : 0);
}

std::optional<std::string> ByteBuffer::ReadUTF() {
    // Takes off the one added by WriteUTF: prefix value 0 gives no string, 1 gives an empty one.
    int n = ReadLength() - 1;
    if (n < 0) return std::nullopt;
    if (n == 0) return std::string();
    // Makes a cut-off text throw here, where takeBlock alone would return a shorter string.
    requireReader(static_cast<std::size_t>(n));
    return takeBlock(static_cast<std::size_t>(n));
}

Bytes ByteBuffer::ReadBytes() {
    auto count = takeBigEndian<std::int32_t>();
    std::string block = takeBlock(count > 0 ? static_cast<std::size_t>(count) : 0);
    return Bytes(block.begin(), block.end());
}

std::string ByteBuffer::ReadBuffer() {
    auto count = takeBigEndian<std::int32_t>();
    return takeBlock(count > 0 ? static_cast<std::size_t>(count) : 0);
}

int ByteBuffer::ReadLength() {
    // The first byte must exist, both for decoding and for the error text below. The position
    // moves only after the whole prefix is known to be present.
    requireReader(1);
    const auto d = lengthprefix::decode(std::span(bytes(), size()).subspan(position_));
    if (d.status == lengthprefix::Decoded::Status::Invalid)
        throw ByteBufferError("ByteBuffer ReadLength, invalid number:" + std::to_string(bytes()[position_]));
    requireReader(static_cast<std::size_t>(d.width));  // a cut-off prefix is a read past the end
    position_ += static_cast<std::size_t>(d.width);
    return static_cast<int>(d.value);
}

// Copies the whole content, wherever the position stands.
Bytes ByteBuffer::ToBytes() const {
    if (closed_) throw std::logic_error("ByteBuffer is closed");
    return Bytes(bytes(), bytes() + size());
}

std::int64_t ByteBuffer::GetStreamLen() const {
    if (closed_) throw std::logic_error("ByteBuffer is closed");
    return static_cast<std::int64_t>(size());
}

std::int64_t ByteBuffer::Position() const {
    if (closed_) throw std::logic_error("ByteBuffer is closed");
    return static_cast<std::int64_t>(position_);
}

// A position past the end is accepted. The next read then throws, while the next non-empty write
// fills the gap with zeros.
void ByteBuffer::SetPosition(std::int64_t position) {
    if (closed_) throw std::logic_error("ByteBuffer is closed");
    if (position < 0) throw std::out_of_range("ByteBuffer position must not be negative");
    position_ = static_cast<std::size_t>(position);
}

void ByteBuffer::Close() {
    closed_ = true;
    frame_.reset();
    stream_.clear();
    // clear() keeps the capacity, so this asks for the memory to be given back as well.
    stream_.shrink_to_fit();
    position_ = 0;
}

}  // namespace tw
