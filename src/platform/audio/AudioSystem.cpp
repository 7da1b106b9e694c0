// The OpenAL Soft device, the voices and their per-frame placement, gains and stream refills.
#include "platform/audio/AudioSystem.h"

#include <algorithm>
#include <cmath>

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include "platform/audio/AudioClip.h"
#include "platform/audio/AudioSource.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/SceneObject.h"

namespace tw {

namespace {
// Gives each sounding clip its own AL source, wrapped in a Voice that start() makes and voices_
// owns. Each frame afterUpdate() runs apply() on the playing voices to set gain, pitch and
// placement, then pump() to refill streams, mark ended voices and free finished one-shots and
// unused buffers. On a real device OpenAL mixes by itself; on the loopback device mix() pulls the
// samples, in step with the frame clock or for render(). Whole clips share one cached AL buffer,
// while streamed clips cycle four small ones through fill(). The preferences below are read once,
// when a system is constructed.
AudioSystem::Output preferredOutput = AudioSystem::Output::Device;
int preferredFrequency = 48000;
// A long hitch mixes at most this much sound in one frame.
constexpr double MaxFrameSeconds = 0.25;
}  // namespace

struct AudioDevice {
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    AudioSystem::Output output = AudioSystem::Output::Device;
    int frequency = 48000;
    LPALCRENDERSAMPLESSOFT renderSamples = nullptr;

    // The context must stop being current before it can be destroyed, and the device closes only
    // after its context is gone. Because this clears whichever context is current, an old
    // AudioDevice has to die before a new one opens.
    ~AudioDevice() {
        alcMakeContextCurrent(nullptr);
        if (context) alcDestroyContext(context);
        if (device) alcCloseDevice(device);
    }

    // Takes whole key/value pairs without a terminator, since the closing 0 is appended here. On
    // failure `context` may still be set, and the caller or the destructor must destroy it.
    bool openContext(const ALCint* extra, int extraCount) {
        std::vector<ALCint> attrs(extra, extra + extraCount);
        for (ALCint a : {ALC_MONO_SOURCES, 224, ALC_STEREO_SOURCES, 32, 0}) attrs.push_back(a);
        context = alcCreateContext(device, attrs.data());
        return context && alcMakeContextCurrent(context);
    }

    // Mixes into memory in interleaved float stereo, so buffers passed to renderSamples need two
    // floats per frame. A throw leaves what was already opened to the destructor.
    void openLoopback(int rate) {
        auto openLoop = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
        renderSamples = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
        if (!openLoop || !renderSamples) throw AudioError("audio: OpenAL Soft has no loopback device");
        device = openLoop(nullptr);
        if (!device) throw AudioError("audio: could not open the loopback device");
        const ALCint format[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                                 ALC_FREQUENCY, rate, ALC_HRTF_SOFT, ALC_FALSE, ALC_OUTPUT_LIMITER_SOFT, ALC_FALSE};
        if (!openContext(format, 10)) throw AudioError("audio: the loopback device refused 32-bit float stereo");
        output = AudioSystem::Output::Loopback;
        frequency = rate;
    }

