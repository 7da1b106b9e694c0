#pragma once
// Converter: byte-order helpers. GetBigEndian turns a value into the one whose little-endian bytes
// are the big-endian bytes of the original (a swap on little-endian hosts); GetLittleEndian the
// opposite; swapByteOrder always reverses the bytes.
#include <bit>
#include <cstdint>
#include <cstring>

namespace tw {

struct Converter {
    template <class T>
    static T swapByteOrder(T v) {
        static_assert(std::is_trivially_copyable_v<T>);
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, &v, sizeof(T));
        for (std::size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(bytes[i], bytes[sizeof(T) - 1 - i]);
        std::memcpy(&v, bytes, sizeof(T));
        return v;
    }
    template <class T>
    static T GetBigEndian(T v) {
        return std::endian::native == std::endian::little ? swapByteOrder(v) : v;
    }
    template <class T>
    static T GetLittleEndian(T v) {
        return std::endian::native == std::endian::big ? swapByteOrder(v) : v;
    }
};

}  // namespace tw
