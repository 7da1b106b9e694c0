/*
 * Converts between PNG or JPEG data and raw pixels. decodeImage tells the formats apart by their
 * leading bytes and passes the data to the matching decoder, which checks the size stated in the
 * header before it allocates pixels through PixelImage::make. The encoders work in memory too, and
 * writePng puts the result in a file. Codec failures and refused sizes leave as RenderError, with
 * the libraries' handles and buffers released on the way.
 */
#include "platform/graphics/PixelImage.h"

#include <png.h>
#include <turbojpeg.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/graphics/RenderError.h"

namespace tw {
namespace {

// Two limits apply: one on each side, and one on the pixel count, since two permitted sides can
// still multiply to too much.
void checkSize(int width, int height, const std::string& what) {
    if (width <= 0 || height <= 0 || width > PixelImage::MaxSide || height > PixelImage::MaxSide)
        throw RenderError(what + ": size " + std::to_string(width) + "x" + std::to_string(height) + " is outside 1.." +
                          std::to_string(PixelImage::MaxSide));
    // Multiplied in 64 bits, as the product of two ints can overflow an int.
    const std::int64_t pixels = std::int64_t{width} * height;
    if (pixels > PixelImage::MaxPixels)
        throw RenderError(what + ": size " + std::to_string(width) + "x" + std::to_string(height) + " is " + std::to_string(pixels) +
                          " pixels, more than the " + std::to_string(PixelImage::MaxPixels) + "-pixel limit");
}

// Destroys the handle on each way out, thrown errors included. Copying is barred because two
// owners would destroy it twice. It accepts a null handle, so callers test h after wrapping it.
struct TjHandle {
    tjhandle h;
    explicit TjHandle(tjhandle handle) : h(handle) {}
    ~TjHandle() {
        if (h) tjDestroy(h);
    }
    TjHandle(const TjHandle&) = delete;
    TjHandle& operator=(const TjHandle&) = delete;
};

}  // namespace

// The size is checked before the multiplication, so the factors are positive and bounded. The
// pixels start as zeros.
PixelImage PixelImage::make(int width, int height, PixelFormat format) {
    checkSize(width, height, "image");
    PixelImage image;
    image.width = width;
    image.height = height;
    image.format = format;
    image.bytes.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * static_cast<std::size_t>(image.bytesPerPixel()), 0);
    return image;
}

// Rows lie one after another at four bytes a pixel: with width 10, pixel (3, 2) starts at (2 * 10
// + 3) * 4 = 92. The caller must keep x and y inside the image and the format at four bytes a
// pixel; the same holds for set.
Rgba8 PixelImage::at(int x, int y) const {
    const std::uint8_t* p = &bytes[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4];
    return {p[0], p[1], p[2], p[3]};
}

void PixelImage::set(int x, int y, Rgba8 v) {
    std::uint8_t* p = &bytes[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4];
    p[0] = v.r;
    p[1] = v.g;
    p[2] = v.b;
    p[3] = v.a;
}

// The copy brings the size and format along. Rows are then read from this image, not the copy, so
// none is read after being overwritten: with height 3, row 0 gets row 2 and row 1 gets itself.
PixelImage PixelImage::flippedVertically() const {
    PixelImage out = *this;
    std::size_t row = static_cast<std::size_t>(width) * static_cast<std::size_t>(bytesPerPixel());
    for (int y = 0; y < height; ++y)
        std::memcpy(&out.bytes[static_cast<std::size_t>(y) * row], &bytes[static_cast<std::size_t>(height - 1 - y) * row], row);
    return out;
}

PixelImage decodeImage(const std::vector<std::uint8_t>& data, const std::string& name) {
    static const std::uint8_t pngSignature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // The length is tested first, so shorter data is not read past its end.
    if (data.size() >= 8 && std::memcmp(data.data(), pngSignature, 8) == 0) return decodePng(data, name);
    if (data.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return decodeJpeg(data, name);
    throw RenderError("cannot decode " + name + ": neither a PNG nor a JPEG file (" + std::to_string(data.size()) + " bytes)");
}

PixelImage decodePng(const std::vector<std::uint8_t>& data, const std::string& name) {
    png_image png;
    // libpng's simplified interface wants the struct zeroed and its version set before the first
    // call.
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, data.data(), data.size()))
        throw RenderError("cannot decode PNG " + name + ": " + png.message);
    try {
        // PNG sizes are unsigned, and a width of 3000000000 would turn negative as an int. Capped
        // at 1073741824 first, it stays positive for the check and its message.
        checkSize(static_cast<int>(std::min<png_uint_32>(png.width, 1u << 30)), static_cast<int>(std::min<png_uint_32>(png.height, 1u << 30)),
                  "cannot decode PNG " + name);
    } catch (...) {
        // After a successful begin, png holds libpng's read state, which must be freed before the
        // exception leaves.
        png_image_free(&png);
        throw;
    }
    // Asks libpng to convert whatever the file stores, such as palette or grey, to 8-bit RGBA
    // while reading.
    png.format = PNG_FORMAT_RGBA;
    PixelImage image = PixelImage::make(static_cast<int>(png.width), static_cast<int>(png.height));
    if (!png_image_finish_read(&png, nullptr, image.bytes.data(), 0, nullptr)) {
        std::string message = png.message;
        png_image_free(&png);
        throw RenderError("cannot decode PNG " + name + ": " + message);
    }
    return image;
}

