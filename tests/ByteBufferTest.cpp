// Wire forms of ByteBuffer and ByteKit, byte for byte, and their errors.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "net/ByteBuffer.h"
#include "net/ByteKit.h"
#include "net/Converter.h"

namespace tw {
namespace {

using B = std::vector<std::uint8_t>;

// Pins down the bytes that ByteBuffer and ByteKit produce and the errors they raise. A ByteBuffer
// made empty is for writing and one made from bytes is for reading, so round trips take ToBytes()
// from the first kind and build the second from it; using the wrong mode is a logic_error. ByteKit
// keeps no position: it works at an offset in the caller's array, and it shares the length
// encoding, so both are run on the same cases. Numbers are big-endian, but the count that
// WriteBytes and WriteBuffer put first is little-endian.
TEST(ByteBuffer, ReceivedFramesReadTheirBytesAndOutliveTheirSource) {
    // Frames small enough for the shared slabs and one too large for them; each is read after its
    // source is gone, copied, and freed on another thread than the one that made it.
    for (std::size_t size : {std::size_t{0}, std::size_t{6}, std::size_t{5000}}) {
        SCOPED_TRACE(size);
        std::vector<std::shared_ptr<ByteBuffer>> frames;
        for (int i = 0; i < 40; ++i) {
            B body(size);
            // The first byte of frame i is i, which tells the frames apart when they are read
            // back.
            for (std::size_t k = 0; k < size; ++k) body[k] = static_cast<std::uint8_t>(i + k);
            frames.push_back(std::make_shared<ByteBuffer>(FrameBytes::copyOf(body.data(), body.size())));
        }
        for (int i = 0; i < 40; ++i) {
            ByteBuffer& f = *frames[static_cast<std::size_t>(i)];
            EXPECT_FALSE(f.isWriteMode());
            EXPECT_EQ(f.GetStreamLen(), static_cast<std::int64_t>(size));
            // An empty frame has no byte to read.
            if (size) {
                EXPECT_EQ(f.ReadByte(), static_cast<std::uint8_t>(i));
            }
            EXPECT_THROW(f.WriteByte(1), std::logic_error);
        }
        // A copy of the last frame, number 39, which has to stay readable after the original is
        // gone.
        ByteBuffer copy = *frames.back();
        // The vector is moved into the thread and cleared there, so the frames are freed on that
        // thread. join() makes sure this has happened before the copy is checked.
        std::thread([moved = std::move(frames)]() mutable { moved.clear(); }).join();
        EXPECT_EQ(copy.GetStreamLen(), static_cast<std::int64_t>(size));
        EXPECT_EQ(copy.ToBytes().size(), size);
        if (size) {
            // The pattern wraps at 256: for size 5000 the last byte is 39 + 4999 = 5038, stored as
            // 174.
            EXPECT_EQ(copy.ToBytes().back(), static_cast<std::uint8_t>(39 + size - 1));
        }
    }
}

TEST(ByteBuffer, WritesEachLengthForm) {
    struct Case {
        int value;
        B bytes;
        int width;
    };
    // The highest set bit of the first byte tells the width. 0x80 marks one byte with 7 bits of
    // value, 0x40 two bytes with 14, and 0x20 four bytes with 29. So 128 becomes 0x4000 + 0x80 =
    // 40 80, and each pair of cases sits on the two ends of a form's range.
    const Case cases[] = {{0, {0x80}, 1},
                          {127, {0xFF}, 1},
                          {128, {0x40, 0x80}, 2},
                          {16383, {0x7F, 0xFF}, 2},
                          {16384, {0x20, 0x00, 0x40, 0x00}, 4},
                          {536870911, {0x3F, 0xFF, 0xFF, 0xFF}, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        ByteBuffer b;
        EXPECT_EQ(b.WriteLength(c.value), c.width);
        EXPECT_EQ(b.ToBytes(), c.bytes);
        ByteBuffer r(c.bytes);
        EXPECT_EQ(r.ReadLength(), c.value);
        EXPECT_EQ(ByteKit::getWriteLength(c.value), c.width);
        B a(4);
        EXPECT_EQ(ByteKit::writeLength(c.value, a, 0), c.width);
        EXPECT_EQ(ByteKit::readLength(a, 0), c.value);
    }
    // A short value in a longer form is still accepted on reading, though writing 5 would take one
    // byte.
    EXPECT_EQ(ByteBuffer(B{0x40, 0x05}).ReadLength(), 5);
}

TEST(ByteBuffer, RefusesInvalidLengths) {
    // 536870912 is 2^29, one more than the four-byte form can hold.
    for (int bad : {-1, 536870912}) {
        ByteBuffer b;
        try {
            b.WriteLength(bad);
            FAIL();
        } catch (const ByteBufferError& e) {
            EXPECT_EQ(std::string(e.what()), "ByteBuffer WriteLength, invalid len:" + std::to_string(bad));
        }
    }
    // 0x1F has none of the three marker bits, so no width can be derived from it.
    ByteBuffer r(B{0x1F});
    try {
        r.ReadLength();
        FAIL();
    } catch (const ByteBufferError& e) {
        EXPECT_EQ(std::string(e.what()), "ByteBuffer ReadLength, invalid number:31");
    }
    B a(4);
    EXPECT_THROW(ByteKit::writeLength(-1, a, 0), std::invalid_argument);
    try {
        ByteKit::getReadLength(0x05);
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()), "ByteKit getReadLength, invalid number:5 b5");
    }
}

TEST(ByteBuffer, FieldsHaveTheirWireForms) {
    struct Case {
        const char* name;
        std::function<void(ByteBuffer&)> write;
        B bytes;
    };
    // WriteUTF stores the byte count plus one, which leaves 0 free for null: null is 0x80, empty
    // text 0x81, and é with its two bytes 0x83. WriteString has a plain two-byte count in front
    // instead.
    const Case cases[] = {
        {"int 1", [](ByteBuffer& b) { b.WriteInt(1); }, {0, 0, 0, 1}},
        {"short -2", [](ByteBuffer& b) { b.WriteShort(-2); }, {0xFF, 0xFE}},
        {"float 1.0", [](ByteBuffer& b) { b.WriteFloat(1.0f); }, {0x3F, 0x80, 0, 0}},
        {"long -1", [](ByteBuffer& b) { b.WriteLong(-1); }, B(8, 0xFF)},
        {"double 2.0", [](ByteBuffer& b) { b.WriteDouble(2.0); }, {0x40, 0, 0, 0, 0, 0, 0, 0}},
        {"bool", [](ByteBuffer& b) { b.WriteBoolean(true); b.WriteBoolean(false); }, {1, 0}},
        {"bytes little-endian count", [](ByteBuffer& b) { b.WriteBytes({1, 2, 3}); }, {3, 0, 0, 0, 1, 2, 3}},
        {"buffer", [](ByteBuffer& b) { b.WriteBuffer({"ab"}); }, {2, 0, 0, 0, 'a', 'b'}},
        {"string", [](ByteBuffer& b) { b.WriteString("hi"); }, {0, 2, 'h', 'i'}},
        {"utf null", [](ByteBuffer& b) { b.WriteUTF(std::nullopt); }, {0x80}},
        {"utf empty", [](ByteBuffer& b) { b.WriteUTF(std::string()); }, {0x81}},
        {"utf é", [](ByteBuffer& b) { b.WriteUTF(std::string("é")); }, {0x83, 0xC3, 0xA9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ByteBuffer b;
        c.write(b);
        EXPECT_EQ(b.ToBytes(), c.bytes);
    }
}

TEST(ByteBuffer, ReadsBackWhatItWrote) {
    ByteBuffer w;
    w.WriteByte(200);
    w.WriteBoolean(true);
    w.WriteShort(-300);
    w.WriteInt(-70000);
    w.WriteLong(1234567890123LL);
    w.WriteFloat(1.5f);
    w.WriteDouble(-2.25);
    w.WriteString("text");
    // 126 + 1 = 127 is the last count that fits the one-byte prefix; the 127 letters below need
    // two bytes, and 20000 need four.
    w.WriteUTF(std::string(126, 'a'));
    w.WriteUTF(std::string(127, 'b'));
    w.WriteUTF(std::string(20000, 'c'));
    w.WriteUTF(std::nullopt);
    // The length is given explicitly because the text starts with a zero byte.
    w.WriteBuffer({std::string("\0\1", 2)});
    ByteBuffer r(w.ToBytes());
    EXPECT_EQ(r.ReadByte(), 200);
    EXPECT_TRUE(r.ReadBoolean());
    EXPECT_EQ(r.ReadShort(), -300);
    EXPECT_EQ(r.ReadInt(), -70000);
    EXPECT_EQ(r.ReadLong(), 1234567890123LL);
    EXPECT_EQ(r.ReadFloat(), 1.5f);
    EXPECT_EQ(r.ReadDouble(), -2.25);
    EXPECT_EQ(r.ReadString(), "text");
    std::int64_t before = r.Position();
    EXPECT_EQ(r.ReadUTF(), std::string(126, 'a'));
    // 127 is one prefix byte plus 126 letters; the 129 below is two plus 127.
    EXPECT_EQ(r.Position() - before, 127);  // one-byte prefix
    before = r.Position();
    EXPECT_EQ(r.ReadUTF(), std::string(127, 'b'));
    EXPECT_EQ(r.Position() - before, 129);  // two-byte prefix, text intact behind it
    EXPECT_EQ(r.ReadUTF(), std::string(20000, 'c'));
    EXPECT_EQ(r.ReadUTF(), std::nullopt);
    EXPECT_EQ(r.ReadBuffer(), std::string("\0\1", 2));
    // Everything written has been consumed, so one more read runs past the end.
    EXPECT_THROW(r.ReadByte(), std::out_of_range);
}

TEST(ByteBuffer, ModesPositionAndBlockReads) {
    ByteBuffer w;
    w.WriteInt(7);
    // Moving the position back does not shorten the content: ToBytes() still returns all four
    // bytes.
    w.SetPosition(0);
    EXPECT_EQ(w.ToBytes(), (B{0, 0, 0, 7}));
    w.WriteByte(9);  // overwrites at the position
    EXPECT_EQ(w.ToBytes(), (B{9, 0, 0, 7}));
    EXPECT_THROW(w.ReadInt(), std::logic_error);
    ByteBuffer r(B{0, 0, 0, 5, 'a', 'b'});
    EXPECT_THROW(r.WriteInt(1), std::logic_error);
    EXPECT_EQ(r.ReadBytes(), (B{'a', 'b'}));  // fewer left than the count: what remains
    r.Close();
    EXPECT_THROW(r.GetStreamLen(), std::logic_error);
    // An absent byte array counts as no input, so the buffer is one for writing.
    EXPECT_EQ(ByteBuffer(std::optional<Bytes>{}).isWriteMode(), true);
}

TEST(ByteKit, PositionalCodec) {
    B a(8);
    ByteKit::writeInt(1, a, 0);
    EXPECT_EQ(B(a.begin(), a.begin() + 4), (B{0, 0, 0, 1}));
    EXPECT_EQ(ByteKit::readInt(a, 0), 1);
    ByteKit::writeShort(-2, a, 4);
    EXPECT_EQ(ByteKit::readShort(a, 4), -2);
    EXPECT_EQ(ByteKit::readUnsignedShort(a, 4), 0xFFFE);
    // writeFloat stores a rounded four-byte integer, not the bits of the float; writeDouble does
    // the same with eight bytes, turning -3.5 into -4.
    ByteKit::writeFloat(2.5f, a, 0);  // rounds to even: 2
    EXPECT_EQ(ByteKit::readInt(a, 0), 2);
    ByteKit::writeDouble(-3.5, a, 0);
    EXPECT_EQ(ByteKit::readLong(a, 0), -4);
    // 3e9 is beyond the largest 32-bit integer, 2147483647.
    EXPECT_THROW(ByteKit::writeFloat(3e9f, a, 0), std::overflow_error);
    // Four bytes from offset 6 would end at 10, past the array's 8.
    EXPECT_THROW(ByteKit::readInt(a, 6), std::out_of_range);

    // A zero character is written as two bytes, so the encoded text contains no zero byte.
    EXPECT_EQ(ByteKit::writeUTF(std::u16string(1, u'\0')), (B{0xC0, 0x80}));
    EXPECT_EQ(ByteKit::writeUTF(u"a\u4E2D"), (B{'a', 0xE4, 0xB8, 0xAD}));
    // The numbers are a start and an end that is not included: just the middle character is
    // counted, which takes three bytes.
    EXPECT_EQ(ByteKit::getUTFLength(u"a\u4E2Db", 1, 2), 3);
    EXPECT_EQ(ByteKit::readUTF(B{'a', 0xE4, 0xB8, 0xAD}), std::u16string(u"a\u4E2D"));
    // A sequence cut short gives no value instead of an exception.
    EXPECT_EQ(ByteKit::readUTF(B{0xE4, 0xB8}), std::nullopt);
    EXPECT_EQ(ByteKit::readUTF(B{0xF0, 0x80}), std::nullopt);
    EXPECT_EQ(ByteKit::readISO8859_1(B{0x41, 0xE9}), std::u16string(u"A\u00E9"));
}

TEST(Converter, SwapsByteOrder) {
    EXPECT_EQ(Converter::swapByteOrder<std::uint32_t>(0x01020304u), 0x04030201u);
    // The swapped result holds on a little-endian host, where the little-endian conversion below
    // leaves its value unchanged.
    EXPECT_EQ(Converter::GetBigEndian<std::uint16_t>(0x0102), 0x0201);
    EXPECT_EQ(Converter::GetLittleEndian<std::int32_t>(5), 5);
    EXPECT_EQ(Converter::swapByteOrder(Converter::swapByteOrder(1.25)), 1.25);
}

}  // namespace
}  // namespace tw
