/*
 * Connects a component's clip list to its ClipPlayer and to the engine's AnimationSystem. AddClip
 * wraps a clip in an AnimationState that the player keeps by name, and the playing methods look
 * that state up and hand it on. OnEnable registers the player with the system before starting the
 * default clip; OnDisable stops the clips and unregisters it.
 */
#include "platform/animation/Animation.h"

#include "platform/animation/AnimationSystem.h"
#include "platform/engine/Engine.h"

namespace tw {

Animation::Animation() : player_(*this) {}

Animation::~Animation() {
    // `system_` is null if the component was never enabled.
    if (system_) system_->remove(player_);
}

void Animation::setClip(std::shared_ptr<AnimationClip> clip) {
    clip_ = std::move(clip);
    // A state already holding that name is kept, not replaced.
    if (clip_ && !player_.find(clip_->name())) AddClip(clip_, clip_->name());
    // A default clip given to a running component plays as it would have when enabled.
    if (clip_ && playAutomatically_ && isActiveAndEnabled() && !player_.anyPlaying()) Play("");
}

std::vector<std::shared_ptr<AnimationClip>> Animation::clips() const {
    std::vector<std::shared_ptr<AnimationClip>> out;
    for (const auto& s : player_.states()) out.push_back(s->clip());
    return out;
}

void Animation::setClips(const std::vector<std::shared_ptr<AnimationClip>>& clips) {
    // Adds to the clips already present; null entries are skipped.
    for (const auto& c : clips)
        if (c) AddClip(c, c->name());
}

void Animation::setWrapMode(WrapMode m) {
    wrapMode_ = m;
    for (auto& s : player_.states()) s->setWrapMode(m);
}

void Animation::AddClip(std::shared_ptr<AnimationClip> clip, const std::string& name) {
    if (!clip) throw AnimationError("Animation.AddClip: no clip for '" + name + "'");
    auto state = std::make_shared<AnimationState>(name, std::move(clip));
    // Clips added after setWrapMode get the component's mode here, so the order of the two calls
    // does not matter.
    state->setWrapMode(wrapMode_);
    player_.add(std::move(state));
}

void Animation::RemoveClip(const std::string& name) { player_.remove(name); }

std::shared_ptr<AnimationClip> Animation::GetClip(const std::string& name) const {
    auto s = player_.find(name);
    return s ? s->clip() : nullptr;
}

std::shared_ptr<AnimationState> Animation::GetState(const std::string& name) const { return player_.find(name); }

std::shared_ptr<AnimationState> Animation::require(const std::string& name) const {
    // The default clip is found by its own name, so it is null if that state was removed.
    if (name.empty()) return clip_ ? player_.find(clip_->name()) : nullptr;
    return player_.find(name);
}

bool Animation::Play(const std::string& name) {
    auto s = require(name);
    if (!s) return false;
    player_.play(*s);
    return true;
}

void Animation::CrossFade(const std::string& name, float fadeLength) {
    auto s = require(name);
    // Unlike Play, which returns false, a missing clip is an error here.
    if (!s) throw AnimationError("Animation.CrossFade: no clip named '" + name + "' on object '" + sceneObject().name() + "'");
    player_.crossFade(*s, fadeLength);
}

void Animation::Stop(const std::string& name) {
    // An empty name means every clip here, not the default one as in Play.
    if (name.empty()) return player_.stopAll();
    if (auto s = player_.find(name)) {
        s->setEnabled(false);
        s->setTime(0);
    }
}

bool Animation::IsPlaying(const std::string& name) const {
    // Looks the name up directly, so an empty name does not stand for the default clip.
    auto s = player_.find(name);
    return s && s->enabled();
}

void Animation::OnEnable() {
    system_ = &engine().service<AnimationSystem>();
    system_->add(player_, *this);
    player_.rebind();
    if (playAutomatically_ && clip_ && !player_.anyPlaying()) Play("");
}

void Animation::OnDisable() {
    // A deactivated object's clips end: enabled again, it plays its default clip from the start
    // (an effect restarted by switching its object off and on plays again).
    player_.stopAll();
    if (system_) system_->remove(player_);
}

}  // namespace tw
