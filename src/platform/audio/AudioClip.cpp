// WAV and Ogg Vorbis decoding into 16-bit interleaved frames.
#include "platform/audio/AudioClip.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include <vorbis/vorbisfile.h>

#include "platform/engine/FileIo.h"

namespace tw {
namespace {

// Turns file bytes into clips and clips into streams of 16-bit frames. The factories pick a reader
// by the leading bytes; WAV data is converted to samples at once, while Ogg data is either decoded
// whole or kept encoded. openStream then hands out a reader with its own position over the shared
// clip, so several sources can play one clip independently. Bad input ends in fail, which throws
// with the clip's name.
[[noreturn]] void fail(const std::string& name, const std::string& what) {
    throw AudioError("AudioClip '" + name + "': " + what);
}

// Assembled byte by byte, so the result does not depend on the host's byte order or on alignment:
// 44 AC 00 00 in hex gives 44100. The top byte is made unsigned before the shift because a value
// of 128 or more would not fit a signed int.
std::uint32_t le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24; }
std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// Ogg bytes held in memory, read through vorbisfile's callbacks.
struct MemoryFile {
    // Not owned: the string must outlive the decoder that reads it.
    const std::string* bytes;
    std::size_t at = 0;
};

// Follows fread: copies what is left when less than the request remains, and returns whole items,
// not bytes. At the end it copies nothing and returns 0.
std::size_t memRead(void* out, std::size_t size, std::size_t count, void* source) {
    auto& f = *static_cast<MemoryFile*>(source);
    std::size_t want = size * count, left = f.bytes->size() - f.at, n = std::min(want, left);
    std::memcpy(out, f.bytes->data() + f.at, n);
    f.at += n;
    return size ? n / size : 0;
}
// Follows fseek: -1 for a target outside the data, with the position left as it was. The position
// just past the last byte is allowed, since vorbisfile seeks to the end to learn the stream's
// size.
int memSeek(void* source, ogg_int64_t offset, int whence) {
    auto& f = *static_cast<MemoryFile*>(source);
    ogg_int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<ogg_int64_t>(f.at)
                                                                     : static_cast<ogg_int64_t>(f.bytes->size());
    ogg_int64_t to = base + offset;
    if (to < 0 || to > static_cast<ogg_int64_t>(f.bytes->size())) return -1;
    f.at = static_cast<std::size_t>(to);
    return 0;
}
long memTell(void* source) { return static_cast<long>(static_cast<MemoryFile*>(source)->at); }

// An open Vorbis decoder over bytes the caller keeps alive.
class VorbisDecoder {
public:
    VorbisDecoder(const std::string& name, const std::string& bytes) : name_(name), file_{&bytes} {
        // There is no close callback because the bytes belong to the caller.
        ov_callbacks cb{memRead, memSeek, nullptr, memTell};
        if (ov_open_callbacks(&file_, &vf_, nullptr, 0, cb) != 0) fail(name, "not a readable Ogg Vorbis stream");
        open_ = true;
        vorbis_info* info = ov_info(&vf_, -1);
        if (!info || info->channels < 1 || info->channels > 2 || info->rate < 1 || info->rate > 384000)
            fail(name, "Ogg Vorbis with an unsupported channel count or rate");
        channels = info->channels;
        rate = static_cast<int>(info->rate);
        // The length the stream declares for itself, in frames; the actual decoded count can
        // differ.
        frames = ov_pcm_total(&vf_, -1);
        if (frames < 0) fail(name, "Ogg Vorbis stream of unknown length");
    }
    ~VorbisDecoder() {
        if (open_) ov_clear(&vf_);
    }
    // Not copyable: vf_ holds the address of file_ and owns decoder buffers that a copy would
    // share and release a second time.
    VorbisDecoder(const VorbisDecoder&) = delete;
    VorbisDecoder& operator=(const VorbisDecoder&) = delete;

    // Up to `count` frames; 0 at the end. A damaged page throws.
    std::size_t read(std::int16_t* out, std::size_t count) {
        std::size_t done = 0;
        while (done < count) {
            int section = 0;
            // Asks for little-endian signed 16-bit samples. The cap of 65536 bytes keeps the size
            // within an int, and one call may return far less, hence the loop.
            long bytes = ov_read(&vf_, reinterpret_cast<char*>(out + done * channels),
                                 static_cast<int>(std::min<std::size_t>((count - done) * channels * 2, 1 << 16)), 0, 2, 1, &section);
            // A hole is a gap in the data that the decoder can read past, so decoding goes on with
            // what follows.
            if (bytes == OV_HOLE) continue;
            if (bytes < 0) fail(name_, "the Ogg Vorbis stream is corrupt");
            if (bytes == 0) break;
            // Bytes to frames: 4096 bytes of stereo are 1024 frames, at two bytes per sample and
            // two samples per frame.
            done += static_cast<std::size_t>(bytes) / (2 * channels);
        }
        return done;
    }
    void seek(std::int64_t frame) {
        if (ov_pcm_seek(&vf_, frame) != 0) fail(name_, "cannot seek in the Ogg Vorbis stream");
    }

