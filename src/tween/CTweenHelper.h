#pragma once
// CTweenHelper: the scripts' recipes over the tweening library. Each operation asks the current
// engine's TweenManager for one tween (or one per object of a tree), sets its ease, delay, loops
// and from-mode, attaches the script's completion callback, and returns the handle. The helper
// keeps no state: any instance serves, and the tweens belong to the manager.
//
// Callbacks receive the animated object back (or nothing, or the value, as each operation says).
// "Then kill": after the script function has run, the tween is killed without completing again if it
// is still active. A script error inside a callback is logged with its traceback by the library and
// the other tweens go on.
//
// Object tweens are tied to the object, or to the component they animate, so destroying either
// ends the tween silently (its completion callback is not called).
//
// Bad input raises std::invalid_argument (or std::out_of_range) before any tween is made, so a failed
// call leaves nothing running: ease codes outside 0..35, loop types outside 0..2, and an object
// without the element the operation animates (UiRect, Slider, CanvasGroup, Image or Text).
// Exceptions, as the recipes define them: ChineseText returns no tween for an object without a
// text label, and the tree fades skip objects with neither an image nor a text label. Negative or
// NaN durations and delays count as 0 (the tween ends at its first frame). Main thread only.
#include <optional>
#include <string>

#include "platform/engine/Math.h"
#include "platform/binding/ScriptFunction.h"
#include "platform/tweening/Tween.h"
#include "platform/engine/Math.h"

