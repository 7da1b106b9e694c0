/*
 * Gives the scripts ready-made animations for objects, UI rectangles, graphics, sliders and plain
 * numbers. Small helpers build a tween from a getter, a setter and an end value; the public
 * functions check their arguments, add ease, delay, loops or direction, and attach the script
 * function. Most callbacks run on completion, and depending on the function the tween is then
 * killed or left to the manager. LoopTween and Number instead report the running value at each
 * update.
 */
#include "tween/CTweenHelper.h"

#include <stdexcept>
#include <vector>

#include "platform/engine/Engine.h"
#include "platform/tweening/TweenManager.h"
#include "platform/uikit/Graphic.h"
#include "platform/uikit/UiRect.h"
#include "platform/uikit/Widgets.h"
#include "tween/TextReveal.h"

namespace tw {
namespace {

// Looked up at each use, so a tween goes to the manager of the engine that is current at that
// moment.
TweenManager& tweens() { return Engine::current().service<TweenManager>(); }

void checkEase(TweenEase ease) { checkTweenEase(ease); }
// Runs the conversion for its check alone; the converted value is dropped.
void checkLoopType(TweenLoopType type) { tweenLoopTypeFromCode(static_cast<int>(type)); }

// The component an operation animates; a clear error naming the operation when the object lacks it.
template <class C>
C& require(SceneObject& go, const char* operation, const char* what) {
    C* c = go.getComponent<C>();
    if (!c) throw std::invalid_argument(std::string("CTweenHelper.") + operation + ": object " + go.name() + " has no " + what);
    return *c;
}

// The image of the object, else its text label, else nullptr.
Graphic* imageOrText(SceneObject& go) {
    // The image wins on an object that has both, and the label is then left alone.
    if (Image* i = go.getComponent<Image>()) return i;
    return go.getComponent<tw::Text>();
}
Graphic& requireImageOrText(SceneObject& go, const char* operation) {
    Graphic* g = imageOrText(go);
    if (!g) throw std::invalid_argument(std::string("CTweenHelper.") + operation + ": object " + go.name() + " has no Image or Text");
    return *g;
}

// Kills the tween when it leaves scope, if it is still active: the "then kill" of a callback, also
// when the script function raised an error.
struct KillAfter {
    Tween tween;
    ~KillAfter() {
        // The script function may already have killed the tween, so its state is tested first.
        if (tween.isActive()) tween.kill();
    }
};

// The completion callback calling fn(object); with thenKill it kills the tween afterwards.
void callBackWith(Tween& t, const ScriptFunction& fn, SceneObject& object, bool thenKill) {
    // Without a function no callback is set at all, so thenKill has no effect either.
    if (!fn) return;
    // Held through a Ref, because the callback runs later and the object may be gone by then.
    Ref<SceneObject> target(&object);
    // The callback needs a tween handle of its own, since t belongs to the caller and is out of
    // scope when the tween completes.
    Tween self = t;
    t.onComplete([fn, target, self, thenKill] {
        if (thenKill) {
            // Declared before the call, so its destructor runs once fn has returned or thrown.
            KillAfter after{self};
            fn.call(target);
        } else {
            fn.call(target);
        }
    });
}
// The completion callback calling fn() without arguments.
void callBackEmpty(Tween& t, const ScriptFunction& fn, bool thenKill) {
    // As above: no function means no callback and no kill on completion.
    if (!fn) return;
    Tween self = t;
    t.onComplete([fn, self, thenKill] {
        if (thenKill) {
            KillAfter after{self};
            fn.call();
        } else {
            fn.call();
        }
    });
}

// The getter and setter keep a plain pointer, so the object must be alive whenever the tween reads
// or writes it. setTarget tells the tween which object it works on. The helpers below follow the
// same pattern, some with a component as the target.
Tween worldPosition(SceneObject& go, Vec3 end, double duration) {
    SceneObject* o = &go;
    return tweens().to<Vec3>([o] { return o->position(); }, [o](Vec3 v) { o->setPosition(v); }, end, duration).setTarget(go);
}
Tween localPosition(SceneObject& go, Vec3 end, double duration) {
    SceneObject* o = &go;
    // The explicit return type makes the getter yield a Vec3 value, whatever type the field itself
    // has.
    return tweens().to<Vec3>([o]() -> Vec3 { return o->localPosition; }, [o](Vec3 v) { o->localPosition = v; }, end, duration).setTarget(go);
}
Tween localScale(SceneObject& go, Vec3 end, double duration) {
    SceneObject* o = &go;
    return tweens().to<Vec3>([o] { return o->localScale.get(); }, [o](Vec3 v) { o->localScale = v; }, end, duration).setTarget(go);
}

// Equals the inverse only for a quaternion of length 1, which holds for rotations.
Quat conjugate(Quat q) { return {-q.x, -q.y, -q.z, q.w}; }
Tween worldRotation(SceneObject& go, Quat end, double duration) {
    SceneObject* o = &go;
    // An object stores its rotation relative to its parent, so the world value has to be
    // converted: world = parent * local gives local = inverse(parent) * world. With the parent at
    // 90 degrees and a wanted world angle of 120 about the same axis, local becomes 30. Without a
    // parent the two are equal.
    auto set = [o](Quat world) {
        // Read again at each step, so the object keeps to its world course even while the parent
        // turns or is replaced.
        SceneObject* parent = o->parent();
        o->localRotation = parent ? conjugate(parent->rotation()) * world : world;
    };
    return tweens().to<Quat>([o] { return o->rotation(); }, set, end, duration).setTarget(go);
}
Tween localRotation(SceneObject& go, Quat end, double duration) {
    SceneObject* o = &go;
    return tweens().to<Quat>([o] { return o->localRotation.get(); }, [o](Quat q) { o->localRotation = q; }, end, duration).setTarget(go);
}

Tween anchoredPosition(UiRect& rect, Vec2 end, double duration) {
    UiRect* r = &rect;
    return tweens()
        .to<Vec2>([r] { return r->anchoredPosition(); }, [r](Vec2 v) { r->setAnchoredPosition(v); }, end, duration)
        .setTarget(rect);
}
Tween sizeDelta(UiRect& rect, Vec2 end, double duration) {
    UiRect* r = &rect;
    return tweens().to<Vec2>([r] { return r->sizeDelta(); }, [r](Vec2 v) { r->setSizeDelta(v); }, end, duration).setTarget(rect);
}
// Writes all four channels at each step, alpha included, so it competes with an alpha tween on the
// same graphic.
Tween color(Graphic& graphic, Color end, double duration) {
    Graphic* g = &graphic;
    return tweens().to<Color>([g] { return g->color; }, [g](Color c) { g->color = c; }, end, duration).setTarget(graphic);
}
// Changes the alpha channel only; red, green and blue keep what other code gives them.
Tween alpha(Graphic& graphic, float end, double duration) {
    Graphic* g = &graphic;
    return tweens().to<float>([g] { return g->color.a; }, [g](float a) { g->color.a = a; }, end, duration).setTarget(graphic);
}

// Letter-by-letter reveal into a text label: a free progress value 0..1 drives the label's text.
Tween reveal(tw::Text& label, const std::string& to, double duration, bool rich, char placeholder, TweenEase ease) {
    // Shared, because the update callback needs the plan for as long as the tween runs, long after
    // this function has returned.
    auto plan = std::make_shared<TextReveal>(to, rich);
    tw::Text* text = &label;
    Random* random = &label.engine().random;
    // The ease shapes the progress value, and with it the pace at which the letters appear.
    Tween t = tweens().value<float>(0.0f, 1.0f, duration).setTarget(label).setEase(ease);
    Tween self = t;
    t.onUpdate([plan, text, random, self, placeholder] {
        // The whole text is rebuilt from the current progress at each update; nothing is appended
        // to the earlier text.
        text->text = plan->at(self.value<float>(), [&] {
            // A placeholder of 0 means a random digit, drawn anew at each request: a draw of 7
            // gives '7'. Any other character, a space included, is used as it is.
            return placeholder ? placeholder : static_cast<char>('0' + random->range(0, 10));
        });
        // The text was written straight into the field, so the label has to be told that it
        // changed.
        text->setDirty();
    });
    return t;
}

// One object of a tree fade, then its children in order.
void fadeTree(SceneObject& node, float from, float to, double duration, double delay, const ScriptFunction* fn) {
    if (Graphic* g = imageOrText(node)) {
        // Set at once and not after the delay: a delayed fade-out first jumps to full alpha,
        // waits, and then fades.
        g->color.a = from;
        Tween t = alpha(*g, to, duration).setDelay(delay);
        // Each image or label in the tree gets its own callback with its own object, so a tree
        // with three graphics calls the function three times.
        if (fn) callBackWith(t, *fn, node, true);
    }
    // The children get the same delay and duration, so the whole tree fades together. A node
    // without a graphic is skipped, but its children are still visited.
    for (const auto& child : node.children()) fadeTree(*child, from, to, duration, delay, fn);
}

}  // namespace

// Moves the object in world space and kills the tween after the script function has run. The
// functions below share this shape: check, build, set options, attach the callback, return the
// handle.
Tween CTweenHelper::MoveXYZ(SceneObject& go, Vec3 endvalue, TweenEase etype, double duration, const ScriptFunction& luafunc,
                            bool isFrom) {
    // Checked before the tween is made, so a refused ease leaves no tween running.
    checkEase(etype);
    Tween t = worldPosition(go, endvalue, duration).setEase(etype);
    if (isFrom) t.from();
    callBackWith(t, luafunc, go, true);
    return t;
}

Tween CTweenHelper::DelayMoveXYZ(SceneObject& go, Vec3 endvalue, TweenEase etype, double duration, double delay,
                                 const ScriptFunction& luafunc, bool isFrom) {
    checkEase(etype);
    Tween t = worldPosition(go, endvalue, duration).setEase(etype).setDelay(delay);
    if (isFrom) t.from();
    // Unlike MoveXYZ, the callback does not kill the tween.
    callBackWith(t, luafunc, go, false);
    return t;
}

// The same as MoveXYZ, but relative to the parent, so the object still follows a moving parent.
Tween CTweenHelper::LocalMove(SceneObject& go, Vec3 endvalue, TweenEase etype, double duration, const ScriptFunction& luafunc,
                              bool isFrom) {
    checkEase(etype);
    Tween t = localPosition(go, endvalue, duration).setEase(etype);
    if (isFrom) t.from();
    callBackWith(t, luafunc, go, true);
    return t;
}

Tween CTweenHelper::LocalMoveLoop(SceneObject& go, Vec3 endvalue, TweenEase etype, double duration,
                                  const ScriptFunction& luafunc, int loopNum, bool isFrom) {
    checkEase(etype);
    // Yoyo runs the move back and forth instead of jumping to the start for each loop.
    Tween t = localPosition(go, endvalue, duration).setEase(etype).setLoops(loopNum, TweenLoopType::Yoyo);
    if (isFrom) t.from();
    callBackWith(t, luafunc, go, true);
    return t;
}

Tween CTweenHelper::RotateLoop(SceneObject& go, Vec3 endValue, TweenEase eType, double duration, int loopNum,
                               const ScriptFunction& luaFunc) {
    checkEase(eType);
    // The angles become a quaternion, which holds an orientation and not a number of turns: angles
    // a full turn apart name the same end.
    Tween t = worldRotation(go, Quat::fromEuler(endValue), duration).setEase(eType).setLoops(loopNum, TweenLoopType::Yoyo);
    // The tween is not killed by this callback, while the single Rotate below does kill it.
    callBackWith(t, luaFunc, go, false);
    return t;
}

Tween CTweenHelper::Rotate(SceneObject& go, Vec3 endValue, TweenEase eType, double duration, const ScriptFunction& luaFunc) {
    checkEase(eType);
    Tween t = worldRotation(go, Quat::fromEuler(endValue), duration).setEase(eType);
    callBackWith(t, luaFunc, go, true);
    return t;
}

Tween CTweenHelper::LocalRotate(SceneObject& go, Vec3 endValue, TweenEase eType, double duration, const ScriptFunction& luaFunc) {
    checkEase(eType);
    // Works on the stored rotation directly, so no conversion through the parent is needed.
    Tween t = localRotation(go, Quat::fromEuler(endValue), duration).setEase(eType);
    callBackWith(t, luaFunc, go, true);
    return t;
}

// For callers that already have a quaternion; the end value is used as given, without the detour
// through angles.
Tween CTweenHelper::RotateQuaternion(SceneObject& go, Quat endValue, TweenEase eType, double duration,
                                     const ScriptFunction& luaFunc) {
    checkEase(eType);
    Tween t = worldRotation(go, endValue, duration).setEase(eType);
    callBackWith(t, luaFunc, go, true);
    return t;
}

Tween CTweenHelper::Move(SceneObject& go, Vec2 endvalue, TweenEase etype, double duration, const ScriptFunction& luafunc,
                         bool isFrom) {
    checkEase(etype);
    // Moves the anchored position of a UI rectangle, so an object without a UiRect raises an error
    // that names this operation.
    Tween t = anchoredPosition(require<UiRect>(go, "Move", "UiRect"), endvalue, duration).setEase(etype);
    if (isFrom) t.from();
    callBackWith(t, luafunc, go, false);
    return t;
}

// Drives a number and no object, so the only effect is the script function being called with the
// current value.
Tween CTweenHelper::LoopTween(SceneObject*, float start, float end, double duration, double delay, int loopNum,
                              TweenLoopType loopType, bool isFrom, const ScriptFunction& luafunc) {
    checkLoopType(loopType);
    // Both ends are given here, so the direction is turned by swapping them: 0 to 10 becomes 10 to
    // 0.
    if (isFrom) std::swap(start, end);
    Tween t = tweens().value<float>(start, end, duration).setEase(TweenEase::Linear).setDelay(delay).setLoops(loopNum, loopType);
    if (luafunc) {
        Tween self = t;
        // Called at each update, not on completion; the handle copy is there to read the value.
        t.onUpdate([luafunc, self] { luafunc.call(self.value<float>()); });
    }
    return t;
}

Tween CTweenHelper::Size(SceneObject& go, Vec2 endvalue, TweenEase etype, double duration, const ScriptFunction& luafunc,
                         bool isFrom) {
    checkEase(etype);
    // The end is a sizeDelta, which equals the rectangle's size only where its anchors coincide.
    Tween t = sizeDelta(require<UiRect>(go, "Size", "UiRect"), endvalue, duration).setEase(etype);
    if (isFrom) t.from();
    callBackWith(t, luafunc, go, false);
    return t;
}

Tween CTweenHelper::ScaleXYZ(SceneObject& go, Vec3 endvalue, TweenEase etype, double duration, double delay,
                             const ScriptFunction& luafunc) {
    checkEase(etype);
    Tween t = localScale(go, endvalue, duration).setEase(etype).setDelay(delay);
    callBackWith(t, luafunc, go, true);
    return t;
}

Tween CTweenHelper::ScaleXYZLoop(SceneObject& go, Vec3 endvalue, TweenEase etype, double duration, double delay, int loopNum,
                                 const ScriptFunction& luafunc, TweenLoopType lType) {
    checkEase(etype);
    // Both codes are checked before the tween exists, since scripts choose the loop type here.
    checkLoopType(lType);
    Tween t = localScale(go, endvalue, duration).setEase(etype).setDelay(delay).setLoops(loopNum, lType);
    callBackWith(t, luafunc, go, true);
    return t;
}

Tween CTweenHelper::Scale(SceneObject& go, Vec2 endvalue, TweenEase etype, double duration, const ScriptFunction& luafunc) {
    checkEase(etype);
    // The two-part end value is filled up with 0, so the z scale runs to 0 along with x and y.
    // ScaleXYZ lets the caller choose z.
    Tween t = localScale(go, {endvalue.x, endvalue.y, 0}, duration).setEase(etype);
    callBackWith(t, luafunc, go, false);
    return t;
}

// Does the work of Size without the choice of direction.
Tween CTweenHelper::DOSizeDelta(SceneObject& go, Vec2 endValue, TweenEase etype, double duration, const ScriptFunction& luafunc) {
    checkEase(etype);
    Tween t = sizeDelta(require<UiRect>(go, "DOSizeDelta", "UiRect"), endValue, duration).setEase(etype);
    callBackWith(t, luafunc, go, false);
    return t;
}

Tween CTweenHelper::DoValue(SceneObject& go, float endValue, double duration, const ScriptFunction& luafunc) {
    Slider* s = &require<Slider>(go, "DoValue", "Slider");
    // Starts from the slider's present value and moves through setValue, so each step takes the
    // same way as any other change made by host code.
    Tween t = tweens().to<float>([s] { return s->value(); }, [s](float v) { s->setValue(v); }, endValue, duration).setTarget(*s);
    callBackWith(t, luafunc, go, false);
    return t;
}

Tween CTweenHelper::Text(SceneObject& go, const std::string& to, double duration, const ScriptFunction& luafunc, bool rich) {
    auto& label = require<tw::Text>(go, "Text", "Text");
    // The 0 asks for random digits in place of the letters; the ease is left unset.
    Tween t = reveal(label, to, duration, rich, 0, TweenEase::Unset);
    callBackWith(t, luafunc, go, true);
    return t;
}

std::optional<Tween> CTweenHelper::ChineseText(SceneObject& go, const std::string& to, double duration,
                                               const ScriptFunction& luafunc, bool rich, TweenEase ease) {
    // The ease is checked before the label is looked for, so a bad one is reported even on an
    // object without a label.
    checkEase(ease);
    auto* label = go.getComponent<tw::Text>();
    // A missing label is an ordinary outcome here and gives no tween, while Text raises an error
    // for it.
    if (!label) return std::nullopt;
    // Letters still to come are shown as spaces.
    Tween t = reveal(*label, to, duration, rich, ' ', ease);
    callBackWith(t, luafunc, go, true);
    return t;
}

// Counts from start to final without touching an object. Without an update function the tween
// still runs, and its value can be read from the returned handle.
Tween CTweenHelper::Number(float start, float final, double duration, const ScriptFunction& updatefunc) {
    Tween t = tweens().value<float>(start, final, duration);
    if (updatefunc) {
        Tween self = t;
        t.onUpdate([updatefunc, self] { updatefunc.call(self.value<float>()); });
    }
    return t;
}

Tween CTweenHelper::Empty(float args, double duration, const ScriptFunction& luafunc) {
    // Start and end are the same, so the value stands still and the tween serves as a timer that
    // calls the function after duration.
    Tween t = tweens().value<float>(args, args, duration);
    callBackEmpty(t, luafunc, true);
    return t;
}

// Starts from full alpha whatever the present one is, so a half-transparent graphic jumps to 1
// first.
void CTweenHelper::FadeOut(SceneObject& go, double duration) { fadeTree(go, 1, 0, duration, 0, nullptr); }

void CTweenHelper::FadeIn(SceneObject& go, double duration) { fadeTree(go, 0, 1, duration, 0, nullptr); }

void CTweenHelper::FadeOutDelay(SceneObject& go, double duration, double delay, const ScriptFunction& luafunc) {
    // The pointer only has to last for this call, because every callback stores its own copy of
    // the function.
    fadeTree(go, 1, 0, duration, delay, luafunc ? &luafunc : nullptr);
}

Tween CTweenHelper::ShakePos(SceneObject& go, double duration, float strength) {
    // The same strength applies to all three axes.
    return tweens().shakePosition(go, duration, ShakeSettings{{strength, strength, strength}, 10, 90, true});
}

Tween CTweenHelper::ShakeRotate(SceneObject& go, double duration, float strength) {
    return tweens().shakeRotation(go, duration, ShakeSettings{{strength, strength, strength}, 10, 90, true});
}

// Animates the one alpha of the group and leaves the colors of the graphics below it unchanged,
// unlike the tree fades above.
Tween CTweenHelper::FadeGroup(SceneObject& go, float to, double duration, double delay, const ScriptFunction& luafunc) {
    CanvasGroup* g = &require<CanvasGroup>(go, "FadeGroup", "CanvasGroup");
    Tween t = tweens().to<float>([g] { return g->alpha; }, [g](float a) { g->alpha = a; }, to, duration).setTarget(*g).setDelay(delay);
    callBackWith(t, luafunc, go, true);
    return t;
}

Tween CTweenHelper::TweenColor(SceneObject& go, Color col, double duration, const ScriptFunction& luafunc, double delay) {
    // Applies to the image or, failing that, the label of this object; children are not touched.
    Tween t = color(requireImageOrText(go, "TweenColor"), col, duration).setDelay(delay);
    callBackWith(t, luafunc, go, true);
    return t;
}

Tween CTweenHelper::TweenColorLoop(SceneObject& go, Color col, double duration, int loopNum, const ScriptFunction& luafunc,
                                   double delay, TweenLoopType lType) {
    checkLoopType(lType);
    Tween t = color(requireImageOrText(go, "TweenColorLoop"), col, duration).setDelay(delay).setLoops(loopNum, lType);
    // Leaves the tween alive after the callback, while TweenColor kills it.
    callBackWith(t, luafunc, go, false);
    return t;
}

Tween CTweenHelper::Fade(SceneObject& go, float to, double duration, const ScriptFunction& luafunc, double delay) {
    // Starts from the graphic's present alpha, without the jump of FadeIn and FadeOut.
    Tween t = alpha(requireImageOrText(go, "Fade"), to, duration).setDelay(delay);
    callBackWith(t, luafunc, go, true);
    return t;
}

Tween CTweenHelper::FadeLoop(SceneObject& go, float to, double duration, int loopNum, double delay, const ScriptFunction& luafunc) {
    Tween t = alpha(requireImageOrText(go, "FadeLoop"), to, duration).setDelay(delay).setLoops(loopNum, TweenLoopType::Yoyo);
    callBackWith(t, luafunc, go, true);
    return t;
}

// Slides scroll content along one axis: a direction other than 0 means horizontal. The horizontal
// end is negated, so position 200 moves x to -200, while a vertical 200 moves y to 200. The
// setters read the other coordinate afresh at each step, so a change on that axis is kept. The
// function is called without arguments.
void CTweenHelper::ScrollRectSlideTo(UiRect& rtContent, int direction, float position, double time, const ScriptFunction& luaFunc) {
    UiRect* r = &rtContent;
    Tween t;
    if (direction != 0)
        t = tweens().to<float>([r] { return r->anchoredPosition().x; },
                               [r](float x) { r->setAnchoredPosition({x, r->anchoredPosition().y}); }, -position, time);
    else
        t = tweens().to<float>([r] { return r->anchoredPosition().y; },
                               [r](float y) { r->setAnchoredPosition({r->anchoredPosition().x, y}); }, position, time);
    t.setTarget(rtContent);
    callBackEmpty(t, luaFunc, false);
}

void CTweenHelper::Pause(SceneObject*) {}

// Stops every tween of the manager, including those that were not started through this class.
void CTweenHelper::KillAll() { tweens().killAll(); }

void CTweenHelper::Kill(Tween* tw) {
    // A null handle or a tween that is no longer active is ignored, so calling this twice does no
    // harm.
    if (tw && tw->isActive()) tw->kill();
}

}  // namespace tw
