/*
 * Computes the easing curves as plain functions of progress and turns integer codes into checked
 * enum values. evaluateEase is one switch: simple curves are written out in their case, while
 * bounce, elastic, quadratic in-out and flash go through the helpers in the unnamed namespace. The
 * flash curves compose two steps, first bending the progress and then running a triangle wave over
 * it. Nothing is kept between calls, so they may come in any order.
 */
#include "platform/tweening/TweenEase.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace tw {
namespace {

constexpr float Pi = 3.14159265358979323846f;
constexpr float HalfPi = Pi / 2;
constexpr float TwoPi = Pi * 2;

// Indexed by the numeric value of TweenEase, so the order must follow the enum: code 7 is
// InOutQuad in both. A missing entry would still compile and leave an empty name at the end.
constexpr std::string_view Names[TweenEaseCount] = {
    "Unset",      "Linear",      "InSine",       "OutSine",     "InOutSine",  "InQuad",      "OutQuad",
    "InOutQuad",  "InCubic",     "OutCubic",     "InOutCubic",  "InQuart",    "OutQuart",    "InOutQuart",
    "InQuint",    "OutQuint",    "InOutQuint",   "InExpo",      "OutExpo",    "InOutExpo",   "InCirc",
    "OutCirc",    "InOutCirc",   "InElastic",    "OutElastic",  "InOutElastic", "InBack",    "OutBack",
    "InOutBack",  "InBounce",    "OutBounce",    "InOutBounce", "Flash",      "InFlash",     "OutFlash",
    "InOutFlash"};

// Four parabolas of equal curvature. The first rises to 1 at t = 1/d, since k is d squared; the
// later ones start and end at 1 and dip to 0.75, 0.9375 and 0.984375. For t = 0.5 the second
// applies: t becomes about -0.0455 and the result is 0.765625.
float outBounce(float t) {
    constexpr float k = 7.5625f, d = 2.75f;
    if (t < 1 / d) return k * t * t;
    if (t < 2 / d) {
        t -= 1.5f / d;
        return k * t * t + 0.75f;
    }
    if (t < 2.5f / d) {
        t -= 2.25f / d;
        return k * t * t + 0.9375f;
    }
    t -= 2.625f / d;
    return k * t * t + 0.984375f;
}

// The elastic oscillation with amplitude TweenOvershoot (greater than the change, so the phase
// shift comes from the arcsine) and period p.
float elasticShift(float p) { return p / TwoPi * std::asin(1 / TweenOvershoot); }

float inElastic(float t, float p) {
    // The ends are returned exactly because the formula leaves about 0.0007 at t = 0. Near t = 1
    // the shift s makes the sine approach -1 / TweenOvershoot, which cancels the amplitude, so the
    // curve runs into 1.
    if (t <= 0) return 0;
    if (t >= 1) return 1;
    float s = elasticShift(p);
    t -= 1;
    return -(TweenOvershoot * std::exp2(10 * t) * std::sin((t - s) * TwoPi / p));
}

float outElastic(float t, float p) {
    if (t <= 0) return 0;
    if (t >= 1) return 1;
    float s = elasticShift(p);
    return TweenOvershoot * std::exp2(-10 * t) * std::sin((t - s) * TwoPi / p) + 1;
}

float inOutElastic(float t) {
    if (t <= 0) return 0;
    if (t >= 1) return 1;
    const float p = TweenElasticPeriod * 1.5f;
    float s = elasticShift(p);
    // Maps 0..1 to -1..1 so that the halves meet at 0, where both formulas give 0.5.
    t = t * 2 - 1;
    if (t < 0) return -0.5f * (TweenOvershoot * std::exp2(10 * t) * std::sin((t - s) * TwoPi / p));
    return TweenOvershoot * std::exp2(-10 * t) * std::sin((t - s) * TwoPi / p) * 0.5f + 1;
}

float inOutQuad(float t) {
    t *= 2;
    if (t < 1) return 0.5f * t * t;
    t -= 1;
    return -0.5f * (t * (t - 2) - 1);
}

// The flash curves: a triangle wave between 0 and 1 that reaches 1 TweenFlashCount times, the last
// time at the end, going back to 0 in between; `p` is the progress through the wave, linear for
// Flash, accelerating (t^2) for InFlash, decelerating for OutFlash and both for InOutFlash.
float flash(float p) {
    // Three peaks need five ramps, rising on even k and falling on odd k. Progress 0.3 gives x =
    // 1.5 and k = 1, so 1 - 0.5 = 0.5 on the way down. Progress 1 gives x = 5 with frac 0, which
    // the odd k turns into 1.
    float x = p * static_cast<float>(2 * TweenFlashCount - 1);
    float k = std::floor(x);
    float frac = x - k;
    return static_cast<long>(k) % 2 == 0 ? frac : 1 - frac;
}

}  // namespace

TweenEase tweenEaseFromCode(int code) {
    // Checked before the cast: the enum is eight bits wide, so a code of 256 would wrap to 0,
    // Unset.
    if (code < 0 || code >= TweenEaseCount)
        throw std::out_of_range("ease code " + std::to_string(code) + " is not a TweenEase (0..35)");
    return static_cast<TweenEase>(code);
}