PixelImage decodeJpeg(const std::vector<std::uint8_t>& data, const std::string& name) {
    TjHandle tj(tjInitDecompress());
    if (!tj.h) throw RenderError("cannot decode JPEG " + name + ": " + tjGetErrorStr2(nullptr));
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    // Reads only the header, so an oversized image is refused before pixel memory is taken.
    if (tjDecompressHeader3(tj.h, data.data(), static_cast<unsigned long>(data.size()), &width, &height, &subsampling, &colorspace) != 0)
        throw RenderError("cannot decode JPEG " + name + ": " + tjGetErrorStr2(tj.h));
    checkSize(width, height, "cannot decode JPEG " + name);
    PixelImage image = PixelImage::make(width, height);
    // A pitch of 0 means rows without padding, as PixelImage stores them. Stopping on warnings
    // makes damaged data an error, where the library would otherwise carry on and return a partly
    // wrong picture.
    if (tjDecompress2(tj.h, data.data(), static_cast<unsigned long>(data.size()), image.bytes.data(), width, 0, height, TJPF_RGBA,
                      TJFLAG_STOPONWARNING) != 0)
        throw RenderError("cannot decode JPEG " + name + ": " + tjGetErrorStr2(tj.h));
    return image;
}

std::vector<std::uint8_t> encodePng(const PixelImage& source) {
    checkSize(source.width, source.height, "cannot encode PNG");
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(source.width);
    png.height = static_cast<png_uint_32>(source.height);
    // Anything but RGBA8 is written as a single grey channel.
    png.format = source.format == PixelFormat::RGBA8 ? PNG_FORMAT_RGBA : PNG_FORMAT_GRAY;
    png_alloc_size_t size = 0;
    // A macro that takes the struct itself, hence no &. It encodes once just to measure; the call
    // below encodes again into a buffer of that size.
    if (!png_image_write_get_memory_size(png, size, 0, source.bytes.data(), 0, nullptr))
        throw RenderError(std::string("cannot encode PNG: ") + png.message);
    std::vector<std::uint8_t> out(size);
    if (!png_image_write_to_memory(&png, out.data(), &size, 0, source.bytes.data(), 0, nullptr))
        throw RenderError(std::string("cannot encode PNG: ") + png.message);
    // Trims the buffer to the number of bytes actually written.
    out.resize(size);
    return out;
}

// Encoding comes first, so an image that cannot be encoded leaves an existing file at the path
// untouched. Missing parent folders are created.
void writePng(const PixelImage& image, const std::string& path) {
    auto bytes = encodePng(image);
    std::filesystem::path p(path);
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Flushing here brings out errors still waiting in the stream's buffer, such as a full disk;
    // the stream's destructor would swallow them.
    if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

std::vector<std::uint8_t> encodeJpeg(const PixelImage& image, int quality) {
    if (image.format != PixelFormat::RGBA8) throw RenderError("cannot encode JPEG: only RGBA8 images");
    checkSize(image.width, image.height, "cannot encode JPEG");
    TjHandle tj(tjInitCompress());
    if (!tj.h) throw RenderError(std::string("cannot encode JPEG: ") + tjGetErrorStr2(nullptr));
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer the library allocates one itself, which must go back through tjFree on
    // success and failure alike. TJSAMP_444 keeps colour at full resolution; the alpha channel is
    // lost, as JPEG has none.
    if (tjCompress2(tj.h, image.bytes.data(), image.width, 0, image.height, TJPF_RGBA, &buffer, &size, TJSAMP_444, quality, 0) != 0) {
        std::string message = tjGetErrorStr2(tj.h);
        tjFree(buffer);
        throw RenderError("cannot encode JPEG: " + message);
    }
    std::vector<std::uint8_t> out(buffer, buffer + size);
    tjFree(buffer);
    return out;
}

}  // namespace tw
