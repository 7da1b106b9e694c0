// Fuzzes PNG and JPEG decoding, headers and bodies. The first byte picks a mode, the rest is the
// file: with bit 0 set, the CRC of every PNG chunk is made right first, so that mutations get past
// the CRC checks into the chunk contents and the compressed pixels. A decode gives an RGBA8 image
// within the pixel budget whose size is what the bundle reader takes from the header, or a
// RenderError naming the image; a decoded image encodes to PNG and decodes back the same.
#include <cstdio>
#include <cstdlib>
#include <array>
#include <cstring>

#include "FuzzSupport.h"
#include "platform/engine/ResourceBundle.h"
#include "platform/graphics/PixelImage.h"
#include "platform/graphics/RenderError.h"

namespace {

using namespace tw;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "image fuzz: %s\n", what.c_str());
    std::abort();
}

std::uint32_t crc32Of(const std::uint8_t* p, std::size_t n) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void fixPngCrcs(std::vector<std::uint8_t>& b) {
    std::size_t at = 8;
    while (at + 12 <= b.size()) {
        const std::size_t length = (std::size_t{b[at]} << 24) | (std::size_t{b[at + 1]} << 16) | (std::size_t{b[at + 2]} << 8) | b[at + 3];
        if (length > b.size() - at - 12) return;
        const std::uint32_t crc = crc32Of(&b[at + 4], length + 4);
        for (int i = 0; i < 4; ++i) b[at + 8 + length + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
        at += 12 + length;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    std::vector<std::uint8_t> file(data + 1, data + size);
    if (data[0] & 1) fixPngCrcs(file);

    int headerWidth = 0, headerHeight = 0;
    std::string format;
    const bool hasHeader = readImageSize(std::string(file.begin(), file.end()), headerWidth, headerHeight, format);

    PixelImage image;
    try {
        image = decodeImage(file, "fuzz.img");
    } catch (const RenderError& e) {
        if (std::string(e.what()).find("fuzz.img") == std::string::npos) fail(std::string("an error not naming the image: ") + e.what());
        return 0;
    }
    if (image.format != PixelFormat::RGBA8 || image.width <= 0 || image.height <= 0) fail("a decoded image without a size");
    if (std::int64_t{image.width} * image.height > PixelImage::MaxPixels) fail("a decoded image above the pixel budget");
    if (image.bytes.size() != std::size_t(image.width) * std::size_t(image.height) * 4) fail("pixels that do not fill the image");
    if (!hasHeader) fail("a decodable image whose header the bundle reader refuses");
    if (format == "png" && (headerWidth != image.width || headerHeight != image.height))
        fail("the header size " + std::to_string(headerWidth) + "x" + std::to_string(headerHeight) + " differs from the decoded " +
             std::to_string(image.width) + "x" + std::to_string(image.height));
    PixelImage again = decodePng(encodePng(image), "again");
    if (again.width != image.width || again.height != image.height || again.bytes != image.bytes) fail("a PNG round trip changed the pixels");
    return 0;
}
