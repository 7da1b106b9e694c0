#include "net/ByteBuffer.h"

#include <atomic>
#include <cstddef>
#include <cstring>

#include "net/Converter.h"
#include "net/LengthPrefix.h"

namespace tw {

ByteBuffer::ByteBuffer() = default;

ByteBuffer::ByteBuffer(Bytes data) : stream_(std::move(data)), writable_(false) {}

ByteBuffer::ByteBuffer(const std::optional<Bytes>& data) {
    if (data) {
        stream_ = *data;
        writable_ = false;
    }
}

ByteBuffer::ByteBuffer(const ByteBuffer& other)
    : stream_(other.bytes(), other.bytes() + other.size()),
      position_(other.position_),
      writable_(other.writable_),
      closed_(other.closed_) {}

ByteBuffer& ByteBuffer::operator=(const ByteBuffer& other) {
    if (this != &other) {
        stream_.assign(other.bytes(), other.bytes() + other.size());
        frame_ = nullptr;
        frameSize_ = 0;
        position_ = other.position_;
        writable_ = other.writable_;
        closed_ = other.closed_;
    }
    return *this;
}

namespace {
// Received frames come from slabs: each thread that receives cuts its frames one after another out
// of its current slab, and a slab goes when its last frame has gone (from any thread) and its thread
// has moved on to a new one. A frame's block begins with a header naming its slab (none: a frame too
// large for slabs, allocated on its own).
struct Slab {
    static constexpr std::size_t Size = 64 * 1024;
    // Starts above any count of frames a slab can hold; each frame freed takes one off, and the
    // thread retiring the slab takes off what its frames did not use, so it reaches 0 with the last.
    std::atomic<std::size_t> live{Size};
    std::size_t used = 0;
    std::size_t cut = 0;  // frames cut, counted by its thread alone
    alignas(std::max_align_t) std::uint8_t bytes[Size];
};
void release(Slab* slab) {
    if (slab->live.fetch_sub(1, std::memory_order_acq_rel) == 1) delete slab;
}
void retire(Slab* slab) {
    const std::size_t unused = Slab::Size - slab->cut;
    if (slab->live.fetch_sub(unused, std::memory_order_acq_rel) == unused) delete slab;
}
struct CurrentSlab {
    Slab* slab = nullptr;
    ~CurrentSlab() {
        if (slab) retire(slab);
    }
};
thread_local CurrentSlab currentSlab;
constexpr std::size_t Header = alignof(std::max_align_t);

void* allocateFrame(std::size_t size) {
    const std::size_t n = (Header + size + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) * alignof(std::max_align_t);
    std::uint8_t* block;
    Slab* slab = nullptr;
    if (n <= Slab::Size / 16) {
        slab = currentSlab.slab;
        if (!slab || slab->used + n > Slab::Size) {
            auto* next = new Slab;
            if (slab) retire(slab);
            slab = currentSlab.slab = next;
        }
        block = slab->bytes + slab->used;
        slab->used += n;
        ++slab->cut;
    } else {
        block = static_cast<std::uint8_t*>(::operator new(n));
    }
    *reinterpret_cast<Slab**>(block) = slab;
    return block + Header;
}
void freeFrame(void* p) {
    std::uint8_t* block = static_cast<std::uint8_t*>(p) - Header;
    if (Slab* slab = *reinterpret_cast<Slab**>(block))
        release(slab);
    else
        ::operator delete(block);
}

// Allocates what allocate_shared asks for with `extra` bytes after it, whose address goes to `*tail`.
template <class T>
struct TrailingBytes {
    using value_type = T;
    std::size_t extra;
    std::uint8_t** tail;
    TrailingBytes(std::size_t extra, std::uint8_t** tail) : extra(extra), tail(tail) {}
    template <class U>
    TrailingBytes(const TrailingBytes<U>& other) : extra(other.extra), tail(other.tail) {}
    T* allocate(std::size_t n) {
        auto* block = static_cast<std::uint8_t*>(allocateFrame(n * sizeof(T) + extra));
        *tail = block + n * sizeof(T);
        return reinterpret_cast<T*>(block);
    }
    void deallocate(T* p, std::size_t) { freeFrame(p); }
    template <class U>
    bool operator==(const TrailingBytes<U>& other) const {
        return extra == other.extra && tail == other.tail;
    }
};
}  // namespace

std::shared_ptr<ByteBuffer> ByteBuffer::received(const std::uint8_t* body, std::size_t size) {
    std::uint8_t* tail = nullptr;
    auto buffer = std::allocate_shared<ByteBuffer>(TrailingBytes<ByteBuffer>(size, &tail));
    if (size) std::memcpy(tail, body, size);
    buffer->frame_ = tail;
    buffer->frameSize_ = size;
    buffer->writable_ = false;
    return buffer;
}

void ByteBuffer::requireWriter() const {
    if (closed_) throw std::logic_error("ByteBuffer is closed");
    if (!writable_) throw std::logic_error("ByteBuffer is in read mode: it has no writer");
}

void ByteBuffer::requireReader(std::size_t count) const {
    if (closed_) throw std::logic_error("ByteBuffer is closed");
    if (writable_) throw std::logic_error("ByteBuffer is in write mode: it has no reader");
    if (position_ > size() || size() - position_ < count)
        throw std::out_of_range("Unable to read beyond the end of the stream.");
}

void ByteBuffer::put(const void* bytes, std::size_t count) {
    requireWriter();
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
    std::memcpy(&v, bytes() + position_, sizeof v);
    position_ += sizeof v;
    return Converter::GetBigEndian(v);
}

void ByteBuffer::WriteByte(std::uint8_t v) { put(&v, 1); }
void ByteBuffer::WriteBoolean(bool v) { WriteByte(v ? 1 : 0); }
void ByteBuffer::WriteShort(std::int16_t v) { putBigEndian(v); }
void ByteBuffer::WriteInt(std::int32_t v) { putBigEndian(v); }
void ByteBuffer::WriteLong(std::int64_t v) { putBigEndian(v); }
void ByteBuffer::WriteFloat(float v) { putBigEndian(std::bit_cast<std::uint32_t>(v)); }
void ByteBuffer::WriteDouble(double v) { putBigEndian(std::bit_cast<std::uint64_t>(v)); }

void ByteBuffer::WriteString(const std::string& v) {
    putBigEndian(static_cast<std::uint16_t>(v.size() & 0xFFFF));
    put(v.data(), v.size());
}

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

std::string ByteBuffer::takeBlock(std::size_t count) {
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
    int n = ReadLength() - 1;
    if (n < 0) return std::nullopt;
    if (n == 0) return std::string();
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
    requireReader(1);
    const auto d = lengthprefix::decode(std::span(bytes(), size()).subspan(position_));
    if (d.status == lengthprefix::Decoded::Status::Invalid)
        throw ByteBufferError("ByteBuffer ReadLength, invalid number:" + std::to_string(bytes()[position_]));
    requireReader(static_cast<std::size_t>(d.width));  // a cut-off prefix is a read past the end
    position_ += static_cast<std::size_t>(d.width);
    return static_cast<int>(d.value);
}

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

void ByteBuffer::SetPosition(std::int64_t position) {
    if (closed_) throw std::logic_error("ByteBuffer is closed");
    if (position < 0) throw std::out_of_range("ByteBuffer position must not be negative");
    position_ = static_cast<std::size_t>(position);
}

void ByteBuffer::Close() {
    closed_ = true;
    frame_ = nullptr;
    frameSize_ = 0;
    stream_.clear();
    stream_.shrink_to_fit();
    position_ = 0;
}

}  // namespace tw
