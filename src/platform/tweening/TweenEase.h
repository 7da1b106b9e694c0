#pragma once
// The easing curves and loop types of the tweening library, by the codes that scripts pass.
// An ease maps the progress of one play (0 at its start, 1 at its end) to the fraction of the
// change applied; every curve gives exactly 0 at 0 and 1 at 1, and the overshooting ones (back,
// elastic) leave 0..1 in between. Pure functions: no state, no ownership.
#include <cstdint>
#include <string_view>

namespace tw {

enum class TweenEase : std::uint8_t {
    Unset = 0,  // evaluates as OutQuad, the default curve
    Linear,
    InSine, OutSine, InOutSine,
    InQuad, OutQuad, InOutQuad,
    InCubic, OutCubic, InOutCubic,
    InQuart, OutQuart, InOutQuart,
    InQuint, OutQuint, InOutQuint,
    InExpo, OutExpo, InOutExpo,
    InCirc, OutCirc, InOutCirc,
    InElastic, OutElastic, InOutElastic,
    InBack, OutBack, InOutBack,
    InBounce, OutBounce, InOutBounce,
    // Blinking between start and end: a triangle wave reaching the end TweenFlashCount times, the last
    // at the end of the play, run through linearly, accelerating, decelerating, or both.
    Flash, InFlash, OutFlash, InOutFlash,
};
inline constexpr int TweenEaseCount = 36;

// Restart: every play starts again from the start value. Yoyo: plays alternate direction, each
// direction one play. Incremental: every play starts where the previous one ended, adding the change.
enum class TweenLoopType : std::uint8_t { Restart = 0, Yoyo = 1, Incremental = 2 };
inline constexpr int TweenLoopTypeCount = 3;

// The overshoot of the back curves, also the amplitude of the elastic curves.
inline constexpr float TweenOvershoot = 1.70158f;
// The period of the elastic curves as a fraction of the play (InOutElastic: 1.5 times this).
inline constexpr float TweenElasticPeriod = 0.3f;
// How many times the flash curves reach the end value (the last time at the end of the play).
inline constexpr int TweenFlashCount = 3;

// The curve for a script's ease code; throws std::out_of_range naming the code outside 0..35.
TweenEase tweenEaseFromCode(int code);
// The loop type for a script's code; throws std::out_of_range naming the code outside 0..2.
TweenLoopType tweenLoopTypeFromCode(int code);
// Throws std::invalid_argument when `ease` holds a value outside the 36 curves (a bad cast).
void checkTweenEase(TweenEase ease);
std::string_view tweenEaseName(TweenEase ease);

// The eased fraction at progress `t` (0..1). Values outside the 36 curves evaluate as Linear; the
// library never stores one (checkTweenEase guards every way in).
float evaluateEase(TweenEase ease, float t);

}  // namespace tw