    // A failure leaves both handles null, so the destructor has nothing to close and the caller
    // can fall back to loopback.
    bool openDefault() {
        device = alcOpenDevice(nullptr);
        if (!device) return false;
        if (!openContext(nullptr, 0)) {
            if (context) alcDestroyContext(context);
            context = nullptr;
            alcCloseDevice(device);
            device = nullptr;
            return false;
        }
        // The device chooses its own rate, so the real one is read back; 48000 stands in if none
        // is reported.
        ALCint rate = 0;
        alcGetIntegerv(device, ALC_FREQUENCY, 1, &rate);
        frequency = rate > 0 ? rate : 48000;
        output = AudioSystem::Output::Device;
        return true;
    }
};

// Stores the choice for systems made later; a running one keeps its output. The frequency matters
// only to loopback, including the fallback when no device opens.
void AudioSystem::setOutput(Output output, int frequency) {
    if (frequency < 8000 || frequency > 192000) throw AudioError("audio: an output rate must be 8000..192000");
    preferredOutput = output;
    preferredFrequency = frequency;
}

AudioSystem::AudioSystem(Engine& engine) : engine_(engine), device_(std::make_unique<AudioDevice>()) {
    if (preferredOutput == Output::Loopback || !device_->openDefault()) {
        if (preferredOutput == Output::Device) Log::info("audio: no output device, mixing silently");
        // The assignment destroys the failed device first. Were openLoopback() called before that,
        // the old destructor would clear the new current context.
        device_ = std::make_unique<AudioDevice>();
        device_->openLoopback(preferredFrequency);
    }
    alDistanceModel(AL_NONE);  // distance is the system's: see apply()
    alListenerf(AL_GAIN, volume_);
}

// Voices go before the cached buffers because AL refuses to delete a buffer still attached to a
// source. device_ is destroyed after this body, so the context is still there for these calls.
AudioSystem::~AudioSystem() {
    beforeTeardown();
    for (auto& [clip, cached] : buffers_) alDeleteBuffers(1, &cached.buffer);
}

AudioSystem::Output AudioSystem::output() const { return device_->output; }
int AudioSystem::frequency() const { return device_->frequency; }

void AudioSystem::setVolume(float v) {
    // NaN would pass through std::clamp unchanged, so a non-finite volume becomes silence.
    volume_ = std::clamp(std::isfinite(v) ? v : 0.0f, 0.0f, 1.0f);
    alListenerf(AL_GAIN, volume_);
}

void AudioSystem::setPaused(bool paused) {
    if (paused == paused_) return;
    paused_ = paused;
    for (auto& v : voices_) {
        if (!v->playing || v->paused) continue;
        if (!paused) {
            if (v->held) alSourcePlay(v->source);
            v->held = false;
            continue;
        }
        // Only what is sounding is held: a clip that has just ended (the device's thread may
        // finish one between frames) must not start over when the pause ends.
        ALint state = 0;
        alGetSourcei(v->source, AL_SOURCE_STATE, &state);
        if (state != AL_PLAYING && !(v->stream && !v->streamEnded)) continue;
        v->held = true;
        alSourcePause(v->source);
    }
}

// Paused and held voices count too, since audible() accepts AL_PAUSED.
std::size_t AudioSystem::voiceCount() const {
    return static_cast<std::size_t>(std::count_if(voices_.begin(), voices_.end(), [this](const auto& v) { return audible(*v); }));
}

// The cache is keyed by raw address, which a later clip may reuse, so the weak_ptr decides whether
// an entry still belongs to this clip. Voices hold their clip by shared_ptr, so an expired entry
// has no voice playing it and its buffer can be deleted.
unsigned AudioSystem::bufferOf(const std::shared_ptr<AudioClip>& clip) {
    auto it = buffers_.find(clip.get());
    if (it != buffers_.end() && !it->second.clip.expired()) return it->second.buffer;
    if (it != buffers_.end()) {  // a clip freed at the same address
        alDeleteBuffers(1, &it->second.buffer);
        buffers_.erase(it);
    }
    ALuint b = 0;
    alGenBuffers(1, &b);
    alBufferData(b, clip->channels() == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, clip->pcm().data(),
                 static_cast<ALsizei>(clip->pcm().size() * sizeof(std::int16_t)), clip->frequency());
    buffers_[clip.get()] = {clip, b};
    return b;
}

Voice* AudioSystem::start(AudioSource& owner, std::shared_ptr<AudioClip> clip, bool oneShot, float scale, double at) {
    auto v = std::make_unique<Voice>();
    // Clears any stale error, so the check below reports only alGenSources.
    alGetError();
    alGenSources(1, &v->source);
    if (alGetError() != AL_NO_ERROR) {
        Log::error("audio: no free voice for " + clip->name());
        return nullptr;
    }
    v->clip = std::move(clip);
    v->owner = &owner;
    v->oneShot = oneShot;
    v->scale = scale;
    alSourcei(v->source, AL_SOURCE_RELATIVE, AL_TRUE);
    if (v->clip->streamed()) {
        v->stream = v->clip->openStream();
        alGenBuffers(Voice::QueueLength, v->buffers);
        // The source has not played yet, so seek() only fills the queue and leaves starting to the
        // code below. AL_LOOPING stays off for streams: it would repeat the queued chunks, whereas
        // fill() wraps the decoder.
        seek(*v, at);
    } else {
        alSourcei(v->source, AL_BUFFER, static_cast<ALint>(bufferOf(v->clip)));
        alSourcei(v->source, AL_LOOPING, !oneShot && owner.loop() ? AL_TRUE : AL_FALSE);
        alSourcei(v->source, AL_SAMPLE_OFFSET, static_cast<ALint>(std::clamp<double>(at * v->clip->frequency(), 0, v->clip->samples())));
    }
    v->playing = true;
    // Gain and placement must be set before the first sample sounds.
    apply(*v);
    alSourcePlay(v->source);
    if (paused_) {
        v->held = true;
        alSourcePause(v->source);
    }
    voices_.push_back(std::move(v));
    // The Voice is held by unique_ptr, so this pointer survives growth of voices_. A one-shot's
    // pointer dies when pump() retires it; a main voice lasts until release(), drop() or teardown.
    return voices_.back().get();
}

void AudioSystem::seek(Voice& v, double seconds) {
    if (!v.stream) {
        alSourcei(v.source, AL_SAMPLE_OFFSET, static_cast<ALint>(std::clamp<double>(seconds * v.clip->frequency(), 0, v.clip->samples())));
        return;
    }
    ALint state = 0;
    // Read before the stop, which would overwrite it; the end of this method uses it to restore
    // playing or paused. The stop itself is needed because AL will not detach buffers from a
    // playing source.
    alGetSourcei(v.source, AL_SOURCE_STATE, &state);
    alSourceStop(v.source);
    alSourcei(v.source, AL_BUFFER, 0);  // unqueues every buffer
    std::int64_t frame = std::clamp<std::int64_t>(static_cast<std::int64_t>(seconds * v.clip->frequency()), 0, v.clip->samples());
    v.stream->seek(frame);
    v.consumed = v.decoded = frame;
    v.streamEnded = false;
    for (int i = 0; i < Voice::QueueLength; ++i) fill(v, i);
    if (state == AL_PLAYING) alSourcePlay(v.source);
    else if (state == AL_PAUSED) {
        alSourcePlay(v.source);
        alSourcePause(v.source);
    }
}

// Decodes one chunk into a slot that must not be queued at the time. A looping clip wraps inside
// the chunk: with 3000 frames, the slot gets all 3000 plus the first 1096, and `decoded` ends at
// 1096. Only a read of 0 means the end; short reads just continue. The last chunk may be partial,
// and an empty one is not queued.
void AudioSystem::fill(Voice& v, int slot) {
    v.bufferFrames[slot] = 0;
    if (v.streamEnded) return;
    const int ch = v.clip->channels();
    std::vector<std::int16_t> chunk(static_cast<std::size_t>(Voice::ChunkFrames * ch));
    std::size_t got = 0;
    bool loop = !v.oneShot && v.owner && v.owner->loop();
    while (got < static_cast<std::size_t>(Voice::ChunkFrames)) {
        std::size_t n = v.stream->read(chunk.data() + got * ch, Voice::ChunkFrames - got);
        got += n;
        v.decoded += static_cast<std::int64_t>(n);
        if (n > 0) continue;
        if (!loop || v.clip->samples() == 0) {
            v.streamEnded = true;
            break;
        }
        v.stream->seek(0);
        v.decoded = 0;
    }
    if (got == 0) return;
    alBufferData(v.buffers[slot], ch == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, chunk.data(),
                 static_cast<ALsizei>(got * ch * sizeof(std::int16_t)), v.clip->frequency());
    alSourceQueueBuffers(v.source, 1, &v.buffers[slot]);
    v.bufferFrames[slot] = static_cast<int>(got);
}

// The voice keeps its AL source until release() or drop(), or until pump() if it is a one-shot.
void AudioSystem::stop(Voice& v) {
    alSourceStop(v.source);
    v.playing = false;
    v.paused = v.held = false;
}

// Unpausing during a global pause only marks the voice held, so setPaused(false) starts it later.
void AudioSystem::pause(Voice& v, bool paused) {
    if (!v.playing || v.paused == paused) return;
    v.paused = paused;
    if (paused) alSourcePause(v.source);
    else if (!paused_) alSourcePlay(v.source);
    else v.held = true;
}

double AudioSystem::position(const Voice& v) const {
    ALint offset = 0;
    alGetSourcei(v.source, AL_SAMPLE_OFFSET, &offset);
    // AL counts the offset from the oldest buffer still queued, and `consumed` covers those
    // already unqueued. The modulo folds loops back: 12288 consumed plus 500, in a clip of 10000
    // frames, is frame 2788.
    std::int64_t frames = v.stream ? v.consumed + offset : offset;
    std::int64_t length = v.clip->samples();
    if (length > 0) frames %= length;
    return static_cast<double>(frames) / v.clip->frequency();
}

bool AudioSystem::audible(const Voice& v) const {
    if (!v.playing) return false;
    ALint state = 0;
    alGetSourcei(v.source, AL_SOURCE_STATE, &state);
    if (state == AL_PLAYING || state == AL_PAUSED) return true;
    // A stream that ran dry between refills is still playing until its decoder ends.
    return v.stream && !v.streamEnded;
}

namespace {
// Detaches the buffer before deleting anything, so a shared clip buffer or the stream's own
// buffers are no longer in use.
void freeVoice(Voice& v) {
    alSourceStop(v.source);
    alSourcei(v.source, AL_BUFFER, 0);
    alDeleteSources(1, &v.source);
    if (v.stream) alDeleteBuffers(Voice::QueueLength, v.buffers);
}
}  // namespace

void AudioSystem::release(AudioSource& owner) {
    std::erase_if(voices_, [&](const std::unique_ptr<Voice>& v) {
        if (v->owner != &owner) return false;
        freeVoice(*v);
        return true;
    });
    owner.voice_ = nullptr;
}

// Leaves the owner's voice_ untouched, so a caller dropping a main voice must clear it; `v` is
// dangling afterwards.
void AudioSystem::drop(Voice& v) {
    std::erase_if(voices_, [&](const std::unique_ptr<Voice>& p) {
        if (p.get() != &v) return false;
        freeVoice(*p);
        return true;
    });
}

void AudioSystem::addListener(AudioListener& l) {
    // Removing first prevents duplicates and moves a re-enabled listener to the back, where
    // apply() looks.
    removeListener(l);
    listeners_.push_back(&l);
}
void AudioSystem::removeListener(AudioListener& l) { std::erase(listeners_, &l); }

// Dereferences the owner, so a source must release() its voices before it dies.
void AudioSystem::apply(Voice& v) {
    const AudioSource& s = *v.owner;
    float gain = s.mute() ? 0.0f : s.volume() * v.scale;
    Vec3 placed{};
    float blend = s.spatialBlend();
    if (blend > 0 && !listeners_.empty()) {
        const SceneObject& ears = listeners_.back()->sceneObject();
        Vec3 rel = ears.rotation().inverse().rotate(s.sceneObject().position() - ears.position());
        float d = rel.magnitude();
        float lo = s.minDistance(), hi = std::max(s.maxDistance(), lo);
        float attenuation = lo / std::clamp(d, lo, hi);
        // With minDistance 1, a source 4 away has attenuation 0.25; at blend 0.5 the factor is 0.5
        // + 0.125 = 0.625.
        gain *= (1 - blend) + blend * attenuation;
        // OpenAL's axes: -z ahead; the scene's: +z ahead.
        Vec3 dir = rel.normalized() * blend;
        // The source is listener-relative and AL's distance model is off, so this vector only
        // steers panning. A smaller blend pulls it towards the listener's own position.
        placed = {dir.x, dir.y, -dir.z};
    }
    alSourcef(v.source, AL_GAIN, gain);
    alSourcef(v.source, AL_PITCH, s.pitch());
    alSource3f(v.source, AL_POSITION, placed.x, placed.y, placed.z);
    // Streams read the loop flag in fill() instead, so a change there reaches only chunks not yet
    // decoded.
    if (!v.stream && !v.oneShot) alSourcei(v.source, AL_LOOPING, s.loop() ? AL_TRUE : AL_FALSE);
}

void AudioSystem::pump() {
    for (auto& v : voices_) {
        if (!v->playing) continue;
        if (v->stream) {
            ALint processed = 0;
            alGetSourcei(v->source, AL_BUFFERS_PROCESSED, &processed);
            // The count is taken once because a stopped source reports refilled buffers as
            // processed too; asking again each turn might never reach 0.
            while (processed-- > 0) {
                ALuint b = 0;
                alSourceUnqueueBuffers(v->source, 1, &b);
                for (int i = 0; i < Voice::QueueLength; ++i)
                    if (v->buffers[i] == b) {
                        v->consumed += v->bufferFrames[i];
                        fill(*v, i);
                    }
            }
            ALint state = 0, queued = 0;
            alGetSourcei(v->source, AL_SOURCE_STATE, &state);
            alGetSourcei(v->source, AL_BUFFERS_QUEUED, &queued);
            if (state == AL_STOPPED && queued > 0 && !v->paused && !v->held) alSourcePlay(v->source);  // ran dry: go on
            if (state == AL_STOPPED && queued == 0 && v->streamEnded) v->playing = false;
        } else if (!audible(*v)) {
            v->playing = false;
        }
    }
    // Ended one-shots give their AL source back.
    std::erase_if(voices_, [](const std::unique_ptr<Voice>& v) {
        if (!v->oneShot || v->playing) return false;
        freeVoice(*v);
        return true;
    });
    // Runs after the one-shots are erased, so a clip whose last holder was a one-shot loses its
    // buffer in this same pass.
    for (auto it = buffers_.begin(); it != buffers_.end();) {
        if (!it->second.clip.expired()) {
            ++it;
            continue;
        }
        alDeleteBuffers(1, &it->second.buffer);
        it = buffers_.erase(it);
    }
}

void AudioSystem::mix(float* out, std::size_t frames) {
    // Small pieces, so streamed voices are refilled between them as a device's thread would be fed.
    constexpr std::size_t Piece = 1024;
    for (std::size_t done = 0; done < frames;) {
        std::size_t n = std::min(Piece, frames - done);
        pump();
        device_->renderSamples(device_->device, out + done * 2, static_cast<ALCsizei>(n));
        done += n;
    }
}

std::vector<float> AudioSystem::render(std::size_t frames) {
    if (device_->output != Output::Loopback) throw AudioError("audio: only the loopback output renders on request");
    // Scene changes since the last frame update would otherwise not be heard in this render.
    for (auto& v : voices_) apply(*v);
    std::vector<float> out(frames * 2);
    mix(out.data(), frames);
    pump();
    return out;
}

void AudioSystem::afterUpdate(double, double unscaledDeltaTime) {
    for (auto& v : voices_)
        if (v->playing) apply(*v);
    if (device_->output == Output::Loopback) {
        // Unscaled time keeps sound independent of the time scale. The fraction carries over:
        // 801.6 frames owed mixes 801 and leaves 0.6 for the next frame. At 48000 Hz the cap is
        // 12000 frames.
        pending_ += std::min(std::max(unscaledDeltaTime, 0.0), MaxFrameSeconds) * device_->frequency;
        auto frames = static_cast<std::size_t>(pending_);
        pending_ -= static_cast<double>(frames);
        scratch_.resize(frames * 2);
        if (frames > 0) mix(scratch_.data(), frames);
    }
    pump();
}

void AudioSystem::beforeTeardown() {
    for (auto& v : voices_) {
        freeVoice(*v);
        // Sources can outlive the voices, so their pointers are cleared before voices_ is emptied.
        // A second call finds both lists empty and does nothing.
        if (v->owner && v->owner->voice_ == v.get()) v->owner->voice_ = nullptr;
    }
    voices_.clear();
    listeners_.clear();
}

}  // namespace tw
