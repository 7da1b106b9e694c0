#pragma once
// The pooled record behind each Tween handle, and the value types a tween can carry. Internal to the
// tweening library: TweenManager owns every record (in chunks that never move), hands out handles
// by index and generation, and reuses records once their tweens have ended.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/engine/EngineObject.h"
#include "platform/engine/Math.h"
#include "platform/tweening/Tween.h"
#include "platform/engine/Math.h"

namespace tw {

enum class TweenKind : std::uint8_t { Float, Vec2, Vec3, Quat, Color, ShakePosition, ShakeRotation, Sequence };
enum class TweenState : std::uint8_t { Free, Live, Dead };

// How each value type travels through a record: as up to four floats.
template <class T>
struct TweenValueTraits;
template <>
struct TweenValueTraits<float> {
    static constexpr TweenKind kind = TweenKind::Float;
    static void pack(float v, float* out) { out[0] = v; }
    static float unpack(const float* in) { return in[0]; }
};
template <>
struct TweenValueTraits<Vec2> {
    static constexpr TweenKind kind = TweenKind::Vec2;
    static void pack(Vec2 v, float* out) { out[0] = v.x, out[1] = v.y; }
    static Vec2 unpack(const float* in) { return {in[0], in[1]}; }
};
template <>
struct TweenValueTraits<Vec3> {
    static constexpr TweenKind kind = TweenKind::Vec3;
    static void pack(Vec3 v, float* out) { out[0] = v.x, out[1] = v.y, out[2] = v.z; }
    static Vec3 unpack(const float* in) { return {in[0], in[1], in[2]}; }
};
template <>
struct TweenValueTraits<Quat> {
    static constexpr TweenKind kind = TweenKind::Quat;
    static void pack(Quat v, float* out) { out[0] = v.x, out[1] = v.y, out[2] = v.z, out[3] = v.w; }
    static Quat unpack(const float* in) { return {in[0], in[1], in[2], in[3]}; }
};
template <>
struct TweenValueTraits<Color> {
    static constexpr TweenKind kind = TweenKind::Color;
    static void pack(Color v, float* out) { out[0] = v.r, out[1] = v.g, out[2] = v.b, out[3] = v.a; }
    static Color unpack(const float* in) { return {in[0], in[1], in[2], in[3]}; }
};

// Setters and getters keep captures of up to three pointers (a Ref<> included) inline.
using TweenSetter = SmallFunction<void(const float*), 24>;
using TweenGetter = SmallFunction<void(float*), 24>;

inline constexpr std::uint32_t NoTween = 0xffffffffu;
inline constexpr std::uint8_t RunningUpdate = 1;
inline constexpr std::uint8_t RunningComplete = 2;
inline constexpr std::uint8_t RunningSetter = 4;

// One entry of a sequence's timeline: a tween (index and generation), a callback, or an interval.
struct TweenLeg {
    std::uint32_t index = NoTween;
    std::uint32_t generation = 0;
    double start = 0;
    double length = 0;
    TweenCallback callback;
};

// Laid out for the frame loop: what a playing tween of numbers reads and writes every frame fills
// the first two cache lines.
struct alignas(64) TweenRecord {
    // First line: timing, target, start value and flags.
    double position = 0;  // seconds played since the first play began
    double duration = 0;     // seconds of one play
    double invDuration = 0;  // 1 / duration, 0 for a zero-length play
    const LivenessCell* target = nullptr;
    float start[4]{};
    TweenState state = TweenState::Free;
    TweenKind kind = TweenKind::Float;
    TweenEase ease = TweenEase::Unset;
    TweenLoopType loopType = TweenLoopType::Restart;
    bool paused = false;
    bool unscaled = false;
    bool started = false;  // the start value is known (read at the first play, or given)
    bool stepped = false;  // the manager has advanced it at least once
    bool hasUpdate = false;
    bool finishing = false;    // the completion callback is being called
    std::uint8_t running = 0;  // Running* bits: callables of this record executing now
    bool waiting = false;      // delay > 0
    // Started, not waiting, not paused, a tween of numbers: advance() takes its short path. Set
    // by advance() after a full step; whatever ends one of these conditions clears it.
    bool fast = false;
    std::int32_t loops = 1;    // plays; negative: endless

    // Second line: end value, current value and the setter.
    float end[4]{};
    float current[4]{};
    TweenSetter setter;

    // The rest is read when the tween begins and ends, or by handles.
    std::uint32_t generation = 0;
    std::int32_t activeSlot = -1;
    std::int32_t owner = -1;  // the sequence this record is a leg of
    double delay = 0;         // seconds still to wait before the first play
    TweenCallback onUpdate;
    TweenGetter getter;
    TweenCallback onComplete;
    std::shared_ptr<const LivenessCell> targetCell;
    std::uint64_t targetId = 0;

    // Sequences: the timeline and the play in progress.
    std::vector<TweenLeg> legs;
    double timelineEnd = 0;
    double lastAppendStart = 0;
    std::int64_t play = 0;
    double local = 0;

    // Shakes: the offsets the shake passes through, evenly spaced over a play.
    std::vector<Vec3> path;
};

}  // namespace tw