namespace tw {

class SceneObject;
class UiRect;

class CTweenHelper {
public:
    // World position; with isFrom the object jumps to endvalue and moves back. Then kill.
    Tween MoveXYZ(SceneObject& go, Vec3 endvalue, TweenEase etype, double duration, const ScriptFunction& luafunc,
                  bool isFrom = false);
    // World position after `delay` seconds; the callback does not kill.
    Tween DelayMoveXYZ(SceneObject& go, Vec3 endvalue, TweenEase etype, double duration, double delay,
                       const ScriptFunction& luafunc, bool isFrom = false);
    // Position relative to the parent. Then kill.
    Tween LocalMove(SceneObject& go, Vec3 endvalue, TweenEase etype, double duration, const ScriptFunction& luafunc,
                    bool isFrom = false);
    // Position relative to the parent, `loopNum` plays of Yoyo. Then kill.
    Tween LocalMoveLoop(SceneObject& go, Vec3 endvalue, TweenEase etype, double duration, const ScriptFunction& luafunc,
                        int loopNum, bool isFrom = false);
    // World rotation to Euler angles in degrees, the short way, `loopNum` plays of Yoyo.
    Tween RotateLoop(SceneObject& go, Vec3 endValue, TweenEase eType, double duration, int loopNum,
                     const ScriptFunction& luaFunc);
    // World rotation to Euler angles, the short way. Then kill.
    Tween Rotate(SceneObject& go, Vec3 endValue, TweenEase eType, double duration, const ScriptFunction& luaFunc);
    // Rotation relative to the parent to Euler angles, the short way. Then kill.
    Tween LocalRotate(SceneObject& go, Vec3 endValue, TweenEase eType, double duration, const ScriptFunction& luaFunc);
    // World rotation to a quaternion. Then kill.
    Tween RotateQuaternion(SceneObject& go, Quat endValue, TweenEase eType, double duration, const ScriptFunction& luaFunc);
    // Anchored position of the object's UiRect.
    Tween Move(SceneObject& go, Vec2 endvalue, TweenEase etype, double duration, const ScriptFunction& luafunc,
               bool isFrom = false);
    // A free float from start to end after `delay`, Linear; luafunc(value) after every change.
    // isFrom runs it from end to start. `go` is not used.
    Tween LoopTween(SceneObject* go, float start, float end, double duration, double delay, int loopNum = 0,
                    TweenLoopType loopType = TweenLoopType::Yoyo, bool isFrom = false, const ScriptFunction& luafunc = {});
    // Size delta of the object's UiRect.
    Tween Size(SceneObject& go, Vec2 endvalue, TweenEase etype, double duration, const ScriptFunction& luafunc,
               bool isFrom = false);
    // Local scale after `delay`. Then kill.
    Tween ScaleXYZ(SceneObject& go, Vec3 endvalue, TweenEase etype, double duration, double delay,
                   const ScriptFunction& luafunc);
    // Local scale after `delay`, `loopNum` plays of `lType`. Then kill.
    Tween ScaleXYZLoop(SceneObject& go, Vec3 endvalue, TweenEase etype, double duration, double delay, int loopNum,
                       const ScriptFunction& luafunc, TweenLoopType lType = TweenLoopType::Yoyo);
    // Local scale to (x, y, 0): the third component goes to 0.
    Tween Scale(SceneObject& go, Vec2 endvalue, TweenEase etype, double duration, const ScriptFunction& luafunc);
    // Size delta of the object's UiRect.
    Tween DOSizeDelta(SceneObject& go, Vec2 endValue, TweenEase etype, double duration, const ScriptFunction& luafunc);
    // Value of the object's Slider (its listeners hear every change).
    Tween DoValue(SceneObject& go, float endValue, double duration, const ScriptFunction& luafunc);
    // Reveals `to` letter by letter in the object's Text label, unrevealed letters shown as random
    // digits. Then kill.
    Tween Text(SceneObject& go, const std::string& to, double duration, const ScriptFunction& luafunc, bool rich = true);
    // The same with spaces for the unrevealed letters and the ease `ease`; no tween (nil) when the
    // object has no Text label. The toolkit has no rich-text label, so this reveals into the plain
    // Text label too. Then kill.
    std::optional<Tween> ChineseText(SceneObject& go, const std::string& to, double duration, const ScriptFunction& luafunc,
                                     bool rich, TweenEase ease);
    // A free float from start to final; updatefunc(value) after every update, the last with final.
    Tween Number(float start, float final, double duration, const ScriptFunction& updatefunc);
    // A timer: a free value that stays `args` for `duration` seconds, then luafunc(). Then kill.
    Tween Empty(float args, double duration, const ScriptFunction& luafunc);
    // Alpha of every image (else text label) of the tree from 1 to 0, or 0 to 1.
    void FadeOut(SceneObject& go, double duration);
    void FadeIn(SceneObject& go, double duration);
    // FadeOut with each fade starting after `delay`; luafunc(node) once per faded object. Then kill.
    void FadeOutDelay(SceneObject& go, double duration, double delay, const ScriptFunction& luafunc);
    // Shakes of the world position or rotation: strength on all axes, 10 vibrations, randomness 90, fading out.
    Tween ShakePos(SceneObject& go, double duration, float strength);
    Tween ShakeRotate(SceneObject& go, double duration, float strength);
    // Alpha of the object's CanvasGroup after `delay`. Then kill.
    Tween FadeGroup(SceneObject& go, float to, double duration, double delay = 0, const ScriptFunction& luafunc = {});
    // Colour of the object's Image, else of its Text label, after `delay`. Then kill.
    Tween TweenColor(SceneObject& go, Color col, double duration, const ScriptFunction& luafunc, double delay = 0);
    Tween TweenColorLoop(SceneObject& go, Color col, double duration, int loopNum, const ScriptFunction& luafunc,
                         double delay = 0, TweenLoopType lType = TweenLoopType::Yoyo);
    // Alpha of the Image, else of the Text label, after `delay`. Then kill.
    Tween Fade(SceneObject& go, float to, double duration, const ScriptFunction& luafunc, double delay = 0);
    Tween FadeLoop(SceneObject& go, float to, double duration, int loopNum, double delay = 0, const ScriptFunction& luafunc = {});
    // Scroll content: anchored x to -position when direction is not 0, else anchored y to +position; luaFunc().
    void ScrollRectSlideTo(UiRect& rtContent, int direction, float position, double time, const ScriptFunction& luaFunc = {});
    // Does nothing.
    void Pause(SceneObject* go);
    // Kills every tween of the engine, widgets' included, without completing them.
    void KillAll();
    // Kills `tw` without completing it; nothing for an ended tween or none.
    void Kill(Tween* tw);
};

}  // namespace tw
