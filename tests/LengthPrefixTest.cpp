// The variable-length length prefix: every form, its boundaries, cut-off and invalid input, and the
// errors each reader of it raises.
#include <gtest/gtest.h>

#include <functional>

#include "net/ByteBuffer.h"
#include "net/ByteKit.h"
#include "net/CNetworkManager.h"
#include "net/FrameSplitter.h"
#include "net/LengthPrefix.h"

namespace tw {
namespace {

using B = std::vector<std::uint8_t>;
using Status = lengthprefix::Decoded::Status;

// The top bits of the first byte select the width: 0x80 marks one byte with 7 value bits, 0x40 two
// bytes with 14, and 0x20 four bytes with 29, high byte first. Each case goes through sizeOf,
// widthOf, encode and decode, which must agree on the width. For example 200 is 0xC8, too big for
// 7 bits, so it becomes 40 C8. The later tests take the same functions to their limits, then the
// readers built on the format.
TEST(LengthPrefix, EncodesAndDecodesEveryForm) {
    struct Case {
        std::uint32_t value;
        B bytes;
    };
    const Case cases[] = {{0, {0x80}},
                          {1, {0x81}},
                          {127, {0xFF}},
                          {128, {0x40, 0x80}},
                          {200, {0x40, 0xC8}},
                          {16383, {0x7F, 0xFF}},
                          {16384, {0x20, 0x00, 0x40, 0x00}},
                          {70000, {0x20, 0x01, 0x11, 0x70}},
                          {536870911, {0x3F, 0xFF, 0xFF, 0xFF}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const int width = static_cast<int>(c.bytes.size());
        EXPECT_EQ(lengthprefix::sizeOf(c.value), width);
        EXPECT_EQ(lengthprefix::widthOf(c.bytes[0]), width);
        std::uint8_t out[lengthprefix::MaxWidth] = {};
        // A wrong width stops the test here, because the next line reads that many bytes from the
        // buffer.
        ASSERT_EQ(lengthprefix::encode(c.value, out), width);
        EXPECT_EQ(B(out, out + width), c.bytes);
        B withTail = c.bytes;
        withTail.push_back(0x99);  // bytes behind the prefix are not part of it
        const auto d = lengthprefix::decode(withTail);
        EXPECT_EQ(d.status, Status::Ok);
        EXPECT_EQ(d.value, c.value);
        EXPECT_EQ(d.width, width);
    }
}

// The decoder accepts padded forms: 40 05 reads as 5 although the encoder would write 85. The
// reported width is that of the form read, so a caller skips the right number of bytes.
TEST(LengthPrefix, DecodesLongerFormsThanNeeded) {
    const std::pair<B, std::uint32_t> cases[] = {{{0x40, 0x05}, 5}, {{0x20, 0x00, 0x00, 0x05}, 5}, {{0x40, 0x00}, 0}};
    for (const auto& [bytes, value] : cases) {
        const auto d = lengthprefix::decode(bytes);
        EXPECT_EQ(d.status, Status::Ok);
        EXPECT_EQ(d.value, value);
        EXPECT_EQ(d.width, static_cast<int>(bytes.size()));
    }
}

// With NeedMore, width is the whole prefix's size, not the number of bytes still missing: 20 00 00
// reports 4. Empty input reports 1, the least that can tell more.
TEST(LengthPrefix, CutOffPrefixesNeedMore) {
    const std::pair<B, int> cases[] = {{{}, 1}, {{0x40}, 2}, {{0x7F}, 2}, {{0x20}, 4}, {{0x3F, 0xFF}, 4}, {{0x20, 0, 0}, 4}};
    for (const auto& [bytes, width] : cases) {
        SCOPED_TRACE(bytes.size());
        const auto d = lengthprefix::decode(bytes);
        EXPECT_EQ(d.status, Status::NeedMore);
        EXPECT_EQ(d.width, width);
    }
}

TEST(LengthPrefix, FirstBytesBelow0x20AreInvalid) {
    for (std::uint8_t first : {0x00, 0x01, 0x05, 0x1F}) {
        SCOPED_TRACE(int{first});
        EXPECT_EQ(lengthprefix::widthOf(first), 0);
        // Four bytes follow the bad one, so the result cannot be put down to short input.
        EXPECT_EQ(lengthprefix::decode(B{first, 0, 0, 0, 0}).status, Status::Invalid);
    }
}

// The four-byte form ends at 2^29 - 1. Merging 0x20000000 with the marker 0x20 would give the
// bytes of length 0, so such values get width 0 and the output stays untouched.
TEST(LengthPrefix, ValuesOutOfRangeHaveNoPrefix) {
    for (std::uint32_t value : {0x20000000u, 0x20000001u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(value);
        EXPECT_EQ(lengthprefix::sizeOf(value), 0);
        std::uint8_t out[lengthprefix::MaxWidth] = {0xAA, 0xAA, 0xAA, 0xAA};
        EXPECT_EQ(lengthprefix::encode(value, out), 0);
        EXPECT_EQ(out[0], 0xAA);  // nothing written
    }
}

// Every reader of the prefix reports a bad first byte in its own words, and a cut-off one as a read
// past the end (the frame splitter waits for more instead).
TEST(LengthPrefix, EachReaderReportsBadInputInItsOwnWords) {
    struct Reader {
        const char* name;
        std::function<void(const B&)> read;
    };
    const Reader readers[] = {
        {"ByteBuffer", [](const B& b) { ByteBuffer(b).ReadLength(); }},
        {"ByteKit", [](const B& b) { ByteKit::readLength(b, 0); }},
        {"reason", [](const B& b) { CNetworkManager::reasonOf(std::make_shared<ByteBuffer>(b)); }},
    };
    // Matched to the readers by index. The 31 is the first byte 0x1F; reasonOf gives the
    // ByteBuffer wording.
    const char* messages[] = {"ByteBuffer ReadLength, invalid number:31", "ByteKit readLength, invalid number:31",
                              "ByteBuffer ReadLength, invalid number:31"};
    for (std::size_t i = 0; i < std::size(readers); ++i) {
        SCOPED_TRACE(readers[i].name);
        try {
            readers[i].read(B{0x1F, 'x'});
            ADD_FAILURE() << "no error";
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), messages[i]);
        }
        for (const B& cut : {B{0x40}, B{0x20, 0, 0}}) EXPECT_THROW(readers[i].read(cut), std::out_of_range);
    }
    FrameSplitter splitter;
    int frames = 0;
    // Three of four prefix bytes are kept for the next feed, with no frame and no error.
    splitter.feed(B{0x20, 0, 0}.data(), 3, [&](const std::uint8_t*, std::size_t) { ++frames; });
    EXPECT_EQ(splitter.buffered(), 3u);
    try {
        // A fresh splitter is needed: in the first one, 0x1F would complete the waiting prefix as
        // 20 00 00 1F, a valid length of 31.
        FrameSplitter bad;
        bad.feed(B{0x1F, 1, 2}.data(), 3, [&](const std::uint8_t*, std::size_t) { ++frames; });
        ADD_FAILURE() << "no error";
    } catch (const FrameError& e) {
        // The number here is 3, where the other readers report the first byte, 31.
        EXPECT_EQ(std::string(e.what()), "Zorv.Mgr.SocketClient readLength, invalid number:3");
    }
    EXPECT_EQ(frames, 0);
}

}  // namespace
}  // namespace tw
