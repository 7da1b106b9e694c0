#include "net/FrameBytes.h"

#include <atomic>
#include <cstring>
#include <new>

namespace tw {

namespace {
struct Slab {
    static constexpr std::size_t Size = 64 * 1024;
    // Starts above any count of frames a slab can hold; each frame freed takes one off, and the
    // thread retiring the slab takes off what its frames did not use, so it reaches 0 with the last.
    std::atomic<std::size_t> live{Size};
    std::size_t used = 0;
    std::size_t cut = 0;  // frames cut, counted by its thread alone
    alignas(std::max_align_t) std::uint8_t bytes[Size];
};

// In front of every frame's bytes: its slab (none: allocated on its own) and its size.
struct alignas(std::max_align_t) Header {
    Slab* slab;
    std::size_t size;
};
static_assert(sizeof(Header) == alignof(std::max_align_t));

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

Header* header(const std::uint8_t* data) { return reinterpret_cast<Header*>(const_cast<std::uint8_t*>(data)) - 1; }
}  // namespace

FrameBytes FrameBytes::copyOf(const std::uint8_t* bytes, std::size_t size) {
    constexpr std::size_t align = alignof(std::max_align_t);
    const std::size_t n = (sizeof(Header) + size + align - 1) / align * align;
    Header* h;
    Slab* slab = nullptr;
    if (n <= Slab::Size / 16) {
        slab = currentSlab.slab;
        if (!slab || slab->used + n > Slab::Size) {
            auto* next = new Slab;
            if (slab) retire(slab);
            slab = currentSlab.slab = next;
        }
        h = reinterpret_cast<Header*>(slab->bytes + slab->used);
        slab->used += n;
        ++slab->cut;
    } else {
        h = static_cast<Header*>(::operator new(n));
    }
    h->slab = slab;
    h->size = size;
    FrameBytes frame;
    frame.data_ = reinterpret_cast<std::uint8_t*>(h + 1);
    if (size) std::memcpy(frame.data_, bytes, size);
    return frame;
}

FrameBytes& FrameBytes::operator=(FrameBytes&& other) noexcept {
    if (this != &other) {
        reset();
        data_ = other.data_;
        other.data_ = nullptr;
    }
    return *this;
}

std::size_t FrameBytes::size() const { return data_ ? header(data_)->size : 0; }

void FrameBytes::reset() {
    if (data_) release();
    data_ = nullptr;
}

void FrameBytes::release() {
    Header* h = header(data_);
    if (Slab* slab = h->slab)
        tw::release(slab);
    else
        ::operator delete(h);
}

}  // namespace tw
