// AudioSource and AudioListener: settings, and play control through the engine's AudioSystem.
#include "platform/audio/AudioSource.h"

#include <algorithm>
#include <cmath>

#include "platform/audio/AudioClip.h"
#include "platform/audio/AudioSystem.h"
#include "platform/engine/Engine.h"

namespace tw {
namespace {
// Keeps a source's settings within range and turns its play calls into voices of the audio system.
// A source has at most one clip voice, voice_, plus one-shot voices tied to it only by their
// owner. The system is looked up on first need, so settings made earlier are merely stored; later
// changes are applied to the running voices.
float finiteOr(float v, float fallback) { return std::isfinite(v) ? v : fallback; }
}  // namespace

AudioSource::~AudioSource() {
    if (system_) system_->release(*this);
}

void AudioSource::setClip(std::shared_ptr<AudioClip> clip) {
    // Setting the same clip again leaves it playing. A different one ends the clip's voice and
    // forgets the start time, which was meant for the old clip.
    if (clip == clip_) return;
    handBack();
    clip_ = std::move(clip);
    startTime_ = 0;
}

// Non-finite input is replaced before clamping, because NaN would pass through clamp unchanged.
void AudioSource::setVolume(float v) { volume_ = std::clamp(finiteOr(v, 0), 0.0f, 1.0f); refresh(); }
void AudioSource::setPitch(float v) { pitch_ = std::clamp(finiteOr(v, 1), 0.01f, 4.0f); refresh(); }
void AudioSource::setLoop(bool v) { loop_ = v; refresh(); }
void AudioSource::setSpatialBlend(float v) { spatialBlend_ = std::clamp(finiteOr(v, 0), 0.0f, 1.0f); refresh(); }
void AudioSource::setMinDistance(float v) { minDistance_ = std::max(finiteOr(v, 1), 0.01f); refresh(); }
void AudioSource::setMaxDistance(float v) { maxDistance_ = std::max(finiteOr(v, 500), 0.01f); refresh(); }

// Covers one-shots as well as the clip, since it matches voices by owner.
void AudioSource::refresh() {
    if (!system_) return;
    for (auto& v : system_->voices_)
        if (v->owner == this) system_->apply(*v);
}

void AudioSource::Play() {
    if (!clip_) return;
    if (!system_) system_ = &engine().service<AudioSystem>();
    // The start time is used once: after setTime(5) while stopped, this Play begins at 5 and the
    // next at 0.
    double at = startTime_;
    startTime_ = 0;
    handBack();  // the clip starts over; the source's one-shots play on
    voice_ = system_->start(*this, clip_, false, 1, at);
}

void AudioSource::handBack() {
    if (!voice_) return;
    system_->drop(*voice_);
    voice_ = nullptr;
}

void AudioSource::Stop() {
    if (!system_) return;
    system_->release(*this);
    startTime_ = 0;
}

void AudioSource::Pause() {
    if (voice_) system_->pause(*voice_, true);
}

void AudioSource::UnPause() {
    if (voice_) system_->pause(*voice_, false);
}

void AudioSource::PlayOneShot(std::shared_ptr<AudioClip> clip, float volumeScale) {
    if (!clip) return;
    if (!system_) system_ = &engine().service<AudioSystem>();
    // The voice is not kept in voice_, so Pause, time and isPlaying do not concern one-shots.
    system_->start(*this, std::move(clip), true, std::clamp(finiteOr(volumeScale, 1), 0.0f, 1.0f), 0);
}

bool AudioSource::isPlaying() const { return voice_ && !voice_->paused && system_->audible(*voice_); }

double AudioSource::time() const {
    if (voice_ && voice_->playing) return system_->position(*voice_);
    return startTime_;
}

void AudioSource::setTime(double seconds) {
    double length = clip_ ? clip_->length() : 0;
    // In a 3-second clip, 7 becomes 3; without a clip the only position is 0.
    seconds = std::clamp(std::isfinite(seconds) ? seconds : 0.0, 0.0, length);
    if (voice_ && voice_->playing) system_->seek(*voice_, seconds);
    else startTime_ = seconds;
}

void AudioSource::OnEnable() {
    if (!system_) system_ = &engine().service<AudioSystem>();
    // awoken_ is not reset on disabling, so enabling the source again does not replay the clip.
    if (!awoken_) {
        awoken_ = true;
        if (playOnAwake_) Play();
    }
}

void AudioSource::OnDisable() {
    if (system_) system_->release(*this);
}

AudioListener::~AudioListener() {
    if (system_) system_->removeListener(*this);
}

void AudioListener::OnEnable() {
    system_ = &engine().service<AudioSystem>();
    system_->addListener(*this);
}

void AudioListener::OnDisable() {
    if (system_) system_->removeListener(*this);
}

}  // namespace tw
