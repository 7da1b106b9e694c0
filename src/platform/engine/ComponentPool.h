#pragma once
// Memory for components, by size class: components of one size are carved side by side from large
// chunks, so the frame loop walks them with few cache misses. Main thread only, like every component
// creation. Chunks are kept for reuse until the process ends. Sanitizer builds use the plain heap so
// that overflows stay visible.
#include <cstddef>

namespace tw::componentPool {
void* allocate(std::size_t size);
void release(void* memory, std::size_t size) noexcept;
}  // namespace tw::componentPool
