/*
 * Serves small blocks from free lists, one per size class, and leaves larger ones to the plain
 * heap. An allocation reuses the block of its class released last, or else cuts a new one from
 * that class's current chunk. Release finds the class from the size alone, so callers must pass
 * the size they allocated with.
 */
#include "platform/engine/ComponentPool.h"

#include <memory>
#include <new>
#include <vector>

namespace tw::componentPool {
namespace {

constexpr std::size_t Granule = 16;
constexpr std::size_t LargestPooled = 1024;
constexpr std::size_t ChunkBytes = 64 * 1024;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool Pooled = false;
#else
constexpr bool Pooled = true;
#endif

struct FreeNode {
    FreeNode* next;
};

struct SizeClass {
    FreeNode* free = nullptr;
    std::byte* cursor = nullptr;
    std::byte* end = nullptr;
};

struct Pools {
    SizeClass classes[LargestPooled / Granule + 1];
    std::vector<std::unique_ptr<std::byte[]>> chunks;
};

Pools& pools() {
    static Pools instance;
    return instance;
}

// A size of 40 becomes 48, which is class 3.
std::size_t roundUp(std::size_t size) { return (size + Granule - 1) / Granule * Granule; }

}  // namespace

void* allocate(std::size_t size) {
    size = roundUp(size);
    if (!Pooled || size > LargestPooled) return ::operator new(size);
    Pools& p = pools();
    SizeClass& c = p.classes[size / Granule];
    if (FreeNode* node = c.free) {
        c.free = node->next;
        return node;
    }
    // A chunk yields 1365 blocks of 48 bytes; its last 16 bytes stay unused.
    if (c.cursor == nullptr || c.cursor + size > c.end) {
        p.chunks.push_back(std::make_unique<std::byte[]>(ChunkBytes));
        c.cursor = p.chunks.back().get();
        c.end = c.cursor + ChunkBytes;
    }
    void* memory = c.cursor;
    c.cursor += size;
    return memory;
}

void release(void* memory, std::size_t size) noexcept {
    if (!memory) return;
    size = roundUp(size);
    if (!Pooled || size > LargestPooled) {
        ::operator delete(memory);
        return;
    }
    SizeClass& c = pools().classes[size / Granule];
    // The list link is written into the released block itself.
    auto* node = static_cast<FreeNode*>(memory);
    node->next = c.free;
    c.free = node;
}

}  // namespace tw::componentPool
