#pragma once
// AudioSystem: the scene's sound, on OpenAL Soft. One per Engine, made on first use. It opens the
// output device (or, where there is none and in headless runs, OpenAL Soft's loopback device, which
// mixes only when asked: each frame mixes that frame's length of sound, so clips advance and end as
// they would be heard), keeps the AL sources and buffers, and after the components' Update hooks
// places every voice relative to the listener, sets its gain and refills streamed voices.
// Global controls: volume (the listener's gain) and pause (holds every playing voice).
// Threads: the main thread only; OpenAL Soft mixes on its own thread for a real device.
// Ownership: the system owns the voices (a source's playing clip and its one-shots) and the AL
// buffers of decoded clips, dropped once no clip holds them.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/engine/EngineService.h"
#include "platform/engine/Math.h"

namespace tw {

class AudioClip;
class AudioListener;
class AudioSource;
class AudioStream;
class Engine;
struct AudioDevice;

// One playing instance of a clip.
struct Voice {
    static constexpr int QueueLength = 4;
    static constexpr int ChunkFrames = 4096;
    unsigned source = 0;
    std::shared_ptr<AudioClip> clip;
    AudioSource* owner = nullptr;
    bool oneShot = false;
    float scale = 1;        // a one-shot's volume scale
    bool playing = false;   // started and not stopped or ended
    bool paused = false;    // by its source
    bool held = false;      // by the global pause
    // Streamed clips: the decoder and the queued buffers with their frame counts.
    std::unique_ptr<AudioStream> stream;
    unsigned buffers[QueueLength] = {};
    int bufferFrames[QueueLength] = {};
    std::int64_t consumed = 0;  // frames of the buffers already played
    std::int64_t decoded = 0;   // the stream's read position
    bool streamEnded = false;
};

class AudioSystem : public EngineService {
public:
    enum class Output { Device, Loopback };
    // Where systems made from now on send their sound (headless runs and tests choose Loopback).
    static void setOutput(Output output, int frequency = 48000);

    explicit AudioSystem(Engine& engine);
    ~AudioSystem() override;
    AudioSystem(const AudioSystem&) = delete;
    AudioSystem& operator=(const AudioSystem&) = delete;

    Output output() const;
    int frequency() const;
    float volume() const { return volume_; }
    void setVolume(float v);
    bool paused() const { return paused_; }
    void setPaused(bool paused);

    // Loopback only: mixes `frames` stereo frames now and returns them interleaved (left, right) as
    // floats. Throws AudioError on a device output.
    std::vector<float> render(std::size_t frames);
    // How many voices are playing now.
    std::size_t voiceCount() const;

    const char* serviceName() const override { return "Audio"; }
    void afterUpdate(double deltaTime, double unscaledDeltaTime) override;
    void beforeTeardown() override;

private:
    friend class AudioSource;
    friend class AudioListener;
    Voice* start(AudioSource& owner, std::shared_ptr<AudioClip> clip, bool oneShot, float scale, double at);
    void stop(Voice& v);
    void release(AudioSource& owner);
    // Stops one voice and frees its AL source and buffers now.
    void drop(Voice& v);
    void pause(Voice& v, bool paused);
    void seek(Voice& v, double seconds);
    double position(const Voice& v) const;
    bool audible(const Voice& v) const;
    void apply(Voice& v);
    void pump();
    void fill(Voice& v, int slot);
    unsigned bufferOf(const std::shared_ptr<AudioClip>& clip);
    void addListener(AudioListener& l);
    void removeListener(AudioListener& l);
    void mix(float* out, std::size_t frames);

    Engine& engine_;
    std::unique_ptr<AudioDevice> device_;
    std::vector<std::unique_ptr<Voice>> voices_;
    std::vector<AudioListener*> listeners_;
    struct CachedBuffer {
        std::weak_ptr<AudioClip> clip;
        unsigned buffer;
    };
    std::map<const AudioClip*, CachedBuffer> buffers_;
    std::vector<float> scratch_;
    double pending_ = 0;  // loopback: the frames owed to the clock, fractional
    float volume_ = 1;
    bool paused_ = false;
};

}  // namespace tw
