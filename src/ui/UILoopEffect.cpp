/*
 * Runs endless looping tweens on one UI element, driven by a list of recipes. Starting walks the
 * recipes, and startRecipe() builds looping sequences from them, whose handles collect in
 * `sequences`. Starting, stopping and destruction all pass through killAll(), so that list must
 * name each running loop.
 */
#include "ui/UILoopEffect.h"

#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/tweening/TweenManager.h"
#include "platform/uikit/Graphic.h"
#include "platform/uikit/UiRect.h"

namespace tw {

// A component created with `valid` false stays idle until start() is called, which sets the flag
// itself.
void UILoopEffect::Awake() {
    if (valid) start();
}

void UILoopEffect::OnDestroy() { killAll(); }

// A second start replaces the loops of the first: they are killed, so that one stop() ends every
// loop the element runs.
void UILoopEffect::start() {
    valid = true;
    killAll();
    for (const Config& config : configs) startRecipe(config);
}

void UILoopEffect::stop() {
    killAll();
    valid = false;
}

void UILoopEffect::killAll() {
    // The handles move to a local list first, so `sequences` is already empty while the kills run.
    // The explicit clear() is needed because a moved-from vector has no guaranteed contents.
    std::vector<Tween> running = std::move(sequences);
    sequences.clear();
    for (const Tween& s : running) s.kill();
}

void UILoopEffect::startRecipe(const Config& c) {
    TweenManager& tweens = engine().service<TweenManager>();
    SceneObject& object = sceneObject();
    auto loop = [&](Tween leg1, Tween leg2) {
        Tween s = tweens.sequence();
        s.append(leg1).append(leg2).setLoops(-1);
        sequences.push_back(s);
    };
    switch (c.type) {
        case Type::MoveX:
        case Type::MoveY: {
            UiRect* rect = object.getComponent<UiRect>();
            if (!rect) {
                Log::error("UILoopEffect on " + object.name() + ": a move recipe needs a UiRect");
                return;
            }
            const bool x = c.type == Type::MoveX;
            // The shift is relative to the present position, while scale and rotation are set
            // outright. With x = 100, a = 10 and b = 4, the element jumps to 110, then the legs
            // end at 116 and 120.
            Vec2 p = rect->anchoredPosition();
            (x ? p.x : p.y) += c.a;
            rect->setAnchoredPosition(p);
            const float shifted = x ? p.x : p.y;
            auto axis = [&](float end) {
                // These closures outlive this call, so they capture the pointer and the flag by
                // value. The setter rereads the whole position and changes one axis, which lets a
                // MoveX and a MoveY recipe run together.
                auto get = [rect, x] { return x ? rect->anchoredPosition().x : rect->anchoredPosition().y; };
                auto set = [rect, x](float v) {
                    Vec2 q = rect->anchoredPosition();
                    (x ? q.x : q.y) = v;
                    rect->setAnchoredPosition(q);
                };
                return tweens.to<float>(get, set, end, c.time).setTarget(*rect);
            };
            loop(axis(shifted + c.a - c.b), axis(shifted + c.a));
            break;
        }
        case Type::Scale: {
            SceneObject* o = &object;
            o->localScale = {c.a, c.a, c.a};
            auto scale = [&](float s) {
                return tweens.to<Vec3>([o] { return o->localScale.get(); }, [o](Vec3 v) { o->localScale = v; }, Vec3{s, s, s}, c.time)
                    .setTarget(object);
            };
            loop(scale(c.b), scale(c.a));
            break;
        }
        case Type::Rotate: {
            SceneObject* o = &object;
            o->localRotation = Quat::fromEuler({0, 0, c.a});
            auto turn = [&](float degrees) {
                return tweens.to<Quat>([o] { return o->localRotation.get(); }, [o](Quat q) { o->localRotation = q; },
                                       Quat::fromEuler({0, 0, degrees}), c.time)
                    .setTarget(object);
            };
            loop(turn(c.b), turn(c.a));
            break;
        }
        case Type::Alpha: {
            Graphic* graphics[] = {object.getComponent<Image>(), object.getComponent<Text>()};
            for (Graphic* g : graphics) {
                if (!g) continue;
                auto fade = [&](float alpha) {
                    return tweens.to<float>([g] { return g->color.a; }, [g](float v) { g->color.a = v; }, alpha, c.time).setTarget(*g);
                };
                // Nothing sets the alpha beforehand, so the first leg fades from the colour's
                // present alpha.
                loop(fade(c.a), fade(c.b));
            }
            break;
        }
        case Type::Unknown:
        default:
            break;
    }
}

}  // namespace tw
