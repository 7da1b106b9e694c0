#pragma once
// AnimationClip: keyframed curves over a length of time, read from a JSON file (docs/animation.md
// gives the format). A curve drives one property of the animated object or of an object below it
// (found by a "/"-separated path of names): the local position, rotation (Euler degrees) or scale,
// the colour of its UI graphic, its alpha (a CanvasGroup's, else the graphic's), its active flag, or
// any authored number or boolean field of one of its components. Each curve holds one to four
// channels (x, y, z of a vector; r, g, b, a of a colour) that share their key times, and interpolates
// them linearly, as cubic Hermite splines through each key's in and out tangents, or as steps.
// Events name a function that the object's components are called with at a time of the clip.
// A clip is immutable once read and shared (shared_ptr) by every Animation and Animator playing it.
#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tw {

struct AuthoredField;
struct TypeInfo;

// A clip file that cannot be read or does not describe a clip; the message names the clip.
struct AnimationError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// How play time maps into a clip past its end. Default: the clip's own mode (for a clip: Once).
enum class WrapMode { Default = 0, Once = 1, Loop = 2, PingPong = 4, ClampForever = 8 };

enum class Interpolation { Linear, Cubic, Constant };

// What a curve drives.
enum class AnimatedProperty { Position, Rotation, Scale, Color, Alpha, Active, Field };

struct Keyframe {
    float time = 0;
    std::array<float, 4> value{};
    std::array<float, 4> inTangent{};   // slope arriving at the key, per second
    std::array<float, 4> outTangent{};  // slope leaving the key, per second
};

struct AnimationCurve {
    std::string path;  // the animated object below the animating one; empty: that object
    AnimatedProperty property = AnimatedProperty::Position;
    // Field curves: the component type and its authored field (declared on `fieldOwner`).
    const TypeInfo* component = nullptr;
    const TypeInfo* fieldOwner = nullptr;
    const AuthoredField* field = nullptr;
    enum class FieldForm { Number, WholeNumber, Boolean } fieldForm = FieldForm::Number;
    std::string propertyName;  // as written in the file, for messages
    // Which of the property's channels the curve drives (bit i: channel i) and in which key slot:
    // "position.y" drives channel 1 from slot 0; "position" channels 0..2 from slots 0..2.
    unsigned mask = 0;
    std::array<int, 4> slotOfChannel{-1, -1, -1, -1};
    int channels = 1;  // slots used in each key
    Interpolation interpolation = Interpolation::Linear;
    std::vector<Keyframe> keys;  // strictly increasing times

    // The value of slot `slot` at `time` (clamped to the first and last keys). `hint` is the segment
    // the previous call found; it speeds up sampling that moves a little each frame.
    float evaluate(int slot, float time, int& hint) const;
    // The first N slots at once (inline: the frame's sampling calls it for every curve; a whole
    // position or scale asks for three, the blending passes for all four).
    template <std::size_t N = 4>
    [[gnu::always_inline]] void evaluateAll(float time, int& hint, std::array<float, N>& out) const {
        static_assert(N >= 1 && N <= 4);
        // Most frames fall in the segment the last one found: that test first, the ends after it.
        std::size_t i = static_cast<std::size_t>(hint);
        if (!(i + 1 < keys.size() && keys[i].time <= time && time < keys[i + 1].time)) {
            if (const Keyframe* end = heldEnd(time, hint)) return copySlots(*end, out);
            i = static_cast<std::size_t>(hint);
        }
        const Keyframe& a = keys[i];
        const Keyframe& b = keys[i + 1];
        const float s = (time - a.time) / (b.time - a.time);
        if (interpolation == Interpolation::Linear) {
            // Spelled out per slot (a loop here stays a loop, and costs more than the sums).
            [&]<std::size_t... c>(std::index_sequence<c...>) {
                ((out[c] = a.value[c] + (b.value[c] - a.value[c]) * s), ...);
            }(std::make_index_sequence<N>{});
            return;
        }
        if constexpr (N == 4) {
            interpolate(a, b, s, out);
        } else {
            std::array<float, 4> all;
            interpolate(a, b, s, all);
            for (std::size_t c = 0; c < N; ++c) out[c] = all[c];
        }
    }
    // The cubic and constant forms between keys a and b, `s` of the way (0..1).
    void interpolate(const Keyframe& a, const Keyframe& b, float s, std::array<float, 4>& out) const;
    // The index of the key that starts the segment holding `time` (between the first and last keys).
    std::size_t segment(float time, int& hint) const;
    // The key whose value `time` holds at or past either end (the only key of a one-key curve);
    // nullptr within the keys, with `hint` set to the segment holding `time`.
    const Keyframe* heldEnd(float time, int& hint) const;

private:
    template <std::size_t N>
    static void copySlots(const Keyframe& k, std::array<float, N>& out) {
        for (std::size_t c = 0; c < N; ++c) out[c] = k.value[c];
    }
};

struct AnimationEvent {
    float time = 0;
    std::string function;
    // The one argument the function is called with, if the event carries one.
    enum class Argument { None, String, Float, Int } argument = Argument::None;
    std::string stringParameter;
    double numberParameter = 0;
};

class AnimationClip {
public:
    // Throws AnimationError naming the file (and the place inside it) for unreadable files and for
    // content that is not a valid clip: missing keys, unknown properties, unordered key times...
    static std::shared_ptr<AnimationClip> fromFile(const std::string& path);
    // `name` is the clip's name unless the JSON gives one; errors name `name` (for files, the path).
    static std::shared_ptr<AnimationClip> fromJson(const std::string& name, const std::string& text);
    static std::shared_ptr<AnimationClip> fromValue(const std::string& name, const nlohmann::json& value);

    const std::string& name() const { return name_; }
    float length() const { return length_; }
    WrapMode wrapMode() const { return wrapMode_; }
    const std::vector<AnimationCurve>& curves() const { return curves_; }
    const std::vector<AnimationEvent>& events() const { return events_; }  // ordered by time

private:
    std::string name_;
    float length_ = 0;
    WrapMode wrapMode_ = WrapMode::Once;
    std::vector<AnimationCurve> curves_;
    std::vector<AnimationEvent> events_;
};

// The clip time that play time `t` (seconds from the start of play) shows under `mode`, for a clip
// `length` long. Once and ClampForever hold the ends; Loop repeats; PingPong runs forth and back.
inline float wrapTime(double t, float length, WrapMode mode) {
    // In double: a clip looping for hours keeps its frames exact.
    if (length <= 0) return 0;
    const double l = length;
    if (mode == WrapMode::Loop) {
        double r = t - std::floor(t / l) * l;
        return r >= l || r < 0 ? 0.0f : static_cast<float>(r);  // rounding at a pass's very end
    }
    if (mode == WrapMode::PingPong) {
        const double period = 2 * l;
        double r = t - std::floor(t / period) * period;
        if (r >= period || r < 0) r = 0;
        return static_cast<float>(r > l ? period - r : r);
    }
    return t < 0 ? 0.0f : t > l ? length : static_cast<float>(t);
}

// Calls `fire` for every event of `clip` that play time crosses going from `from` to `to` (from <
// to), in order. An event at clip time e is met once per pass over it: at e of each loop, at e going
// forth and at length - e going back in ping-pong (once at the turning points), once in Once and
// ClampForever. `includeFrom` counts an event met exactly at `from` (the first frame of play).
template <class Fire>
void eventsCrossed(const AnimationClip& clip, WrapMode mode, double from, double to, bool includeFrom, Fire&& fire);

}  // namespace tw

#include "platform/animation/AnimationEvents.inl"
