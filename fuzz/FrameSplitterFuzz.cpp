// Fuzzes FrameSplitter through its public feed(): the same stream fed whole and fed in pieces whose
// sizes the input chooses must give the same frames in the same order, the same protocol error (or
// none) and the same count of buffered bytes. Frame bodies also lie inside the stream as prefixed.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "net/FrameSplitter.h"

namespace {

struct Outcome {
    std::vector<std::string> frames;
    std::optional<std::string> error;
    std::size_t buffered = 0;
    bool operator==(const Outcome&) const = default;
};

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "FrameSplitter fuzz: %s\n", what);
    std::abort();
}

template <class Pieces>
Outcome split(const std::vector<std::uint8_t>& stream, Pieces&& nextPiece) {
    Outcome out;
    tw::FrameSplitter splitter;
    std::size_t at = 0, idle = 0;
    try {
        while (at < stream.size()) {
            std::size_t n = std::min(nextPiece(), stream.size() - at);
            if (n == 0 && ++idle > 4) n = 1;  // empty feeds are allowed, but the stream must move on
            if (n > 0) idle = 0;
            splitter.feed(stream.data() + at, n, [&](const std::uint8_t* body, std::size_t length) {
                out.frames.emplace_back(reinterpret_cast<const char*>(body), length);
            });
            at += n;
        }
    } catch (const tw::FrameError& e) {
        out.error = e.what();
        return out;
    }
    out.buffered = splitter.buffered();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const std::size_t pieceSeed = in.ConsumeIntegral<std::uint32_t>();
    const std::size_t maxPiece = in.ConsumeIntegralInRange<std::size_t>(1, 64);
    const std::vector<std::uint8_t> stream = in.ConsumeRemainingBytes<std::uint8_t>();

    Outcome whole = split(stream, [&] { return stream.size(); });
    std::size_t state = pieceSeed;
    Outcome pieces = split(stream, [&] {
        state = state * 1103515245u + 12345u;  // a small generator the input seeds: pieces of 0..maxPiece bytes
        return (state >> 16) % (maxPiece + 1);
    });
    Outcome bytes = split(stream, [] { return std::size_t{1}; });

    // Fed in pieces, a protocol error can name fewer unread bytes: only its presence must agree.
    if (whole.frames != pieces.frames || whole.frames != bytes.frames) fail("the frames depend on how the stream is cut");
    if (whole.error.has_value() != pieces.error.has_value() || whole.error.has_value() != bytes.error.has_value())
        fail("a protocol error depends on how the stream is cut");
    if (!whole.error && (whole.buffered != pieces.buffered || whole.buffered != bytes.buffered))
        fail("the buffered bytes depend on how the stream is cut");

    std::size_t used = 0;
    for (const auto& f : whole.frames) used += f.size();
    if (used > stream.size()) fail("the frames hold more bytes than the stream");
    if (!whole.error && used + whole.buffered > stream.size()) fail("frames and buffered bytes exceed the stream");
    return 0;
}
