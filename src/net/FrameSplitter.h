#pragma once
// FrameSplitter: cuts a received byte stream into frame bodies (length prefix, then body). Bytes of
// an unfinished frame stay buffered until the rest arrives; a declared length costs memory only as
// its bytes arrive. Every complete frame of one feed is handed out in order; the buffer is compacted
// once per feed. A first byte below 0x20 is a protocol error: FrameError naming the count of unread
// bytes. A prefix declaring a body above maxBody() is refused as soon as the prefix is read
// (FrameError naming the length and the limit), so a peer cannot make the buffer grow past the
// limit by announcing a large frame and trickling it in. Not thread-safe: the socket client calls
// it under its connection lock.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "net/LengthPrefix.h"

namespace tw {

struct FrameError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class FrameSplitter {
public:
    // The largest body accepted by default: far above any game message, far below a phone's memory.
    static constexpr std::size_t DefaultMaxBody = 16 * 1024 * 1024;

    explicit FrameSplitter(std::size_t maxBody = DefaultMaxBody) : maxBody_(maxBody) {}
    std::size_t maxBody() const { return maxBody_; }
    // `onFrame(const std::uint8_t* body, std::size_t length)` for every complete frame.
    template <class OnFrame>
    void feed(const std::uint8_t* bytes, std::size_t length, OnFrame&& onFrame);
    std::size_t buffered() const { return received_.size() - start_; }

private:
    [[noreturn]] static void invalid(std::size_t remaining);
    [[noreturn]] void tooLarge(std::size_t body) const;
    std::size_t maxBody_;
    std::vector<std::uint8_t> received_;
    std::size_t start_ = 0;
};

template <class OnFrame>
void FrameSplitter::feed(const std::uint8_t* bytes, std::size_t length, OnFrame&& onFrame) {
    received_.insert(received_.end(), bytes, bytes + length);
    struct Compact {
        FrameSplitter& s;
        ~Compact() {
            s.received_.erase(s.received_.begin(), s.received_.begin() + static_cast<std::ptrdiff_t>(s.start_));
            s.start_ = 0;
        }
    } compact{*this};
    while (received_.size() > start_) {
        const std::size_t remaining = received_.size() - start_;
        const std::uint8_t* p = received_.data() + start_;
        const auto prefix = lengthprefix::decode({p, remaining});
        if (prefix.status == lengthprefix::Decoded::Status::Invalid) invalid(remaining);
        if (prefix.status == lengthprefix::Decoded::Status::NeedMore) return;
        const std::size_t head = static_cast<std::size_t>(prefix.width), body = prefix.value;
        if (body > maxBody_) tooLarge(body);
        if (remaining - head < body) return;
        start_ += head + body;
        onFrame(p + head, body);
    }
}

}  // namespace tw
