/*
 * Advances a set of animation states on one scene object and writes the values their clips give
 * into the scene. Binding first turns each curve into a track that points at a slot, and curves
 * that drive the same property of the same object share one slot. A step moves the states' times
 * and fades, hands the events they cross to the caller, then samples the curves. Several states
 * add weighted values into the slots, which are then written out once; one state at full weight
 * takes a shorter path without blending. Tracks and slots hold raw pointers into scene and clips,
 * so stepping and sampling rebind first when these are stale.
 */
#include "platform/animation/AnimationPlayer.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/Json.h"

#include "platform/engine/Engine.h"
#include "platform/engine/StoredValue.h"
#include "platform/engine/TypeInfo.h"
#include "platform/uikit/Graphic.h"

namespace tw {

// The message reads name_ because the parameter has already been moved from. A state that exists
// has a clip, so the player dereferences it without a test.
AnimationState::AnimationState(std::string name, std::shared_ptr<AnimationClip> clip) : name_(std::move(name)), clip_(std::move(clip)) {
    if (!clip_) throw AnimationError("AnimationState '" + name_ + "': no clip");
}

// The time is kept as given, neither wrapped nor clamped. Marking the state fresh lets an event
// lying exactly at the new time be met, and clearing holdEnd_ keeps a Once state that had reached
// its end from being switched off by the next step.
void AnimationState::setTime(double t) {
    if (!std::isfinite(t)) throw AnimationError("AnimationState '" + name_ + "': the time must be a finite number");
    time_ = t;
    fresh_ = true;
    holdEnd_ = false;
}

// A negative speed plays backwards and zero holds the time. The present time is not moved; play
// and crossFade look at the sign when they pick a starting end.
void AnimationState::setSpeed(float s) {
    if (!std::isfinite(s)) throw AnimationError("AnimationState '" + name_ + "': the speed must be a finite number");
    speed_ = s;
}

// Weights above 1 are accepted, since blending divides by the sum once it reaches full weight.
// Setting a weight by hand cancels a running fade: a negative fadeTarget_ means none.
void AnimationState::setWeight(float w) {
    if (!std::isfinite(w) || w < 0) throw AnimationError("AnimationState '" + name_ + "': the weight must be a number of at least 0");
    weight_ = w;
    fadeTarget_ = -1;
}

// Enabling resumes from the stored time, without a rewind. Only the change from off to on makes
// the state fresh, so repeated calls do not meet an event twice.
void AnimationState::setEnabled(bool e) {
    if (e && !enabled_) fresh_ = true;
    enabled_ = e;
}


std::shared_ptr<AnimationState> ClipPlayer::find(const std::string& name) const {
    for (const auto& s : states_)
        if (s->name() == name) return s;
    return nullptr;
}

// The state must not be null. One already held under the same name is switched off and dropped
// first, so adding the same state again stops it and moves it to the end.
void ClipPlayer::add(std::shared_ptr<AnimationState> state) {
    remove(state->name());
    states_.push_back(std::move(state));
    rebind();
}

void ClipPlayer::remove(const std::string& name) {
    auto it = std::find_if(states_.begin(), states_.end(), [&](const auto& s) { return s->name() == name; });
    if (it == states_.end()) return;
    (*it)->enabled_ = false;
    // Slots point at curves inside the clip, which may be freed along with the state, so the
    // bindings have to be renewed before anything is written again.
    states_.erase(it);
    rebind();
}

// The other states stop at once and keep their times, whereas stopAll rewinds them.
void ClipPlayer::play(AnimationState& state) {
    for (auto& s : states_)
        if (s.get() != &state) {
            s->enabled_ = false;
            s->fadeTarget_ = -1;
        }
    state.time_ = state.speed_ < 0 ? state.length() : 0;
    state.weight_ = 1;
    state.fadeTarget_ = -1;
    state.enabled_ = true;
    state.fresh_ = true;
    state.holdEnd_ = false;
}

// Written as a negated comparison so that NaN, like zero and negative lengths, becomes an
// immediate play. A state already enabled keeps its time and weight and fades on from there.
void ClipPlayer::crossFade(AnimationState& state, float seconds) {
    if (!(seconds > 0)) return play(state);
    if (!state.enabled_) {
        state.time_ = state.speed_ < 0 ? state.length() : 0;
        state.weight_ = 0;
        state.enabled_ = true;
        state.fresh_ = true;
        state.holdEnd_ = false;
    }
    state.fadeTarget_ = 1;
    // Weight per second: a fade of 0.25 s gives a rate of 4, so a 0.05 s step moves the weight by
    // 0.2.
    state.fadeRate_ = 1 / seconds;
    // An earlier crossFade may have marked this state to stop when its fade ended; without the
    // reset it would switch off on reaching full weight.
    state.stopAfterFade_ = false;
    for (auto& s : states_)
        if (s.get() != &state && s->enabled_) {
            s->fadeTarget_ = 0;
            s->fadeRate_ = 1 / seconds;
            s->stopAfterFade_ = true;
        }
}

// Nothing is written to the scene, so the object keeps the pose last shown.
void ClipPlayer::stopAll() {
    for (auto& s : states_) {
        s->enabled_ = false;
        s->time_ = 0;
        s->fadeTarget_ = -1;
    }
}

// A state counts while enabled, even at weight 0, as at the start of a fade in.
bool ClipPlayer::anyPlaying() const {
    return std::any_of(states_.begin(), states_.end(), [](const auto& s) { return s->enabled_; });
}

// Finds or makes the slot for a curve on an object, or returns -1 if the object lacks the
// component needed. Curves for position.x and position.y get the same slot and fill different
// channels of it.
int ClipPlayer::slotFor(SceneObject& object, const AnimationCurve& curve) {
    void* field = nullptr;
    if (curve.property == AnimatedProperty::Field) {
        SceneComponent* c = curve.component->component->findOn(object);
        if (!c) return -1;
        field = curve.component->castTo(curve.component->component->self(*c), curve.fieldOwner);
        if (!field) return -1;
    }
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        const Slot& s = slots_[i];
        // The field pointer tells apart the same field on different components; for curves that
        // drive no field both pointers are null and match.
        if (s.object == &object && s.curve->property == curve.property && s.curve->field == curve.field && s.field == field)
            return static_cast<int>(i);
    }
    Slot slot;
    slot.object = &object;
    slot.curve = &curve;
    slot.field = field;
    if (curve.property == AnimatedProperty::Color || curve.property == AnimatedProperty::Alpha) {
        slot.graphic = object.getComponent<Graphic>();
        if (curve.property == AnimatedProperty::Alpha) slot.group = object.getComponent<CanvasGroup>();
        // write relies on this: an alpha slot without a group is certain to have a graphic.
        if (!slot.graphic && !slot.group) return -1;
    }
    slots_.push_back(slot);
    return static_cast<int>(slots_.size() - 1);
}