    int channels = 0;
    int rate = 0;
    std::int64_t frames = 0;

private:
    std::string name_;
    MemoryFile file_;
    OggVorbis_File vf_{};
    bool open_ = false;
};

// Reads a decoded clip's samples in place; at_ counts frames, not samples, and the shared pointer
// keeps the buffer alive.
class PcmStream : public AudioStream {
public:
    explicit PcmStream(std::shared_ptr<const AudioClip> clip) : clip_(std::move(clip)) {}
    std::size_t read(std::int16_t* out, std::size_t frames) override {
        const auto& pcm = clip_->pcm();
        std::size_t ch = static_cast<std::size_t>(clip_->channels());
        // With 1000 frames in all and 900 read, a request for 256 yields 100, and the next one
        // yields 0.
        std::size_t total = pcm.size() / ch, n = std::min(frames, total - std::min(at_, total));
        if (n == 0) return 0;  // also for a clip without samples, whose buffer is null
        std::memcpy(out, pcm.data() + at_ * ch, n * ch * sizeof(std::int16_t));
        at_ += n;
        return n;
    }
    void seek(std::int64_t frame) override { at_ = static_cast<std::size_t>(std::clamp<std::int64_t>(frame, 0, clip_->samples())); }

private:
    std::shared_ptr<const AudioClip> clip_;
    std::size_t at_ = 0;
};

class OggStream : public AudioStream {
public:
    OggStream(std::shared_ptr<const AudioClip> clip, const std::string& encoded)
        : clip_(std::move(clip)), decoder_(clip_->name(), encoded) {}
    std::size_t read(std::int16_t* out, std::size_t frames) override { return decoder_.read(out, frames); }
    void seek(std::int64_t frame) override { decoder_.seek(std::clamp<std::int64_t>(frame, 0, clip_->samples())); }

private:
    // Must stay declared before decoder_: the decoder's construction uses clip_, and the decoder
    // reads the clip's encoded bytes without copying them, so the clip has to be released last.
    std::shared_ptr<const AudioClip> clip_;
    VorbisDecoder decoder_;
};

}  // namespace

std::shared_ptr<AudioClip> AudioClip::fromBytes(std::string name, std::string bytes, std::optional<LoadType> loadType) {
    // The constructor is private, which rules out make_shared. The shared_ptr must own the clip
    // from the start because openStream calls shared_from_this.
    std::shared_ptr<AudioClip> clip(new AudioClip());
    clip->name_ = std::move(name);
    if (bytes.size() >= 12 && bytes.compare(0, 4, "RIFF") == 0 && bytes.compare(8, 4, "WAVE") == 0) {
        clip->readWav(bytes);
    } else if (bytes.size() >= 4 && bytes.compare(0, 4, "OggS") == 0) {
        // Moved into the clip first, because readOgg decodes from encoded_ and a streamed clip
        // goes on using it.
        clip->encoded_ = std::move(bytes);
        clip->readOgg(loadType);
    } else {
        fail(clip->name_, "not a WAV or Ogg Vorbis file");
    }
    return clip;
}

std::shared_ptr<AudioClip> AudioClip::fromFile(const std::string& path, std::optional<LoadType> loadType) {
    std::optional<std::string> bytes = readFileIfPresent(path);
    if (!bytes) fail(path, "could not read file");
    return fromBytes(path, std::move(*bytes), loadType);
}

std::shared_ptr<AudioClip> AudioClip::fromSamples(std::string name, std::vector<std::int16_t> samples, int channels, int frequency) {
    if (channels < 1 || channels > 2) fail(name, "a clip has one or two channels");
    if (frequency < 1 || frequency > 384000) fail(name, "a sample rate must be 1..384000");
    // Five samples in stereo would leave half a frame, so they are refused. The channel check
    // above has to come first to keep the divisor from being zero.
    if (samples.size() % static_cast<std::size_t>(channels) != 0) fail(name, "the samples are not whole frames");
    std::shared_ptr<AudioClip> clip(new AudioClip());
    clip->name_ = std::move(name);
    clip->channels_ = channels;
    clip->frequency_ = frequency;
    clip->frames_ = static_cast<std::int64_t>(samples.size()) / channels;
    clip->pcm_ = std::move(samples);
    return clip;
}

