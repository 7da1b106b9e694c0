#pragma once
// AudioClip: a sound the mixer plays, read from WAV (PCM 8, 16, 24 or 32 bit, or 32-bit float; one or
// two channels) or Ogg Vorbis bytes. A short clip is decoded up front into 16-bit samples; a long Ogg
// clip (music) is streamed: it keeps its encoded bytes and each playing source decodes its own
// AudioStream a piece at a time. Bad input (not WAV or Ogg, a truncated or inconsistent header, an
// unsupported format, a stream that does not decode) throws AudioError naming the clip.
// Ownership: a clip is immutable once made and shared (shared_ptr) by scripts and the sources that
// play it; a stream holds its clip alive.
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tw {

struct AudioError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class AudioClip;

// Sequential decoding of one clip: read() fills interleaved 16-bit frames and returns how many it
// wrote (0 at the end); rewind() goes back to `frame`.
class AudioStream {
public:
    virtual ~AudioStream() = default;
    virtual std::size_t read(std::int16_t* out, std::size_t frames) = 0;
    virtual void seek(std::int64_t frame) = 0;
};

class AudioClip : public std::enable_shared_from_this<AudioClip> {
public:
    enum class LoadType { DecompressOnLoad, Streaming };
    // Ogg clips longer than this are streamed unless a load type says otherwise.
    static constexpr double StreamAfterSeconds = 10.0;
    // The most samples (frames times channels) a clip may decode up front: 64 MiB of 16-bit samples.
    static constexpr std::int64_t MaxDecodedSamples = 32ll * 1024 * 1024;

    // Reads a clip from its file bytes. `loadType` forces decoding or streaming (a WAV is always
    // decoded: its samples are already plain). Throws AudioError.
    static std::shared_ptr<AudioClip> fromBytes(std::string name, std::string bytes,
                                                std::optional<LoadType> loadType = std::nullopt);
    // Reads the file at `path`; a missing file throws AudioError "AudioClip 'PATH': could not read file".
    static std::shared_ptr<AudioClip> fromFile(const std::string& path, std::optional<LoadType> loadType = std::nullopt);
    // A clip made of samples (interleaved, `channels` 1 or 2), as tests and tools build them.
    static std::shared_ptr<AudioClip> fromSamples(std::string name, std::vector<std::int16_t> samples, int channels,
                                                  int frequency);

    const std::string& name() const { return name_; }
    int channels() const { return channels_; }
    int frequency() const { return frequency_; }
    // Length in frames (samples per channel).
    std::int64_t samples() const { return frames_; }
    double length() const { return frequency_ > 0 ? static_cast<double>(frames_) / frequency_ : 0.0; }
    LoadType loadType() const { return streamed_ ? LoadType::Streaming : LoadType::DecompressOnLoad; }
    bool streamed() const { return streamed_; }
    // The decoded samples, interleaved; empty for a streamed clip.
    const std::vector<std::int16_t>& pcm() const { return pcm_; }
    // A new decoder over the clip from its start (for decoded clips too, reading pcm()).
    std::unique_ptr<AudioStream> openStream() const;

private:
    AudioClip() = default;
    void readWav(const std::string& bytes);
    void readOgg(std::optional<LoadType> loadType);

    std::string name_;
    int channels_ = 0;
    int frequency_ = 0;
    std::int64_t frames_ = 0;
    bool streamed_ = false;
    std::vector<std::int16_t> pcm_;
    std::string encoded_;  // streamed clips only
};

}  // namespace tw