// Rebuilds all slots and tracks from scratch. Each state's tracks run parallel to its clip's
// curves, and a curve whose object or component is not found is passed over when sampling.
void ClipPlayer::bind() {
    slots_.clear();
    SceneObject& root = owner_.sceneObject();
    for (auto& s : states_) {
        const auto& curves = s->clip_->curves();
        s->tracks_.assign(curves.size(), {});
        for (std::size_t i = 0; i < curves.size(); ++i) {
            SceneObject* object = curves[i].path.empty() ? &root : root.findChild(curves[i].path);
            if (object) s->tracks_[i].slot = slotFor(*object, curves[i]);
            auto& track = s->tracks_[i];
            if (track.slot < 0) continue;
            track.object = object;
            // Mask 7 has bits 0, 1 and 2 set, so the curve drives x, y and z together and a lone
            // state can store the whole vector without going through the slot.
            if (curves[i].mask == 7 && curves[i].property == AnimatedProperty::Position) track.vector = &object->localPosition;
            if (curves[i].mask == 7 && curves[i].property == AnimatedProperty::Scale) track.vector = &object->localScale;
        }
    }
    structure_ = &owner_.engine().structureVersion;
    boundVersion_ = *structure_;
}


void ClipPlayer::write(Slot& slot) {
    const AnimationCurve& curve = *slot.curve;
    // Here value is the sum of weight times sample, and weight the sum of weights. Below full
    // weight the present value fills the rest: weight 0.25 on a sample of 10 stores 2.5, and over
    // a present 2 gives 2 * 0.75 + 2.5 = 4. From full weight on it is a mean: samples 4 and 8 at
    // weight 1 each give 12 / 2 = 6.
    auto blended = [&](int i, float current) {
        float w = slot.weight[i];
        return w >= 0.9999f ? slot.value[i] / w : current * (1 - w) + slot.value[i];
    };
    auto vector = [&](Vec3 current) {
        if (slot.weight[0] > 0) current.x = blended(0, current.x);
        if (slot.weight[1] > 0) current.y = blended(1, current.y);
        if (slot.weight[2] > 0) current.z = blended(2, current.z);
        return current;
    };
    SceneObject& o = *slot.object;
    switch (curve.property) {
        case AnimatedProperty::Position:
            o.localPosition = vector(o.localPosition);
            break;
        case AnimatedProperty::Scale:
            o.localScale = vector(o.localScale);
            break;
        case AnimatedProperty::Rotation: {
            // Channels a clip leaves alone keep the object's present angles.
            bool all = slot.weight[0] >= 0.9999f && slot.weight[1] >= 0.9999f && slot.weight[2] >= 0.9999f;
            // At full weight on all three channels the present angles drop out of the result, so
            // the conversion from the quaternion is skipped.
            Vec3 angles = all ? Vec3{} : o.localRotation.get().eulerAngles();
            o.localRotation = Quat::fromEuler(vector(angles));
            break;
        }
        case AnimatedProperty::Color: {
            if (!slot.graphic) break;
            Color c = slot.graphic->color;
            if (slot.weight[0] > 0) c.r = blended(0, c.r);
            if (slot.weight[1] > 0) c.g = blended(1, c.g);
            if (slot.weight[2] > 0) c.b = blended(2, c.b);
            if (slot.weight[3] > 0) c.a = blended(3, c.a);
            slot.graphic->color = c;
            break;
        }
        case AnimatedProperty::Alpha:
            if (slot.weight[0] <= 0) break;
            if (slot.group)
                slot.group->alpha = blended(0, slot.group->alpha);
            else
                slot.graphic->color.a = blended(0, slot.graphic->color.a);
            break;
        case AnimatedProperty::Active: {
            // Guards the division below against a zero weight.
            if (slot.weight[0] <= 0) break;
            // The weighted mean decides, and a tie is off: 1 and 0 at weight 0.5 each give 0.5,
            // which is not above the threshold.
            bool on = slot.value[0] / slot.weight[0] > 0.5f;
            if (o.activeSelf() != on) o.setActive(on);
            break;
        }
        case AnimatedProperty::Field: {
            if (slot.weight[0] <= 0) break;
            // Blending from the field's present value needs a getter the declaration does not give:
            // a field is the weighted mean of the states driving it.
            float v = slot.value[0] / slot.weight[0];
            static const StoredObjectIds noIds;
            nlohmann::json j;
            switch (curve.fieldForm) {
                case AnimationCurve::FieldForm::Number: j = v; break;
                // Rounds to nearest with halves away from zero: 2.5 becomes 3 and -2.5 becomes -3.
                case AnimationCurve::FieldForm::WholeNumber: j = static_cast<long long>(std::lround(v)); break;
                case AnimationCurve::FieldForm::Boolean: j = v > 0.5f; break;
            }
            curve.field->load(slot.field, j, noIds);
            break;
        }
    }
}