TweenLoopType tweenLoopTypeFromCode(int code) {
    if (code < 0 || code >= TweenLoopTypeCount)
        throw std::out_of_range("loop type code " + std::to_string(code) + " is not a TweenLoopType (0..2)");
    return static_cast<TweenLoopType>(code);
}

void checkTweenEase(TweenEase ease) {
    int code = static_cast<int>(ease);
    if (code >= TweenEaseCount)
        throw std::invalid_argument("ease code " + std::to_string(code) + " is not a TweenEase (0..35)");
}

std::string_view tweenEaseName(TweenEase ease) {
    int code = static_cast<int>(ease);
    return code < TweenEaseCount ? Names[code] : std::string_view("?");
}

float evaluateEase(TweenEase ease, float t) {
    constexpr float s = TweenOvershoot;
    switch (ease) {
        case TweenEase::Linear: return t;
        case TweenEase::InSine: return 1 - std::cos(t * HalfPi);
        case TweenEase::OutSine: return std::sin(t * HalfPi);
        case TweenEase::InOutSine: return -0.5f * (std::cos(Pi * t) - 1);
        case TweenEase::InQuad: return t * t;
        case TweenEase::Unset:
        case TweenEase::OutQuad: return -t * (t - 2);
        case TweenEase::InOutQuad: return inOutQuad(t);
        case TweenEase::InCubic: return t * t * t;
        case TweenEase::OutCubic: t -= 1; return t * t * t + 1;
        case TweenEase::InOutCubic:
            t *= 2;
            if (t < 1) return 0.5f * t * t * t;
            t -= 2;
            return 0.5f * (t * t * t + 2);
        case TweenEase::InQuart: return t * t * t * t;
        case TweenEase::OutQuart: t -= 1; return -(t * t * t * t - 1);
        case TweenEase::InOutQuart:
            t *= 2;
            if (t < 1) return 0.5f * t * t * t * t;
            t -= 2;
            return -0.5f * (t * t * t * t - 2);
        case TweenEase::InQuint: return t * t * t * t * t;
        case TweenEase::OutQuint: t -= 1; return t * t * t * t * t + 1;
        case TweenEase::InOutQuint:
            t *= 2;
            if (t < 1) return 0.5f * t * t * t * t * t;
            t -= 2;
            return 0.5f * (t * t * t * t * t + 2);
        case TweenEase::InExpo: return t <= 0 ? 0 : std::exp2(10 * (t - 1));
        case TweenEase::OutExpo: return t >= 1 ? 1 : 1 - std::exp2(-10 * t);
        case TweenEase::InOutExpo:
            if (t <= 0) return 0;
            if (t >= 1) return 1;
            t *= 2;
            if (t < 1) return 0.5f * std::exp2(10 * (t - 1));
            return 0.5f * (2 - std::exp2(-10 * (t - 1)));
        // The max keeps the argument of the root from going below zero when t is slightly above 1,
        // which would give NaN.
        case TweenEase::InCirc: return -(std::sqrt(std::max(0.0f, 1 - t * t)) - 1);
        case TweenEase::OutCirc: t -= 1; return std::sqrt(std::max(0.0f, 1 - t * t));
        case TweenEase::InOutCirc:
            t *= 2;
            if (t < 1) return -0.5f * (std::sqrt(std::max(0.0f, 1 - t * t)) - 1);
            t -= 2;
            return 0.5f * (std::sqrt(std::max(0.0f, 1 - t * t)) + 1);
        case TweenEase::InElastic: return inElastic(t, TweenElasticPeriod);
        case TweenEase::OutElastic: return outElastic(t, TweenElasticPeriod);
        case TweenEase::InOutElastic: return inOutElastic(t);
        case TweenEase::InBack: return t * t * ((s + 1) * t - s);
        case TweenEase::OutBack: t -= 1; return t * t * ((s + 1) * t + s) + 1;
        case TweenEase::InOutBack: {
            // Each half is scaled by 0.5, which also halves the dip below 0; the larger s2 brings
            // it back to about a tenth of the change, as in InBack.
            const float s2 = s * 1.525f;
            t *= 2;
            if (t < 1) return 0.5f * (t * t * ((s2 + 1) * t - s2));
            t -= 2;
            return 0.5f * (t * t * ((s2 + 1) * t + s2) + 2);
        }
        case TweenEase::InBounce: return 1 - outBounce(1 - t);
        case TweenEase::OutBounce: return outBounce(t);
        case TweenEase::InOutBounce:
            // The first half is the mirrored bounce squeezed into 0..0.5: t = 0.25 gives (1 -
            // outBounce(0.5)) * 0.5, about 0.117.
            if (t < 0.5f) return (1 - outBounce(1 - t * 2)) * 0.5f;
            return outBounce(t * 2 - 1) * 0.5f + 0.5f;
        case TweenEase::Flash: return flash(t);
        case TweenEase::InFlash: return flash(t * t);
        case TweenEase::OutFlash: return flash(-t * (t - 2));
        case TweenEase::InOutFlash: return flash(inOutQuad(t));
    }
    return t;
}

}  // namespace tw
