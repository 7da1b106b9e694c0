#pragma once
// FrameBytes: the bytes of one received frame, owned alone (move-only). The bytes are cut from the
// receiving thread's current slab, one frame after another, so receiving costs no allocation per
// frame; a frame may be freed on any thread, and its slab goes back when its last frame has gone and
// its thread has moved on to a new slab. A frame too large for slabs gets an allocation of its own.
// An empty FrameBytes (default, or moved from) holds nothing and reads as no bytes.
#include <cstddef>
#include <cstdint>

namespace tw {

class FrameBytes {
public:
    FrameBytes() = default;
    // A copy of `size` bytes at `bytes` (none when size is 0; the result still holds a frame).
    static FrameBytes copyOf(const std::uint8_t* bytes, std::size_t size);
    FrameBytes(FrameBytes&& other) noexcept : data_(other.data_) { other.data_ = nullptr; }
    FrameBytes& operator=(FrameBytes&& other) noexcept;
    FrameBytes(const FrameBytes&) = delete;
    FrameBytes& operator=(const FrameBytes&) = delete;
    ~FrameBytes() {
        if (data_) release();
    }

    explicit operator bool() const { return data_ != nullptr; }
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const;
    // Frees the bytes now; the object holds nothing afterwards.
    void reset();

private:
    void release();
    std::uint8_t* data_ = nullptr;  // after a header naming the frame's slab (or none) and its size
};

}  // namespace tw