// Writes the pose for the states' present times without advancing them or gathering events.
void ClipPlayer::sample() {
    if (stale()) bind();
    AnimationState* only = nullptr;
    int playing = 0;
    for (auto& s : states_)
        if (s->enabled_ && s->weight_ > 0) {
            only = s.get();
            ++playing;
        }
    sampleStates(playing, only);
}

// `only` is read just when `playing` is 1, and must then be that state. With nothing playing the
// scene is left as it is.
void ClipPlayer::sampleStates(int playing, AnimationState* only) {
    if (playing == 0) return;
    if (playing == 1 && only->weight_ >= 0.9999f) return sampleAlone(*only, only->clipTime());
    // The slots still hold the sums of the last pass, and the loop below adds to them.
    for (auto& slot : slots_) {
        std::fill(std::begin(slot.weight), std::end(slot.weight), 0.0f);
        std::fill(std::begin(slot.value), std::end(slot.value), 0.0f);
    }
    for (auto& s : states_) {
        if (!s->enabled_ || !(s->weight_ > 0)) continue;
        const float t = s->clipTime();
        const float w = s->weight_;
        const auto& curves = s->clip_->curves();
        for (std::size_t i = 0; i < curves.size(); ++i) {
            auto& track = s->tracks_[i];
            if (track.slot < 0) continue;
            const AnimationCurve& c = curves[i];
            Slot& slot = slots_[static_cast<std::size_t>(track.slot)];
            std::array<float, 4> v;
            c.evaluateAll(t, track.hint, v);
            for (int ch = 0; ch < 4; ++ch)
                if (int from = c.slotOfChannel[ch]; from >= 0) {
                    // States at weights 0.75 and 0.25 with samples 4 and 8 leave value 3 + 2 = 5
                    // and weight 1.
                    slot.value[ch] += w * v[static_cast<std::size_t>(from)];
                    slot.weight[ch] += w;
                }
        }
    }
    // Writing an active flag or a field may reshape the scene (components waking): the slots stay
    // valid for this pass, which holds no iterator into the scene.
    for (auto& slot : slots_) write(slot);
}

