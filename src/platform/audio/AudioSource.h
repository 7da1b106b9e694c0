#pragma once
// The audio components of a scene object. An AudioSource plays a clip (Play, Pause, Stop, looping,
// volume, pitch, mute) and fires one-shots that mix over whatever else plays; with a spatial blend
// above 0 it is placed relative to the scene's AudioListener and grows quieter with distance
// (minDistance / distance, clamped to [minDistance, maxDistance]). An AudioListener is the ears: the
// last one enabled is the one heard through. Both reach the engine's AudioSystem, which owns the
// voices (the mixer's playing instances); a source's voices stop when it is disabled or destroyed.
#include <memory>

#include "platform/engine/SceneComponent.h"

namespace tw {

class AudioClip;
class AudioSystem;
struct Voice;

class AudioSource : public SceneComponent {
public:
    ~AudioSource() override;

    std::shared_ptr<AudioClip> clip() const { return clip_; }
    void setClip(std::shared_ptr<AudioClip> clip);
    float volume() const { return volume_; }
    void setVolume(float v);
    // Playback speed and pitch together; kept within [0.01, 4].
    float pitch() const { return pitch_; }
    void setPitch(float v);
    bool loop() const { return loop_; }
    void setLoop(bool v);
    bool mute() const { return mute_; }
    void setMute(bool v) { mute_ = v; refresh(); }
    bool playOnAwake() const { return playOnAwake_; }
    void setPlayOnAwake(bool v) { playOnAwake_ = v; }
    // 0: heard as it is (2D); 1: placed and attenuated from the listener (3D); between, a blend.
    float spatialBlend() const { return spatialBlend_; }
    void setSpatialBlend(float v);
    float minDistance() const { return minDistance_; }
    void setMinDistance(float v);
    float maxDistance() const { return maxDistance_; }
    void setMaxDistance(float v);

    // Plays the clip from its start (from `time`'s position when it was set while stopped).
    void Play();
    void Stop();
    void Pause();
    void UnPause();
    // Plays `clip` once over the source's other sounds at volume × volumeScale; Stop ends these too.
    void PlayOneShot(std::shared_ptr<AudioClip> clip, float volumeScale);
    // Playing and not paused (a global pause leaves it playing).
    bool isPlaying() const;
    // The play position of the clip in seconds.
    double time() const;
    void setTime(double seconds);

    void OnEnable() override;
    void OnDisable() override;

private:
    friend class AudioSystem;
    void refresh();
    // Stops the main voice and gives it back to the system.
    void handBack();

    std::shared_ptr<AudioClip> clip_;
    float volume_ = 1, pitch_ = 1, spatialBlend_ = 0, minDistance_ = 1, maxDistance_ = 500;
    bool loop_ = false, mute_ = false, playOnAwake_ = true, awoken_ = false;
    double startTime_ = 0;
    Voice* voice_ = nullptr;  // the main voice, owned by the system
    AudioSystem* system_ = nullptr;
};

class AudioListener : public SceneComponent {
public:
    ~AudioListener() override;
    void OnEnable() override;
    void OnDisable() override;

private:
    AudioSystem* system_ = nullptr;
};

}  // namespace tw
