#include "platform/animation/AnimationSystem.h"

#include <algorithm>

#include "platform/animation/AnimationPlayer.h"
#include "platform/binding/ScriptFunction.h"
#include "platform/binding/ScriptState.h"
#include "platform/binding/Stack.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/TypeInfo.h"

namespace tw {

AnimationSystem::AnimationSystem(Engine& engine) : engine_(engine) {}
AnimationSystem::~AnimationSystem() = default;

void AnimationSystem::add(ClipPlayer& player, SceneComponent& owner) {
    for (const auto& e : players_)
        if (e.player == &player) return;
    players_.push_back({&player, Ref<SceneComponent>(&owner)});
}

void AnimationSystem::remove(ClipPlayer& player) {
    for (auto& e : players_)
        if (e.player == &player) {
            e.player = nullptr;
            holes_ = true;
        }
}

std::size_t AnimationSystem::playerCount() const {
    return static_cast<std::size_t>(std::count_if(players_.begin(), players_.end(), [](const Entry& e) { return e.player; }));
}

void AnimationSystem::afterUpdate(double deltaTime, double) { advance(deltaTime); }

void AnimationSystem::advance(double deltaTime) {
    // Players that events or writes add meanwhile start with the next frame.
    events_.clear();  // left empty after each delivery, unless an error cut one short
    for (std::size_t i = 0, n = players_.size(); i < n; ++i) {
        ClipPlayer* player = players_[i].player;
        if (!player) continue;
        player->step(deltaTime, events_);
        if (!events_.empty()) deliverEvents(i);
    }
    if (holes_) {
        std::erase_if(players_, [](const Entry& e) { return !e.player; });
        holes_ = false;
    }
}

// Apart from advance, whose loop over players without events stays small.
void AnimationSystem::deliverEvents(std::size_t i) {
    Ref<SceneComponent> owner = players_[i].owner;
    // Copies: a receiver may drop the clip that holds them (RemoveClip, a new controller).
    std::vector<AnimationEvent> pending;
    pending.reserve(events_.size());
    for (const AnimationEvent* e : events_) pending.push_back(*e);
    events_.clear();
    for (const AnimationEvent& event : pending) {
        const AnimationEvent* e = &event;
        // An event may destroy or disable the animating component: the rest of its events go with it.
        if (!owner || !players_[i].player) break;
        SceneObject& object = owner->sceneObject();
        // A receiver's error is reported like a hook's, and the frame's other events and
        // players go on.
        try {
            if (!deliver(object, *e))
                Log::error("AnimationEvent '" + e->function + "' on object '" + object.name() + "' has no receiver");
        } catch (const std::exception& error) {
            Log::error("AnimationEvent '" + e->function + "' on object '" + object.name() + "': " + error.what());
        }
    }
}

bool AnimationSystem::deliver(SceneObject& object, const AnimationEvent& event) {
    const int argc = event.argument == AnimationEvent::Argument::None ? 1 : 2;  // the receiver and the argument
    // The receivers first, so that a call that changes the object's components does not move the walk.
    std::vector<Ref<SceneComponent>> receivers;
    for (const auto& c : object.components()) {
        if (!c->isAlive()) continue;
        const SceneComponent& component = *c;
        const TypeInfo* type = TypeRegistry::findCpp(typeid(component));
        const Member* member = type ? type->findMethod(event.function) : nullptr;
        if (member && member->pick(argc)) receivers.emplace_back(c.get());
    }
    if (receivers.empty()) return false;
    if (!calls_) calls_ = std::make_unique<ScriptState>();
    lua_State* L = calls_->L();
    for (auto& ref : receivers) {
        SceneComponent* c = ref.get();
        if (!c) continue;
        binding::ProtectedCall call(*calls_->life());
        Stack<SceneComponent*>::push(L, c);
        binding::pushField(L, -1, event.function);
        lua_insert(L, -2);  // the function, then the component as its receiver
        switch (event.argument) {
            case AnimationEvent::Argument::None: break;
            case AnimationEvent::Argument::String: lua_pushlstring(L, event.stringParameter.data(), event.stringParameter.size()); break;
            case AnimationEvent::Argument::Float:
            case AnimationEvent::Argument::Int: lua_pushnumber(L, event.numberParameter); break;
        }
        call.runWith(argc, 0);
    }
    return true;
}

void AnimationSystem::beforeTeardown() {
    players_.clear();
    holes_ = false;
}

}  // namespace tw
