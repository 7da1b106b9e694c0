// Fuzzes WAV and Ogg Vorbis decoding. The first byte picks the load type (decoded, streamed, by
// length), the rest is the file. A read gives a clip of one or two channels whose decoded samples
// are whole frames (and which a stream reads to its end, or stops with an AudioError), or an
// AudioError naming the clip.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/AudioClip.h"

namespace {

using namespace tw;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "audio fuzz: %s\n", what.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    std::optional<AudioClip::LoadType> type;
    if (data[0] % 3 == 1) type = AudioClip::LoadType::DecompressOnLoad;
    if (data[0] % 3 == 2) type = AudioClip::LoadType::Streaming;
    std::shared_ptr<AudioClip> clip;
    try {
        clip = AudioClip::fromBytes("fuzz", std::string(reinterpret_cast<const char*>(data) + 1, size - 1), type);
    } catch (const AudioError& e) {
        if (std::string(e.what()).rfind("AudioClip 'fuzz': ", 0) != 0) fail(std::string("error not naming the clip: ") + e.what());
        return 0;
    }
    if (clip->channels() < 1 || clip->channels() > 2) fail("channel count " + std::to_string(clip->channels()));
    if (!clip->streamed() && static_cast<std::int64_t>(clip->pcm().size()) != clip->samples() * clip->channels())
        fail("decoded samples are not the clip's frames");
    auto stream = clip->openStream();
    std::vector<std::int16_t> buffer(4096 * 2);
    std::int64_t read = 0;
    try {
        // Bounded: a clip's stream ends within its declared length (with slack for a damaged count).
        for (int i = 0; i < 4096; ++i) {
            std::size_t n = stream->read(buffer.data(), 4096);
            if (n == 0) break;
            read += static_cast<std::int64_t>(n);
        }
    } catch (const AudioError&) {
    }
    if (!clip->streamed() && read != clip->samples()) fail("a decoded clip's stream reads other than its frames");
    return 0;
}
