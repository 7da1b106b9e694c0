#pragma once
// Animation: a component that plays named clips on its object and the objects below it. Its clips
// are the default `clip` and those of `clips` (each under its own name) and those added by AddClip.
// Play(name) plays one alone from its start; CrossFade(name, seconds) fades it in while the others
// fade out; Stop ends them all. A clip plays under its state's wrap mode (the component's when set,
// else the clip's): Once stops at the end (showing its last frame), Loop repeats, PingPong goes forth
// and back, ClampForever holds the last frame while playing on. With playAutomatically the default
// clip plays when the component is enabled; disabling it (or deactivating its object) stops its clips.
// The engine's AnimationSystem samples it after the frame's updates while it is enabled on an active object.
#include <memory>
#include <string>
#include <vector>

#include "platform/animation/AnimationPlayer.h"
#include "platform/engine/SceneComponent.h"

namespace tw {

class AnimationSystem;

class Animation : public SceneComponent {
public:
    Animation();
    ~Animation() override;

    std::shared_ptr<AnimationClip> clip() const { return clip_; }
    void setClip(std::shared_ptr<AnimationClip> clip);
    std::vector<std::shared_ptr<AnimationClip>> clips() const;
    // Adds each clip under its own name (a scene file's list).
    void setClips(const std::vector<std::shared_ptr<AnimationClip>>& clips);
    bool playAutomatically() const { return playAutomatically_; }
    void setPlayAutomatically(bool v) { playAutomatically_ = v; }
    // Applied to every state (Default leaves each to its clip's).
    WrapMode wrapMode() const { return wrapMode_; }
    void setWrapMode(WrapMode m);

    void AddClip(std::shared_ptr<AnimationClip> clip, const std::string& name);
    void RemoveClip(const std::string& name);
    std::shared_ptr<AnimationClip> GetClip(const std::string& name) const;
    std::shared_ptr<AnimationState> GetState(const std::string& name) const;
    int GetClipCount() const { return static_cast<int>(player_.states().size()); }
    // Plays the clip of that name (empty: the default clip) alone from its start. False when there is none.
    bool Play(const std::string& name);
    void CrossFade(const std::string& name, float fadeLength);
    // Stops every clip (or the named one) and rewinds it.
    void Stop(const std::string& name);
    bool IsPlaying(const std::string& name) const;
    bool isPlaying() const { return player_.anyPlaying(); }
    // Writes every playing clip's curves at their present times (after moving a state's time).
    void Sample() { player_.sample(); }

    ClipPlayer& player() { return player_; }

    void OnEnable() override;
    void OnDisable() override;

private:
    std::shared_ptr<AnimationState> require(const std::string& name) const;
    ClipPlayer player_;
    std::shared_ptr<AnimationClip> clip_;
    bool playAutomatically_ = true;
    WrapMode wrapMode_ = WrapMode::Default;
    AnimationSystem* system_ = nullptr;
};

}  // namespace tw
