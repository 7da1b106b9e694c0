#pragma once
// AnimationSystem: the scene's animation, an engine service made on first use. Every enabled
// Animation and Animator on an active object registers its player here; right after the
// components' Update hooks (the scripts' update among them) and before the frame is drawn, the
// system advances each by the frame's game time (Time.deltaTime: scaled, paused by a time scale of
// 0), writes the sampled properties and then delivers the events the frame crossed.
// An event calls the function it names on every component of the animating object whose class
// declares it for scripts, with the event's argument if it has one (so an event naming
// "AnimationEventCallBack" with "eff" reaches CAnimationEvent). The calls go through the script
// binding on a small state of the system's own, since the components may be called from no script;
// an event that no component receives, or whose receiver raises, is logged as an error and the
// frame goes on.
// Main thread only.
#include <memory>
#include <vector>

#include "platform/engine/EngineObject.h"
#include "platform/engine/EngineService.h"

namespace tw {

class ClipPlayer;
class Engine;
class ScriptState;
class SceneComponent;
class SceneObject;
struct AnimationEvent;

class AnimationSystem : public EngineService {
public:
    explicit AnimationSystem(Engine& engine);
    ~AnimationSystem() override;

    void add(ClipPlayer& player, SceneComponent& owner);
    void remove(ClipPlayer& player);
    // One frame's sampling of every registered player (what afterUpdate runs).
    void advance(double deltaTime);
    // Calls the event's function on the components of `object`; false when none receives it.
    bool deliver(SceneObject& object, const AnimationEvent& event);
    std::size_t playerCount() const;

    const char* serviceName() const override { return "Animation"; }
    ProfileSection profileSection() const override { return ProfileSection::EngineHooks; }
    void afterUpdate(double deltaTime, double unscaledDeltaTime) override;
    void beforeTeardown() override;

private:
    struct Entry {
        ClipPlayer* player;
        Ref<SceneComponent> owner;
    };
    // Delivers the events player `i` reported in `events_` (left empty again).
    void deliverEvents(std::size_t i);
    [[maybe_unused]] Engine& engine_;
    std::vector<Entry> players_;
    bool holes_ = false;
    std::unique_ptr<ScriptState> calls_;
    std::vector<const AnimationEvent*> events_;
};

}  // namespace tw