// Walks the chunks after the 12-byte RIFF header, noting the format and where the samples lie, and
// converts only afterwards, so the two chunks may come in either order. Unknown chunks are
// skipped, and a repeated one replaces the earlier.
void AudioClip::readWav(const std::string& bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t size = bytes.size(), at = 12;
    int format = 0, bits = 0;
    const unsigned char* samples = nullptr;
    std::size_t sampleBytes = 0;
    while (at + 8 <= size) {
        std::uint32_t chunk = le32(data + at + 4);
        const unsigned char* body = data + at + 8;
        // Compared by subtraction, which cannot wrap because the loop condition ensures eight
        // bytes remain. Past this check the whole body lies inside the buffer.
        if (chunk > size - at - 8) fail(name_, "a WAV chunk runs past the end of the file");
        if (std::memcmp(data + at, "fmt ", 4) == 0) {
            if (chunk < 16) fail(name_, "the WAV format chunk is too short");
            format = le16(body);
            channels_ = le16(body + 2);
            frequency_ = static_cast<int>(le32(body + 4));
            bits = le16(body + 14);
            if (format == 0xFFFE && chunk >= 26) format = le16(body + 24);  // the extensible form's sub-format
        } else if (std::memcmp(data + at, "data", 4) == 0) {
            samples = body;
            sampleBytes = chunk;
        }
        // Chunks are padded to an even length that the size field leaves out: a 5-byte chunk moves
        // on by 14.
        at += 8 + chunk + (chunk & 1);
    }
    if (!frequency_ && !channels_) fail(name_, "the WAV file has no format chunk");
    if (!samples) fail(name_, "the WAV file has no data chunk");
    if (channels_ < 1 || channels_ > 2) fail(name_, "WAV with " + std::to_string(channels_) + " channels (one or two are played)");
    if (frequency_ < 1 || frequency_ > 384000) fail(name_, "WAV with a sample rate of " + std::to_string(frequency_));
    bool pcm = format == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    bool real = format == 3 && bits == 32;
    if (!pcm && !real) fail(name_, "unsupported WAV encoding (format " + std::to_string(format) + ", " + std::to_string(bits) + " bits)");
    std::size_t width = static_cast<std::size_t>(bits / 8);
    std::size_t count = sampleBytes / width;
    // Drops an incomplete last frame: 10 bytes of 16-bit stereo hold 5 samples, of which 4 are
    // kept as 2 frames.
    count -= count % static_cast<std::size_t>(channels_);
    if (static_cast<std::int64_t>(count) > MaxDecodedSamples) fail(name_, "the WAV file is too long to hold decoded");
    pcm_.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char* s = samples + i * width;
        std::int32_t v = 0;
        if (real) {
            float f;
            std::uint32_t u = le32(s);
            std::memcpy(&f, &u, 4);
            if (!(f == f)) f = 0;  // NaN
            // Clamped first so that loud samples cannot overflow 16 bits; 0.5 becomes 16383, the
            // fraction being cut off.
            v = static_cast<std::int32_t>(std::clamp(f, -1.0f, 1.0f) * 32767.0f);
        } else if (bits == 8) {
            // 8-bit WAV is unsigned with silence at 128, so 0 becomes -32768 and 255 becomes
            // 32512.
            v = (static_cast<int>(s[0]) - 128) << 8;
        } else if (bits == 16) {
            v = static_cast<std::int16_t>(le16(s));
        } else if (bits == 24) {
            // Keeps the upper two of the three bytes; the 32-bit case below likewise keeps the
            // upper half.
            v = static_cast<std::int16_t>(s[1] | s[2] << 8);
        } else {
            v = static_cast<std::int16_t>(le16(s + 2));
        }
        pcm_[i] = static_cast<std::int16_t>(v);
    }
    frames_ = static_cast<std::int64_t>(count) / channels_;
}

void AudioClip::readOgg(std::optional<LoadType> loadType) {
    VorbisDecoder decoder(name_, encoded_);
    channels_ = decoder.channels;
    frequency_ = decoder.rate;
    frames_ = decoder.frames;
    bool longClip = static_cast<double>(frames_) / frequency_ > StreamAfterSeconds;
    streamed_ = loadType ? *loadType == LoadType::Streaming : longClip;
    // The limit wins even over an explicit DecompressOnLoad. At 48000 Hz in stereo it is reached
    // after about 349 seconds.
    if (!streamed_ && frames_ * channels_ > MaxDecodedSamples) streamed_ = true;  // too long to hold decoded
    if (streamed_) {
        // Decode the first second now, so a clip that does not decode fails here rather than later.
        std::vector<std::int16_t> probe(static_cast<std::size_t>(frequency_) * channels_);
        decoder.read(probe.data(), static_cast<std::size_t>(frequency_));
        return;
    }
    // Decoded in pieces: the declared length comes from the last page and may be wrong.
    constexpr std::size_t Piece = 1 << 16;
    std::size_t got = 0, ch = static_cast<std::size_t>(channels_);
    for (;;) {
        // Makes room for one more piece past what has been decoded; the resize after the loop
        // trims the unused tail.
        pcm_.resize((got + Piece) * ch);
        std::size_t n = decoder.read(pcm_.data() + got * ch, Piece);
        got += n;
        if (n == 0) break;
        if (static_cast<std::int64_t>(got * ch) > MaxDecodedSamples) fail(name_, "the Ogg Vorbis stream is too long to hold decoded");
    }
    pcm_.resize(got * ch);
    pcm_.shrink_to_fit();
    frames_ = static_cast<std::int64_t>(got);
    // Released only after the last read, since the decoder above reads from this string.
    encoded_.clear();
    encoded_.shrink_to_fit();
}

std::unique_ptr<AudioStream> AudioClip::openStream() const {
    if (streamed_) return std::make_unique<OggStream>(shared_from_this(), encoded_);
    return std::make_unique<PcmStream>(shared_from_this());
}

}  // namespace tw
