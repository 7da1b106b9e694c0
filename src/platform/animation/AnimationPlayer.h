#pragma once
// The playing of clips on an object, shared by the Animation and Animator components. An
// AnimationState is one clip as its player plays it: play time, speed, wrap mode, weight and whether
// it plays. A ClipPlayer holds the states of one component, advances them by the frame's game time
// (fades included), samples every playing state's curves, blends them by weight and writes each
// animated property once, then reports the events the frame crossed.
// Blending: where the weights of the states driving a channel add up to 1 or more, the channel is
// their weighted mean; below 1 (a fade from a clip that does not drive it), the rest of the weight
// keeps the channel's current value.
// Ownership: the player's component owns it; states are shared with the scripts that ask for them
// (a state dropped from its player stops being played but stays readable).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/animation/AnimationClip.h"

namespace tw {

class CanvasGroup;
class Engine;
class Graphic;
class SceneComponent;
class SceneObject;
struct Vec3;
template <class T>
class TrackedTransform;

class AnimationState {
public:
    AnimationState(std::string name, std::shared_ptr<AnimationClip> clip);

    const std::string& name() const { return name_; }
    const std::shared_ptr<AnimationClip>& clip() const { return clip_; }
    float length() const { return clip_->length(); }
    // Seconds of play since the start (past the end for looping states).
    double time() const { return time_; }
    // Moving the play time meets no events on the way.
    void setTime(double t);
    // Play time in lengths of the clip: 0.5 halfway through the first pass, 2.25 a quarter into the third.
    double normalizedTime() const { return length() > 0 ? time_ / length() : 0; }
    void setNormalizedTime(double n) { setTime(n * length()); }
    float speed() const { return speed_; }
    void setSpeed(float s);
    // The state's own mode (Default: the clip's).
    WrapMode wrapMode() const { return wrapMode_; }
    void setWrapMode(WrapMode m) { wrapMode_ = m; }
    WrapMode effectiveWrapMode() const { return wrapMode_ == WrapMode::Default ? clip_->wrapMode() : wrapMode_; }
    float weight() const { return weight_; }
    void setWeight(float w);
    bool enabled() const { return enabled_; }
    void setEnabled(bool e);
    // The clip time shown now.
    float clipTime() const { return wrapTime(time_, clip_->length(), effectiveWrapMode()); }

private:
    friend class ClipPlayer;
    std::string name_;
    std::shared_ptr<AnimationClip> clip_;
    double time_ = 0;
    float speed_ = 1;
    WrapMode wrapMode_ = WrapMode::Default;
    float weight_ = 1;
    bool enabled_ = false;
    bool fresh_ = true;       // no frame has advanced it since it started: events at its start time count
    float fadeTarget_ = -1;   // < 0: no fade
    float fadeRate_ = 0;      // weight per second
    bool stopAfterFade_ = false;
    bool holdEnd_ = false;    // Once: ended this frame, shows its end, then stops
    // Per curve: the accumulator slot it writes to (-1: its object is missing) and the segment hint.
    struct Track {
        int slot = -1;
        int hint = 0;
        SceneObject* object = nullptr;  // the slot's object
        // A curve driving a whole position or scale: the property, written straight when the state
        // plays alone.
        TrackedTransform<Vec3>* vector = nullptr;
    };
    std::vector<Track> tracks_;
};

class ClipPlayer {
public:
    // `owner` animates its own object and the objects below it.
    explicit ClipPlayer(SceneComponent& owner) : owner_(owner) {}

    std::vector<std::shared_ptr<AnimationState>>& states() { return states_; }
    const std::vector<std::shared_ptr<AnimationState>>& states() const { return states_; }
    std::shared_ptr<AnimationState> find(const std::string& name) const;
    void add(std::shared_ptr<AnimationState> state);
    void remove(const std::string& name);

    // Plays `state` alone from its start; the others stop.
    void play(AnimationState& state);
    // Fades `state` in (from its start, unless it plays already) and the others out over `seconds`.
    void crossFade(AnimationState& state, float seconds);
    void stopAll();
    bool anyPlaying() const;

    // One frame: advances the playing states by `dt` seconds of game time, samples and writes their
    // curves, and appends the events crossed to `events`.
    void step(double dt, std::vector<const AnimationEvent*>& events);
    // Runs first in each step with the frame's time (the Animator's transitions).
    void (*beforeStep)(SceneComponent& owner, double dt) = nullptr;
    // Multiplies the frame's time for every state.
    float speed = 1;
    // Writes the playing states' curves at their present times, advancing nothing.
    void sample();
    // The scene changed shape: find the animated objects again before the next sample.
    void rebind() { boundVersion_ = ~std::uint64_t{0}; }

private:
    struct Slot {
        SceneObject* object = nullptr;
        const AnimationCurve* curve = nullptr;  // the first curve writing it: its property and field
        void* field = nullptr;                  // Field: the component, as its field's declaring type
        Graphic* graphic = nullptr;
        CanvasGroup* group = nullptr;
        float value[4] = {};
        float weight[4] = {};
    };
    void bind();
    // Every state's advance, events and fades, then the sampling: step's general case.
    void stepStates(double dt, std::vector<const AnimationEvent*>& events);
    int slotFor(SceneObject& object, const AnimationCurve& curve);
    void write(Slot& slot);
    // Samples and writes the states playing: `playing` of them, `only` the last one found.
    void sampleStates(int playing, AnimationState* only);
    // Writes `state`, playing alone at full weight, at clip time `t`.
    void sampleAlone(AnimationState& state, float t);

    // Whether the scene changed shape since the slots were found (checked each frame): the owner's
    // engine's structure version, kept from the last bind.
    bool stale() const { return !structure_ || boundVersion_ != *structure_; }
    SceneComponent& owner_;
    const std::uint64_t* structure_ = nullptr;
    std::vector<std::shared_ptr<AnimationState>> states_;
    std::vector<Slot> slots_;
    std::uint64_t boundVersion_ = ~std::uint64_t{0};
};

}  // namespace tw
