#pragma once
// PixelImage: pixels in memory, rows top to bottom, either RGBA8 (4 bytes a pixel) or Alpha8 (one
// byte a pixel). It owns its bytes. The codec functions decode PNG and JPEG files into RGBA8 images
// and encode images as PNG; bad or truncated data and absurd sizes raise RenderError, never crash.
// A decode checks the size its header declares before it allocates anything: an image above MaxSide
// on a side or MaxPixels in all (64 MiB of RGBA8, a 4096x4096 texture) is refused at once.
#include <cstdint>
#include <string>
#include <vector>

namespace tw {

enum class PixelFormat { RGBA8, Alpha8 };

struct Rgba8 {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(Rgba8, Rgba8) = default;
};

struct PixelImage {
    // The largest side a decoded or allocated image may have.
    static constexpr int MaxSide = 16384;
    // The most pixels a decoded or allocated image may have.
    static constexpr std::int64_t MaxPixels = 4096 * 4096;

    int width = 0, height = 0;
    PixelFormat format = PixelFormat::RGBA8;
    std::vector<std::uint8_t> bytes;

    // A width x height image filled with zeros; throws RenderError for a side of 0 or above MaxSide.
    static PixelImage make(int width, int height, PixelFormat format = PixelFormat::RGBA8);
    int bytesPerPixel() const { return format == PixelFormat::RGBA8 ? 4 : 1; }
    // (x, y) with y counted from the top row. RGBA8 images only.
    Rgba8 at(int x, int y) const;
    void set(int x, int y, Rgba8 p);
    // The same image with its rows in the opposite order.
    PixelImage flippedVertically() const;
};

// Decodes a PNG or JPEG file by its signature into an RGBA8 image; `name` names it in errors.
PixelImage decodeImage(const std::vector<std::uint8_t>& data, const std::string& name = "image");
PixelImage decodePng(const std::vector<std::uint8_t>& data, const std::string& name = "image");
PixelImage decodeJpeg(const std::vector<std::uint8_t>& data, const std::string& name = "image");
std::vector<std::uint8_t> encodePng(const PixelImage& image);
// Encodes as PNG and writes `path`, creating its folder; throws std::runtime_error when it cannot.
void writePng(const PixelImage& image, const std::string& path);
// JPEG encoding for tests and tools; quality 1..100.
std::vector<std::uint8_t> encodeJpeg(const PixelImage& image, int quality = 95);

}  // namespace tw