// One state at full weight, the common case: each curve's values are written as they are, with
// nothing to blend. Inline in both its callers: the lone looping state's step is mostly this.
[[gnu::always_inline]] inline void ClipPlayer::sampleAlone(AnimationState& s, float t) {
    // Relies on bind having sized the tracks to the curves; the iterator moves on before either
    // `continue`, which keeps the two in step.
    auto track = s.tracks_.begin();
    for (const AnimationCurve& c : s.clip_->curves()) {
        auto& tr = *track++;
        if (tr.vector) {
            std::array<float, 3> v;
            c.evaluateAll(t, tr.hint, v);
            *tr.vector = Vec3{v[0], v[1], v[2]};
            continue;
        }
        if (tr.slot < 0) continue;
        std::array<float, 4> v;
        c.evaluateAll(t, tr.hint, v);
        Slot& slot = slots_[static_cast<std::size_t>(tr.slot)];
        // Both arrays are overwritten, so no clearing is needed. Channels this curve does not
        // drive get weight 0 and write leaves them alone, which lets separate x and y curves share
        // a slot and be written in turn.
        for (int ch = 0; ch < 4; ++ch) {
            int from = c.slotOfChannel[ch];
            slot.value[ch] = from >= 0 ? v[static_cast<std::size_t>(from)] : 0;
            slot.weight[ch] = from >= 0 ? 1 : 0;
        }
        write(slot);
    }
}

