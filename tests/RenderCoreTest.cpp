// The headless OpenGL ES context, textures, render targets, shaders and the PNG/JPEG codecs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/graphics/RenderError.h"
#include "support/RenderFixture.h"

namespace tw {
namespace {

using test::headlessContext;
using test::near;

// Red grows by 40 per column and green by 40 per row, blue alternates and alpha falls by 10 per
// column, so swapped rows, columns or channels show up in a comparison. Pixel (2, 1) is {80, 40,
// 255, 235}. Wide images wrap in the casts to eight bits.
PixelImage checker(int w, int h) {
    PixelImage image = PixelImage::make(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.set(x, y, {static_cast<std::uint8_t>(x * 40), static_cast<std::uint8_t>(y * 40), static_cast<std::uint8_t>((x + y) % 2 * 255),
                             static_cast<std::uint8_t>(255 - x * 10)});
    return image;
}

// Runs the callable and gives back the text of the RenderError it throws. Another exception type
// passes through and fails the test. When nothing is thrown the fixed text "(no error)" comes
// back, so the caller's search for the expected words fails and prints it.
template <class Fn>
std::string errorOf(Fn&& fn) {
    try {
        fn();
    } catch (const RenderError& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(HeadlessContext, GivesAnOpenGlEs3Context) {
    auto context = headlessContext();
    ASSERT_TRUE(context);
    EXPECT_NE(context->rendererName().find("OpenGL ES 3"), std::string::npos) << context->rendererName();
    EXPECT_GE(context->maxTextureSize(), 2048);
    EXPECT_NO_THROW(context->check("nothing"));
}

TEST(HeadlessContext, AContextThatCannotBeMadeIsAClearError) {
    std::string message = errorOf([] { GlContext::createHeadless(99); });
    EXPECT_NE(message.find("cannot create the headless OpenGL ES context"), std::string::npos) << message;
    EXPECT_NE(message.find("OpenGL ES 99"), std::string::npos) << message;
}

TEST(HeadlessContext, ResourcesOutlivingTheirContextDoNotTouchGl) {
    auto context = headlessContext();
    ASSERT_TRUE(context);
    // Held by pointer so that it can be destroyed after the context; a plain local declared here
    // would be destroyed before it and the case would never arise.
    auto texture = std::make_unique<Texture>(*context, checker(4, 4));
    context.reset();
    texture.reset();  // no GL call without the context: no crash
    SUCCEED();
}

TEST(TextureTest, PixelsReadBackAsUploaded) {
    auto context = headlessContext();
    ASSERT_TRUE(context);
    PixelImage image = checker(5, 3);
    Texture texture(*context, image, false);
    EXPECT_EQ(texture.read().bytes, image.bytes);
    PixelImage block = PixelImage::make(2, 1);
    block.set(0, 0, {1, 2, 3, 4});
    block.set(1, 0, {5, 6, 7, 8});
    // The 2 x 1 block lands on columns 3 and 4 of row 2, the last two pixels of the 5 x 3 texture,
    // so it ends exactly at the edge. Pixel (0, 0) is compared afterwards to show that the rest is
    // kept.
    texture.upload(block, 3, 2);
    PixelImage after = texture.read();
    EXPECT_EQ(after.at(3, 2), (Rgba8{1, 2, 3, 4}));
    EXPECT_EQ(after.at(4, 2), (Rgba8{5, 6, 7, 8}));
    EXPECT_EQ(after.at(0, 0), image.at(0, 0));
}

TEST(TextureTest, Alpha8SamplesAsWhiteWithAlpha) {
    auto context = headlessContext();
    ASSERT_TRUE(context);
    PixelImage mask = PixelImage::make(2, 2, PixelFormat::Alpha8);
    // One byte per pixel, row by row, so 128 is pixel (0, 1). A two-byte row is no multiple of
    // OpenGL's default unpack alignment of 4; an upload that kept the default would take the
    // second row from the wrong offset.
    mask.bytes = {0, 255, 128, 7};
    Texture texture(*context, mask);
    PixelImage back = texture.read();
    EXPECT_EQ(back.at(0, 0), (Rgba8{255, 255, 255, 0}));
    EXPECT_EQ(back.at(1, 0), (Rgba8{255, 255, 255, 255}));
    EXPECT_EQ(back.at(0, 1), (Rgba8{255, 255, 255, 128}));
    EXPECT_EQ(back.at(1, 1), (Rgba8{255, 255, 255, 7}));
}

TEST(TextureTest, BadSizesAreClearErrors) {
    auto context = headlessContext();
    ASSERT_TRUE(context);
    struct Case { int w, h; };
    // The largest texture size differs between drivers, so the last case is built from the limit
    // this context reports, one past it.
    for (Case c : {Case{0, 4}, Case{4, 0}, Case{-1, 4}, Case{1 << 20, 1}, Case{1, context->maxTextureSize() + 1}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        std::string message = errorOf([&] { Texture t(*context, c.w, c.h, PixelFormat::RGBA8); });
        EXPECT_NE(message.find("texture size"), std::string::npos) << message;
    }
    EXPECT_NE(errorOf([] { PixelImage::make(0, 3); }).find("outside"), std::string::npos);
    PixelImage shortImage = PixelImage::make(4, 4);
    // Width and height still say 4 x 4, which needs 64 bytes at four per pixel, while only 10
    // remain. Uploading it unchecked would read past the end of the vector.
    shortImage.bytes.resize(10);
    EXPECT_NE(errorOf([&] { Texture t(*context, shortImage); }).find("do not fill"), std::string::npos);
}

TEST(RenderTargetTest, ClearsAndReadsBackItsPixels) {
    auto context = headlessContext();
    ASSERT_TRUE(context);
    RenderTarget target(*context, 8, 6, true);
    target.clear(1, 0, 0, 1);
    PixelImage pixels = target.read();
    ASSERT_EQ(pixels.width, 8);
    ASSERT_EQ(pixels.height, 6);
    EXPECT_EQ(pixels.at(0, 0), (Rgba8{255, 0, 0, 255}));
    EXPECT_EQ(pixels.at(7, 5), (Rgba8{255, 0, 0, 255}));
    // The area starts inside the 8 x 6 target but runs past its edge, so checking the start point
    // alone would not catch it.
    EXPECT_NE(errorOf([&] { target.read(4, 4, 8, 8); }).find("outside"), std::string::npos);
}

TEST(ShaderTest, ACompileErrorNamesTheShaderAndCarriesTheDriverLog) {
    auto context = headlessContext();
    ASSERT_TRUE(context);
    ShaderLibrary shaders(*context);
    EXPECT_NO_THROW(shaders.get(ShaderLibrary::UiDefault));
    // The vertex stage is valid, so the error must come from the fragment stage. The call stands
    // outside errorOf: defining a broken shader does not throw, and the failure appears when get
    // asks for the program.
    shaders.define("Game/Broken", "#version 300 es\nvoid main() { gl_Position = vec4(0.0); }\n",
                   "#version 300 es\nprecision mediump float;\nout vec4 c;\nvoid main() { c = undefinedThing; }\n");
    std::string message = errorOf([&] { shaders.get("Game/Broken"); });
    EXPECT_NE(message.find("shader Game/Broken"), std::string::npos) << message;
    EXPECT_NE(message.find("fragment stage does not compile"), std::string::npos) << message;
    // The undeclared identifier occurs only in the shader source, so finding it in the message
    // shows that the driver's own log was passed on.
    EXPECT_NE(message.find("undefinedThing"), std::string::npos) << message;
    EXPECT_NE(errorOf([&] { shaders.get("Game/Missing"); }).find("no shader named Game/Missing"), std::string::npos);
}

TEST(ShaderTest, ShadersAreFoundByNameInTheFolderAndReloaded) {
    auto context = headlessContext();
    ASSERT_TRUE(context);
    // The process id keeps test processes running at the same time out of each other's folder.
    auto dir = std::filesystem::temp_directory_path() / ("tidewell-shaders-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "UI");
    // The stream is a temporary, closed at the end of the statement, so the text is on disk before
    // the library reads the file.
    auto write = [&](const std::string& file, const std::string& text) { std::ofstream(dir / file) << text; };
    write("UI/Flat.vert", "#version 300 es\nlayout(location = 0) in vec2 aPosition;\nvoid main() { gl_Position = vec4(aPosition, 0.0, 1.0); }\n");
    write("UI/Flat.frag", "#version 300 es\nprecision mediump float;\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n");
    // A shader's name is its path below this folder without the extension: UI/Flat stands for the
    // pair UI/Flat.vert and UI/Flat.frag.
    ShaderLibrary shaders(*context, dir.string());
    ASSERT_TRUE(shaders.has("UI/Flat"));
    unsigned first = shaders.get("UI/Flat").id();
    EXPECT_NE(first, 0u);
    write("UI/Flat.frag", "#version 300 es\nprecision mediump float;\nout vec4 c;\nvoid main() { c = vec4(0.5); }\n");
    EXPECT_NO_THROW(shaders.reload());
    write("UI/Flat.frag", "#version 300 es\nthis does not compile\n");
    std::string message = errorOf([&] { shaders.reload(); });
    EXPECT_NE(message.find("shader UI/Flat"), std::string::npos) << message;
    EXPECT_NE(shaders.get("UI/Flat").id(), 0u);  // the previous program stays
    std::filesystem::remove_all(dir);
}

TEST(ImageCodec, PngRoundTripsExactly) {
    PixelImage image = checker(7, 5);
    auto bytes = encodePng(image);
    PixelImage back = decodeImage(bytes, "checker.png");
    EXPECT_EQ(back.width, 7);
    EXPECT_EQ(back.height, 5);
    // PNG is lossless, so every byte has to match, including the alpha that varies by column.
    EXPECT_EQ(back.bytes, image.bytes);
}

TEST(ImageCodec, JpegDecodesCloseToTheOriginal) {
    // Each colour fills one 8 x 8 square, the block size JPEG works in. The samples at x = 2 and x
    // = 13 stay clear of the border at x = 8, where colours may bleed, and the tolerance of 12
    // allows for the lossy coding.
    PixelImage image = PixelImage::make(16, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) image.set(x, y, x < 8 ? Rgba8{200, 30, 30, 255} : Rgba8{20, 40, 220, 255});
    auto bytes = encodeJpeg(image, 95);
    PixelImage back = decodeImage(bytes, "two.jpg");
    ASSERT_EQ(back.width, 16);
    ASSERT_EQ(back.height, 8);
    EXPECT_TRUE(near(back.at(2, 4), {200, 30, 30, 255}, 12));
    EXPECT_TRUE(near(back.at(13, 4), {20, 40, 220, 255}, 12));
}

TEST(ImageCodec, CorruptOrTruncatedFilesAreClearErrors) {
    auto png = encodePng(checker(8, 8));
    auto jpeg = encodeJpeg(checker(8, 8));
    struct Case { std::string name; std::vector<std::uint8_t> bytes; std::string expected; };
    // The format is recognised from the first bytes, which decides the expected text. Eight bytes
    // of PNG or three of JPEG are enough to be recognised, so those cases must fail in the decoder
    // and not as an unknown format.
    std::vector<Case> cases = {
        {"empty", {}, "neither a PNG nor a JPEG"},
        {"text", {'h', 'e', 'l', 'l', 'o'}, "neither a PNG nor a JPEG"},
        {"png signature only", std::vector<std::uint8_t>(png.begin(), png.begin() + 8), "cannot decode PNG"},
        {"truncated png", std::vector<std::uint8_t>(png.begin(), png.begin() + static_cast<long>(png.size()) / 2), "cannot decode PNG"},
        {"truncated jpeg", std::vector<std::uint8_t>(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size()) / 2), "cannot decode JPEG"},
        {"jpeg header only", std::vector<std::uint8_t>(jpeg.begin(), jpeg.begin() + 3), "cannot decode JPEG"},
    };
    auto corrupt = png;
    // The signature and the header chunk end at byte 33 and the closing IEND chunk takes the last
    // 12 bytes; the damage falls between them, so the file still begins and ends like a PNG.
    for (std::size_t i = 40; i < corrupt.size() - 12; ++i) corrupt[i] ^= 0x5A;
    cases.push_back({"corrupt png data", corrupt, "cannot decode PNG"});
    auto huge = png;  // IHDR width set to 2^30
    // The header's checksum is not updated here, so the decoder may refuse the file for either
    // reason. The budget test below recomputes it to make the size the only cause.
    huge[16] = 0x40, huge[17] = 0, huge[18] = 0, huge[19] = 0;
    cases.push_back({"png claiming a huge width", huge, "cannot decode PNG"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string message = errorOf([&] { decodeImage(c.bytes, c.name); });
        EXPECT_NE(message.find(c.expected), std::string::npos) << message;
    }
}

// Computes the CRC-32 that PNG chunks carry, bit by bit with the reflected polynomial and without
// a table. An empty range gives 0.
std::uint32_t crc32Of(const std::uint8_t* p, std::size_t n) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        // Subtracting the low bit from zero gives a mask of all ones or all zeros, so the
        // polynomial is applied only when the bit shifted out was 1.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Writes the low `width` bytes of v, most significant first, over bytes that must already exist:
// 4097 in four bytes becomes 00 00 10 01. Width may be at most 4, and higher bits that do not fit
// are dropped.
void putBigEndian(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v, int width) {
    for (int i = 0; i < width; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * (width - 1 - i)));
}

// A small file whose header declares more pixels than the budget is refused from its header,
// before the pixels are allocated; one within the budget still decodes.
TEST(ImageCodec, AHeaderClaimingTooManyPixelsIsRefusedByTheBudget) {
    struct Case {
        std::string name;
        std::uint32_t width, height;
        bool jpeg;
        bool refused;
    };
    // The limit of 16777216 pixels equals 4096 x 4096, so 4097 x 4096 = 16781312 is just one
    // column too many. The 4096 x 1 case shows that the product counts, not the length of a side.
    const Case cases[] = {
        {"png 16384x16384", 16384, 16384, false, true},
        {"png 4097x4096", 4097, 4096, false, true},
        {"jpeg 16384x16384", 16384, 16384, true, true},
        {"png 4096x1 body", 4096, 1, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> bytes;
        if (c.jpeg) {
            bytes = encodeJpeg(checker(8, 8));
            // Scans from behind the two-byte start marker for FF C0, the baseline frame header.
            // After the marker come a two-byte length and one byte of precision, which puts the
            // height at +5 and the width at +7. The bound of +9 keeps both fields inside the
            // buffer.
            std::size_t sof = 2;
            while (sof + 9 < bytes.size() && !(bytes[sof] == 0xFF && bytes[sof + 1] == 0xC0)) ++sof;
            ASSERT_LT(sof + 9, bytes.size());
            putBigEndian(bytes, sof + 5, c.height, 2);
            putBigEndian(bytes, sof + 7, c.width, 2);
        } else {
            // Refused cases encode a single pixel and then claim the large size. The accepted case
            // encodes its real size, so the patches below write back the same values.
            bytes = encodePng(checker(c.refused ? 1 : static_cast<int>(c.width), c.refused ? 1 : static_cast<int>(c.height)));
            putBigEndian(bytes, 16, c.width, 4);
            putBigEndian(bytes, 20, c.height, 4);
            // The 17 bytes are four of type and 13 of data, from 12 to 28, with the checksum
            // following at 29. With a stale checksum the file could be refused for that and not
            // for its size.
            putBigEndian(bytes, 29, crc32Of(&bytes[12], 17), 4);  // the IHDR chunk's CRC over its type and data
        }
        if (!c.refused) {
            EXPECT_EQ(decodeImage(bytes, c.name).width, static_cast<int>(c.width));
            continue;
        }
        EXPECT_LT(bytes.size(), 1000u);
        std::string message = errorOf([&] { decodeImage(bytes, c.name); });
        EXPECT_NE(message.find(c.name + ": size " + std::to_string(c.width) + "x" + std::to_string(c.height) + " is " +
                               std::to_string(std::uint64_t{c.width} * c.height) + " pixels, more than the 16777216-pixel limit"),
                  std::string::npos)
            << message;
    }
}

}  // namespace
}  // namespace tw
