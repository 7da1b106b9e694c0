// Fuzzes ByteBuffer's readers: the input's last bytes choose a sequence of reads (and moves of the
// position), its first bytes are the buffer. Every read either returns a value or throws one of the
// buffer's documented errors; the position never passes the end through a read; a fixed-width
// field, a string and a UTF text read back write out as the very bytes they were read from.
#include <functional>
#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <stdexcept>

#include "net/ByteBuffer.h"

namespace {

using tw::ByteBuffer;
using tw::Bytes;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "ByteBuffer fuzz: %s\n", what);
    std::abort();
}

// The bytes that writing the value of one read produces, compared with the bytes the read consumed.
void expectRewrite(const Bytes& source, std::size_t from, std::size_t to, const std::function<void(ByteBuffer&)>& write) {
    ByteBuffer w;
    write(w);
    Bytes written = w.ToBytes();
    if (to < from || to > source.size()) fail("position outside the consumed range");
    if (!std::equal(written.begin(), written.end(), source.begin() + static_cast<std::ptrdiff_t>(from), source.begin() + static_cast<std::ptrdiff_t>(to)) ||
        written.size() != to - from)
        fail("a value read does not write back as the bytes it was read from");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const std::size_t opCount = in.ConsumeIntegralInRange<std::size_t>(0, 64);
    std::vector<std::uint8_t> ops = in.ConsumeBytes<std::uint8_t>(opCount);
    const Bytes source = in.ConsumeRemainingBytes<std::uint8_t>();
    ByteBuffer b(source);
    if (b.isWriteMode() || b.GetStreamLen() != static_cast<std::int64_t>(source.size())) fail("a read buffer has the wrong mode or length");

    bool closed = false;
    for (std::uint8_t op : ops) {
        if (closed) break;
        const auto before = static_cast<std::size_t>(b.Position());
        try {
            switch (op % 16) {
                case 0: {
                    auto v = b.ReadByte();
                    expectRewrite(source, before, b.Position(), [&](ByteBuffer& w) { w.WriteByte(v); });
                    break;
                }
                case 1: b.ReadBoolean(); break;
                case 2: {
                    auto v = b.ReadShort();
                    expectRewrite(source, before, b.Position(), [&](ByteBuffer& w) { w.WriteShort(v); });
                    break;
                }
                case 3: {
                    auto v = b.ReadInt();
                    expectRewrite(source, before, b.Position(), [&](ByteBuffer& w) { w.WriteInt(v); });
                    break;
                }
                case 4: {
                    auto v = b.ReadLong();
                    expectRewrite(source, before, b.Position(), [&](ByteBuffer& w) { w.WriteLong(v); });
                    break;
                }
                case 5: {
                    float v = b.ReadFloat();
                    expectRewrite(source, before, b.Position(), [&](ByteBuffer& w) { w.WriteFloat(v); });
                    break;
                }
                case 6: {
                    double v = b.ReadDouble();
                    expectRewrite(source, before, b.Position(), [&](ByteBuffer& w) { w.WriteDouble(v); });
                    break;
                }
                case 7: {
                    std::string v = b.ReadString();
                    // A count past the end (or negative) yields what is there; only a full one writes back.
                    std::int16_t declared = static_cast<std::int16_t>((source[before] << 8) | source[before + 1]);
                    if (declared >= 0 && static_cast<std::size_t>(declared) == v.size())
                        expectRewrite(source, before, b.Position(), [&](ByteBuffer& w) { w.WriteString(v); });
                    break;
                }
                case 8: {
                    auto v = b.ReadUTF();
                    // A text of 0..126 bytes has one canonical prefix, which WriteUTF also uses.
                    if (source[before] >= 0x80 && (!v || v->size() + 1 == source[before] - 0x80u))
                        expectRewrite(source, before, b.Position(), [&](ByteBuffer& w) { w.WriteUTF(v); });
                    break;
                }
                case 9: {
                    Bytes v = b.ReadBytes();
                    if (v.size() > source.size()) fail("ReadBytes returned more than the buffer holds");
                    break;
                }
                case 10: {
                    auto v = b.ReadBuffer();
                    if (v.size() > source.size()) fail("ReadBuffer returned more than the buffer holds");
                    break;
                }
                case 11: {
                    int n = b.ReadLength();
                    if (n < 0 || n >= 0x20000000) fail("ReadLength returned a length outside its forms");
                    ByteBuffer w;
                    w.WriteLength(n);
                    if (ByteBuffer(w.ToBytes()).ReadLength() != n) fail("a length read does not write and read back");
                    break;
                }
                case 12: b.SetPosition(op / 16); break;
                case 13: b.SetPosition(static_cast<std::int64_t>(source.size()) - (op / 16)); break;
                case 14: b.ToBytes(); break;
                case 15:
                    if (op == 0xFF) {
                        b.Close();
                        closed = true;
                    }
                    else b.SetPosition(static_cast<std::int64_t>(source.size()) + op / 16);
                    break;
            }
        } catch (const tw::ByteBufferError&) {
        } catch (const std::out_of_range&) {
        } catch (const std::logic_error&) {
        }
        if (!closed && op % 16 < 12 && b.Position() > static_cast<std::int64_t>(source.size()) &&
            b.Position() != static_cast<std::int64_t>(before))
            fail("a read moved the position past the end");
    }
    return 0;
}
