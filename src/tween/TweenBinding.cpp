// Script binding of the tween helper. Ease and loop parameters arrive as checked codes.
#include "tween/TweenBinding.h"

#include "platform/binding/ClassBinder.h"
#include "platform/tweening/TweenScriptBinding.h"
#include "platform/uikit/UiRect.h"
#include "tween/CTweenHelper.h"

namespace tw {

namespace {
using H = CTweenHelper;
using Fn = ScriptFunction;
using Ease = TweenEaseCode;
using Loop = TweenLoopCode;
}  // namespace

// Registers the helper with the scripts in one pass. Recipes whose signature has an ease, a loop
// type or a loosely typed value go through a lambda that takes the script-side type and calls the
// helper; the others are bound by member pointer. C++ default arguments are not part of a member
// pointer's type and do not carry into a lambda, so each optional script parameter has its default
// stated again here. A default changed in the helper's header must be changed here too.
void bindTweenClasses() {
    static bool bound = false;  // registrations are final: once per process
    if (bound) return;
    // Set before any registration starts, so a repeated call, even one made while this one is
    // still running, returns at once and registers nothing twice. It also means that a call which
    // ends in an exception is not followed by a second attempt.
    bound = true;
    // The library's own tween types go first, ahead of the class whose recipes return Tween
    // handles.
    bindTweenTypes();

    // An empty function stands for "no callback". Many recipes take luafunc as a required C++
    // argument, and this default is what makes it optional for scripts.
    const auto noFn = Fn{};
    // Wrapped in the checked code because the lambdas below declare their loop parameter as Loop,
    // not as TweenLoopType. It repeats the Yoyo default that the helper declares for LoopTween,
    // ScaleXYZLoop and TweenColorLoop.
    const auto yoyo = Loop{TweenLoopType::Yoyo};
    defineClass<CTweenHelper>("CTweenHelper").finiteNumbers()
        .constructor<>()
        .method("MoveXYZ", [](H& h, SceneObject& go, Vec3 end, Ease e, double d, Fn f, bool from) {
            // The checked code e converts to TweenEase in this call, which is why a lambda is used
            // and not &H::MoveXYZ. Defaults fill the trailing parameters: MoveXYZ(go, end, e, 1)
            // arrives with f empty and from false, while a script that wants from must also pass
            // luafunc.
            return h.MoveXYZ(go, end, e, d, f, from);
        }, defaults(noFn, false), doc("World position to endvalue; luafunc(go), then kill.", {"go", "endvalue", "etype", "duration", "luafunc", "isFrom"}))
        .method("DelayMoveXYZ", [](H& h, SceneObject& go, Vec3 end, Ease e, double d, double delay, Fn f, bool from) {
            // Duration and delay are neighbouring doubles, so the compiler would not notice if
            // they were swapped; keep them in the order of the doc names. Unlike MoveXYZ, the
            // tween is not killed after the callback.
            return h.DelayMoveXYZ(go, end, e, d, delay, f, from);
        }, defaults(noFn, false), doc("World position after delay; luafunc(go).", {"go", "endvalue", "etype", "duration", "delay", "luafunc", "isFrom"}))
        .method("LocalMove", [](H& h, SceneObject& go, Vec3 end, Ease e, double d, Fn f, bool from) {
            return h.LocalMove(go, end, e, d, f, from);
        }, defaults(noFn, false), doc("Position relative to the parent; luafunc(go), then kill.", {"go", "endvalue", "etype", "duration", "luafunc", "isFrom"}))
        .method("LocalMoveLoop", [](H& h, SceneObject& go, Vec3 end, Ease e, double d, Fn f, int loops, bool from) {
            // Here the callback comes before the loop count, the reverse of RotateLoop. As loops
            // has no default, luafunc must be passed as well, and only isFrom can be left out.
            return h.LocalMoveLoop(go, end, e, d, f, loops, from);
        }, defaults(false), doc("Local position, loopNum plays of Yoyo; luafunc(go), then kill.", {"go", "endvalue", "etype", "duration", "luafunc", "loopNum", "isFrom"}))
        .method("RotateLoop", [](H& h, SceneObject& go, Vec3 end, Ease e, double d, int loops, Fn f) {
            // The loop count precedes the callback, so the callback is last and can be omitted.
            return h.RotateLoop(go, end, e, d, loops, f);
        }, defaults(noFn), doc("World rotation to Euler angles, loopNum plays of Yoyo; luaFunc(go).", {"go", "endValue", "eType", "duration", "loopNum", "luaFunc"}))
        .method("Rotate", [](H& h, SceneObject& go, Vec3 end, Ease e, double d, Fn f) { return h.Rotate(go, end, e, d, f); },
                defaults(noFn), doc("World rotation to Euler angles, the short way; luaFunc(go), then kill.", {"go", "endValue", "eType", "duration", "luaFunc"}))
        .method("LocalRotate", [](H& h, SceneObject& go, Vec3 end, Ease e, double d, Fn f) { return h.LocalRotate(go, end, e, d, f); },
                defaults(noFn), doc("Local rotation to Euler angles, the short way; luaFunc(go), then kill.", {"go", "endValue", "eType", "duration", "luaFunc"}))
        .method("RotateQuaternion", [](H& h, SceneObject& go, Quat end, Ease e, double d, Fn f) {
            // The target is a quaternion, where Rotate and LocalRotate take Euler angles as a
            // Vec3.
            return h.RotateQuaternion(go, end, e, d, f);
        }, defaults(noFn), doc("World rotation to a quaternion; luaFunc(go), then kill.", {"go", "endValue", "eType", "duration", "luaFunc"}))
        .method("Move", [](H& h, SceneObject& go, Vec2 end, Ease e, double d, Fn f, bool from) { return h.Move(go, end, e, d, f, from); },
                defaults(noFn, false), doc("Anchored position of the UiRect; luafunc(go).", {"go", "endvalue", "etype", "duration", "luafunc", "isFrom"}))
        .method("LoopTween", [](H& h, SceneObject* go, float start, float end, double d, double delay, int loops, Loop type, bool from, Fn f) {
            // go is a pointer, not a reference as in the other lambdas, because the helper does
            // not use it. The callback comes last, after three optional parameters: LoopTween(go,
            // 0, 1, 2, 0.5) runs with loops 0, Yoyo, from false and no callback, and a script that
            // wants luafunc has to spell out all nine arguments.
            return h.LoopTween(go, start, end, d, delay, loops, type, from, f);
        }, defaults(0, yoyo, false, noFn),
           doc("A free float from start to end after delay, Linear; luafunc(value) at every change.",
               {"go", "start", "end", "duration", "delay", "loopNum", "loopType", "isFrom", "luafunc"}))
        .method("Size", [](H& h, SceneObject& go, Vec2 end, Ease e, double d, Fn f, bool from) { return h.Size(go, end, e, d, f, from); },
                defaults(noFn, false), doc("Size delta of the UiRect; luafunc(go).", {"go", "endvalue", "etype", "duration", "luafunc", "isFrom"}))
        .method("ScaleXYZ", [](H& h, SceneObject& go, Vec3 end, Ease e, double d, double delay, Fn f) {
            return h.ScaleXYZ(go, end, e, d, delay, f);
        }, defaults(noFn), doc("Local scale after delay; luafunc(go), then kill.", {"go", "endvalue", "etype", "duration", "delay", "luafunc"}))
        .method("ScaleXYZLoop", [](H& h, SceneObject& go, Vec3 end, Ease e, double d, double delay, int loops, Fn f, Loop type) {
            // Only lType has a default, so luafunc is required here, although ScaleXYZ lets it be
            // omitted.
            return h.ScaleXYZLoop(go, end, e, d, delay, loops, f, type);
        }, defaults(yoyo), doc("Local scale after delay, loopNum plays of lType; luafunc(go), then kill.",
                               {"go", "endvalue", "etype", "duration", "delay", "loopNum", "luafunc", "lType"}))
        .method("Scale", [](H& h, SceneObject& go, Vec2 end, Ease e, double d, Fn f) { return h.Scale(go, end, e, d, f); },
                defaults(noFn), doc("Local scale to (x, y, 0); luafunc(go).", {"go", "endvalue", "etype", "duration", "luafunc"}))
        .method("DOSizeDelta", [](H& h, SceneObject& go, Vec2 end, Ease e, double d, Fn f) { return h.DOSizeDelta(go, end, e, d, f); },
                defaults(noFn), doc("Size delta of the UiRect; luafunc(go).", {"go", "endValue", "etype", "duration", "luafunc"}))
        .method("DoValue", &H::DoValue, defaults(noFn), doc("Value of the object's Slider; luafunc(go).", {"go", "endValue", "duration", "luafunc"}))
        .method("Text", &H::Text, defaults(noFn, true),
                doc("Reveals the text letter by letter in the Text label, hidden letters as random digits; luafunc(go), then kill.",
                    {"go", "to", "duration", "luafunc", "rich"}))
        .method("ChineseText", [](H& h, SceneObject& go, const std::string& to, double d, Fn f, bool rich, Ease e) {
            // The optional result is passed on unchanged, so an object without a Text label gives
            // the script nil, not an error. The defaults for rich and ease exist only in this
            // binding, as the helper requires both.
            return h.ChineseText(go, to, d, f, rich, e);
        }, defaults(noFn, true, Ease{}),
           doc("Reveals the text letter by letter, hidden letters as spaces; nil without a Text label. luafunc(go), then kill.",
               {"go", "to", "duration", "luafunc", "rich", "ease"}))
        .method("Number", &H::Number, defaults(noFn), doc("A free float from start to final; updatefunc(value) at every update.", {"start", "final", "duration", "updatefunc"}))
        .method("Empty", [](H& h, ScriptValue args, double d, Fn f) {
            // args may be any script value. get_if returns null when the variant holds something
            // other than a double, so no exception is raised for a wrong type.
            auto* n = std::get_if<double>(&args.value);
            // Anything that is not a double counts as 0. This does not affect the timing: the
            // value stays constant while the timer runs, and d alone sets its length.
            return h.Empty(n ? static_cast<float>(*n) : 0.0f, d, f);
        }, defaults(noFn), doc("A timer of duration seconds; luafunc() at its end, then kill.", {"args", "duration", "luafunc"}))
        .method("FadeOut", &H::FadeOut, doc("Alpha of every image, else text label, of the tree from 1 to 0.", {"go", "duration"}))
        .method("FadeOutDelay", &H::FadeOutDelay, defaults(noFn),
                doc("FadeOut starting after delay; luafunc(node) per faded object, then kill.", {"go", "duration", "delay", "luafunc"}))
        .method("FadeIn", &H::FadeIn, doc("Alpha of every image, else text label, of the tree from 0 to 1.", {"go", "duration"}))
        .method("ShakePos", &H::ShakePos, doc("Shakes the world position: 10 vibrations, randomness 90, fading out.", {"go", "duration", "strength"}))
        .method("ShakeRotate", &H::ShakeRotate, doc("Shakes the world rotation: 10 vibrations, randomness 90, fading out.", {"go", "duration", "strength"}))
        .method("FadeGroup", &H::FadeGroup, defaults(0.0, noFn),
                doc("Alpha of the CanvasGroup after delay; luafunc(go), then kill.", {"go", "to", "duration", "delay", "luafunc"}))
        .method("TweenColor", &H::TweenColor, defaults(noFn, 0.0),
                doc("Colour of the Image, else the Text label, after delay; luafunc(go), then kill.", {"go", "col", "duration", "luafunc", "delay"}))
        .method("TweenColorLoop", [](H& h, SceneObject& go, Color c, double d, int loops, Fn f, double delay, Loop type) {
            // Three trailing defaults apply: TweenColorLoop(go, c, 1, 3) makes three Yoyo plays
            // with no delay and no callback. Passing only a loop type is not possible, since
            // luafunc and delay come before it.
            return h.TweenColorLoop(go, c, d, loops, f, delay, type);
        }, defaults(noFn, 0.0, yoyo), doc("Colour of the Image, else the Text label, loopNum plays of lType; luafunc(go).",
                                          {"go", "col", "duration", "loopNum", "luafunc", "delay", "lType"}))
        .method("Fade", &H::Fade, defaults(noFn, 0.0),
                doc("Alpha of the Image, else the Text label, after delay; luafunc(go), then kill.", {"go", "to", "duration", "luafunc", "delay"}))
        .method("FadeLoop", &H::FadeLoop, defaults(0.0, noFn),
                doc("Alpha of the Image, else the Text label, loopNum plays of Yoyo; luafunc(go), then kill.",
                    {"go", "to", "duration", "loopNum", "delay", "luafunc"}))
        .method("ScrollRectSlideTo", &H::ScrollRectSlideTo, defaults(noFn),
                doc("Scroll content's anchored x to -position (direction not 0) or y to +position; luaFunc().",
                    {"rtContent", "direction", "position", "time", "luaFunc"}))
        .method("Pause", &H::Pause, doc("Does nothing.", {"go"}))
        .method("KillAll", &H::KillAll, doc("Kills every running tween, the widgets' included, without completing them."))
        .method("Kill", &H::Kill, doc("Kills the tween without completing it; nothing when it has ended.", {"tw"}))
        .describe("Tween recipes for the scripts: move, rotate, scale, resize, fade, shake, reveal text, count and time.");
}

}  // namespace tw