void ClipPlayer::step(double dt, std::vector<const AnimationEvent*>& events) {
    dt *= speed;
    // Runs before the stale check, so that changes the callback makes to the scene are bound
    // within this same step.
    if (beforeStep) beforeStep(owner_, dt);
    if (stale()) bind();
    // The common case, one looping clip at full weight with no events: advance and write it.
    if (states_.size() == 1) {
        AnimationState& solo = *states_[0];
        const AnimationClip& clip = *solo.clip_;
        const WrapMode mode = solo.wrapMode_ == WrapMode::Default ? clip.wrapMode() : solo.wrapMode_;
        if (solo.enabled_ && solo.fadeTarget_ < 0 && solo.weight_ >= 0.9999f && (mode == WrapMode::Loop || mode == WrapMode::PingPong) &&
            clip.events().empty()) {
            // The stored time runs on unwrapped and is mapped only for sampling. With a length of
            // 2, time 7.5 shows 1.5 under Loop and 0.5 under PingPong.
            solo.time_ += dt * solo.speed_;
            solo.fresh_ = false;
            return sampleAlone(solo, wrapTime(solo.time_, clip.length(), mode));
        }
    }
    stepStates(dt, events);
}

// Kept apart from step, so that the common case above pays nothing for this one's size.
void ClipPlayer::stepStates(double dt, std::vector<const AnimationEvent*>& events) {
    AnimationState* only = nullptr;
    int playing = 0;
    for (auto& s : states_) {
        if (!s->enabled_) continue;
        if (s->holdEnd_) {  // a Once state showed its end last frame
            s->enabled_ = false;
            s->holdEnd_ = false;
            s->time_ = 0;
            continue;
        }
        const double from = s->time_;
        double to = from + dt * s->speed_;
        const WrapMode mode = s->effectiveWrapMode();
        const double length = s->length();
        if (mode == WrapMode::Once || mode == WrapMode::Default) {
            if ((s->speed_ >= 0 && to >= length) || (s->speed_ < 0 && to <= 0)) {
                to = s->speed_ < 0 ? 0 : length;
                // The state stays enabled for this step so that its end pose is still sampled; the
                // next step switches it off.
                s->holdEnd_ = true;
            }
        } else if (mode == WrapMode::ClampForever) {
            // The upper bound includes `from`, so a time set past the end stays put. Clamped to
            // the length alone it would move back and be taken for backward play.
            to = std::clamp(to, 0.0, std::max(length, from));
        }
        s->time_ = to;
        if (s->clip_->events().empty()) {
            // Nothing to meet on the way.
        } else if (to > from || (s->fresh_ && to == from)) {
            // eventsCrossed needs `from` below `to`. A fresh state that does not move, as with a
            // dt of 0, gets a tiny range so that an event at its starting time is still met.
            eventsCrossed(*s->clip_, mode, from, to == from ? from + 1e-12 : to, s->fresh_,
                          [&](const AnimationEvent& e) { events.push_back(&e); });
        } else if (to < from) {
            // Playing backwards meets the events of the passage in reverse.
            std::vector<const AnimationEvent*> back;
            // The ends are swapped to keep the range ascending, and the events found are then
            // appended from last to first.
            eventsCrossed(*s->clip_, mode, to, from, s->fresh_, [&](const AnimationEvent& e) { back.push_back(&e); });
            events.insert(events.end(), back.rbegin(), back.rend());
        }
        s->fresh_ = false;
        if (s->fadeTarget_ >= 0) {
            // The player's speed is already in dt and so scales fades; the state's own speed does
            // not.
            float step = static_cast<float>(dt) * s->fadeRate_;
            s->weight_ = s->weight_ < s->fadeTarget_ ? std::min(s->fadeTarget_, s->weight_ + step)
                                                     : std::max(s->fadeTarget_, s->weight_ - step);
            // The exact comparison works because min and max stop at the target: from 0.9 a step
            // of 0.2 towards 1 gives 1, not 1.1.
            if (s->weight_ == s->fadeTarget_) {
                s->fadeTarget_ = -1;
                if (s->stopAfterFade_) {
                    s->enabled_ = false;
                    s->time_ = 0;
                }
            }
        }
        // Counted after the fade, so a state that has just faded out takes no part in this step's
        // sampling.
        if (s->enabled_ && s->weight_ > 0) {
            only = s.get();
            ++playing;
        }
    }
    sampleStates(playing, only);
}

}  // namespace tw
