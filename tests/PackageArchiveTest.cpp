// Reading entries out of a package archive whose headers are corrupt.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>

#include "platform/engine/PackageArchive.h"
#include "support/TempDir.h"

namespace tw {
namespace {

// Builds one-entry zip archives byte by byte and checks that `readArchiveEntry` returns the
// content only if the header's size is the true one. The `put` helpers append little-endian
// numbers, the wider ones built from the narrower. `archiveClaiming` deflates the content with
// zlib and lays out the local header, the data, the central directory and the end record in that
// order. The test then rewrites one file per claimed size and reads it back.
void put16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}
// The low half goes first, so the signature 0x04034b50 comes out as the bytes 50 4B 03 04, which
// begin with "PK".
void put32(std::string& out, std::uint32_t v) {
    put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
    put16(out, static_cast<std::uint16_t>(v >> 16));
}
void put64(std::string& out, std::uint64_t v) {
    put32(out, static_cast<std::uint32_t>(v & 0xFFFFFFFF));
    put32(out, static_cast<std::uint32_t>(v >> 32));
}

// A zip archive of one deflated entry whose zip64 header claims `claimedSize` uncompressed bytes.
std::string archiveClaiming(const std::string& name, const std::string& content, std::uint64_t claimedSize) {
    // The buffer is large enough for the single `deflate` call with Z_FINISH below to complete,
    // after which it is cut to the bytes really produced.
    std::string deflated(compressBound(static_cast<uLong>(content.size())) + 16, '\0');
    z_stream z{};
    // Negative window bits make zlib write a raw deflate stream without its own header and
    // checksum, which is the form a zip entry holds.
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    z.avail_in = static_cast<uInt>(content.size());
    z.next_out = reinterpret_cast<Bytef*>(deflated.data());
    z.avail_out = static_cast<uInt>(deflated.size());
    deflate(&z, Z_FINISH);
    deflated.resize(z.total_out);
    deflateEnd(&z);
    const auto crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())));

    std::string extra;
    put16(extra, 1);  // zip64 sizes
    // Length of the payload that follows: two 8-byte sizes, uncompressed first and compressed
    // second. Only the first one may be untrue.
    put16(extra, 16);
    put64(extra, claimedSize);
    put64(extra, deflated.size());
    // Local and central headers share most of their fields; the central one adds a version in
    // front and the comment length, disk number, attributes and offset behind.
    auto header = [&](std::string& out, bool central) {
        put32(out, central ? 0x02014b50 : 0x04034b50);
        if (central) put16(out, 45);
        put16(out, 45);
        put16(out, 0);
        put16(out, 8);  // deflate
        put16(out, 0);
        put16(out, 0);
        put32(out, crc);
        // All ones in both 32-bit size fields send the reader to the zip64 sizes in the extra
        // field.
        put32(out, 0xFFFFFFFF);
        put32(out, 0xFFFFFFFF);
        put16(out, static_cast<std::uint16_t>(name.size()));
        put16(out, static_cast<std::uint16_t>(extra.size()));
        if (central) {
            put16(out, 0);
            put16(out, 0);
            put16(out, 0);
            put32(out, 0);
            put32(out, 0);  // the local header's offset
        }
        out += name + extra;
    };
    std::string local, central, end;
    header(local, false);
    local += deflated;
    header(central, true);
    put32(end, 0x06054b50);
    put16(end, 0);
    put16(end, 0);
    put16(end, 1);
    put16(end, 1);
    put32(end, static_cast<std::uint32_t>(central.size()));
    // The central directory starts right after the local part, so that part's length is its
    // offset. This holds only while the pieces are joined in the order of the return statement.
    put32(end, static_cast<std::uint32_t>(local.size()));
    put16(end, 0);
    return local + central + end;
}

TEST(PackageArchive, AnEntryIsReadAsItIsNotAsItsHeaderClaims) {
    test::TempDir dir;
    const std::string content = "print('from the archive')";
    struct Case {
        std::uint64_t claimed;
        bool reads;
    };
    // The content is 25 bytes long. Besides the true size, the rows claim far too much, once near
    // 2^63 and once just under 4 GiB, and too little with 3.
    const Case cases[] = {{content.size(), true}, {0x7FFFFFFFFFFFFFF0ull, false}, {0xF0000000ull, false}, {3, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.claimed);
        const std::string path = dir.str() + "/base.apk";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before it is read.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << archiveClaiming("assets/main.lua", content, c.claimed);
        if (c.reads) {
            EXPECT_EQ(readArchiveEntry(path, "assets/main.lua"), content);
        } else {
            try {
                readArchiveEntry(path, "assets/main.lua");
                ADD_FAILURE() << "a size the entry does not hold was accepted";
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(std::string(e.what()), "cannot read assets/main.lua in package archive " + path);
            }
        }
    }
}

}  // namespace
}  // namespace tw
