// Script bindings of the animation types.
#include "platform/animation/AnimationBinding.h"

#include "platform/animation/Animation.h"
#include "platform/animation/AnimationClip.h"
#include "platform/animation/Animator.h"
#include "platform/binding/ClassBinder.h"

namespace tw {

// Scene files name a clip or a controller by the path of its JSON file, relative to the scene file's
// folder unless absolute; each object built reads its own copy.
template <>
struct StoredValue<std::shared_ptr<AnimationClip>> {
    // readTarget in AnimationClip.cpp picks animatable fields by their form text ("a number", "a
    // whole number", "true or false"). This text matches none of them, so a field carrying it is
    // refused as a curve target.
    static std::string form() { return "a clip file path or null"; }
    // Null gives an empty pointer, a string is resolved through `ids` and read at once, and other
    // kinds of value are refused. An unreadable file or a malformed clip surfaces as the
    // AnimationError thrown by fromFile.
    static std::shared_ptr<AnimationClip> decode(const nlohmann::json& j, const StoredObjectIds& ids) {
        if (j.is_null()) return nullptr;
        // Tested before get<std::string>, which would otherwise throw the JSON library's own type
        // error in place of a StoredObjectError.
        if (!j.is_string()) throw StoredObjectError("expected a clip file path or null");
        // The resolved path also becomes the clip's name unless its JSON gives one, and
        // Animation::setClip and setClips register clips under that name. A script that plays such
        // a clip by a short name needs "name" in the file.
        return AnimationClip::fromFile(ids.resolvePath(j.get<std::string>()));
    }
};

// Follows the same three cases as the clip decoding above, so a change to how one treats null or
// paths probably belongs in both.
template <>
struct StoredValue<std::shared_ptr<AnimatorController>> {
    static std::string form() { return "a controller file path or null"; }
    static std::shared_ptr<AnimatorController> decode(const nlohmann::json& j, const StoredObjectIds& ids) {
        if (j.is_null()) return nullptr;
        if (!j.is_string()) throw StoredObjectError("expected a controller file path or null");
        // Two different bases are in play: this path is resolved through the scene file's `ids`,
        // while clip paths inside the controller are relative to the controller file.
        return AnimatorController::fromFile(ids.resolvePath(j.get<std::string>()));
    }
};

// Defines the animation types for scripts, one binder chain per type. The quoted names are the
// script interface: changing one still compiles but breaks the scripts and scene files that use
// it.
void bindAnimationTypes() {
    // A plain flag without a lock, so calls must not run at the same time on several threads.
    static bool bound = false;  // registrations are final: once per process
    if (bound) return;
    // Set before the first definition, so a call made while registration is still running returns
    // at once too.
    bound = true;

    // Default makes sense for a component or a state, where it defers to the clip. A clip has
    // nothing to defer to, so AnimationClip::fromValue refuses "Default" in a clip file and
    // accepts the other four names.
    defineEnum<WrapMode>("WrapMode")
        .value("Default", WrapMode::Default)
        .value("Once", WrapMode::Once)
        .value("Loop", WrapMode::Loop)
        .value("PingPong", WrapMode::PingPong)
        .value("ClampForever", WrapMode::ClampForever)
        .describe("How play time maps into a clip past its end: stop, repeat, forth and back, or hold the last frame.");

    // Load and FromJson both end in AnimationClip::fromValue, so they apply the same checks and
    // throw AnimationError alike. The properties have getters and no setters: one clip can be
    // shared by several states, and a script changes playback through the state instead.
    defineClass<AnimationClip>("AnimationClip")
        .staticMethod("Load", &AnimationClip::fromFile, doc("Reads a clip from a JSON file.", {"path"}))
        .staticMethod("FromJson", &AnimationClip::fromJson,
                      doc("Reads a clip from JSON text (a bundle's text asset, say); name names it unless the JSON does.", {"name", "json"}))
        .property("name", &AnimationClip::name)
        .property("length", &AnimationClip::length, doc("Seconds: the last key or event, or the length the file gives."))
        .property("wrapMode", &AnimationClip::wrapMode, doc("The clip's own wrap mode (Once unless the file says)."))
        .describe("Keyframed curves of positions, rotations, scales, colours, alphas, active flags and component fields, with events.");

    using S = AnimationState;
    // No factory is defined here; scripts get a state from Animation's GetState. The two time
    // properties show the same position in different units: in a clip of 2 seconds, a
    // normalizedTime of 2.5 is a time of 5.
    defineClass<S>("AnimationState").finiteNumbers()
        .property("name", &S::name)
        .property("clip", &S::clip)
        .property("length", &S::length, doc("The clip's length in seconds."))
        .property("time", &S::time, &S::setTime, doc("Seconds of play since the start; setting it meets no events."))
        .property("normalizedTime", &S::normalizedTime, &S::setNormalizedTime, doc("Play time in clip lengths (2.5: halfway through the third pass)."))
        .property("speed", &S::speed, &S::setSpeed, doc("Play rate; negative plays backwards."))
        .property("wrapMode", &S::wrapMode, &S::setWrapMode, doc("Default: the clip's."))
        .property("weight", &S::weight, &S::setWeight, doc("Its share when several clips blend."))
        .property("enabled", &S::enabled, &S::setEnabled, doc("Whether it plays."))
        .describe("One clip as an Animation plays it.");

    using A = Animation;
    // The default arguments lean on how Animation reads an empty name: Play takes it as the
    // default clip, Stop as every clip. The isPlaying property and the IsPlaying method differ by
    // more than case, as the first asks about the whole component and the second about one name.
    // Scene files may give clips and wrapMode in either order, since setWrapMode updates existing
    // states and AddClip applies the stored mode to new ones.
    defineClass<A>("Animation").finiteNumbers()
        .base<SceneComponent>()
        .component()
        .property("clip", &A::clip, &A::setClip, authored, doc("The default clip (Play with no name), added under its name."))
        .property("clips", &A::clips, &A::setClips, authored, doc("Every clip, each under its own name."))
        .property("playAutomatically", &A::playAutomatically, &A::setPlayAutomatically, authored,
                  doc("Plays the default clip when the component is enabled."))
        .property("wrapMode", &A::wrapMode, &A::setWrapMode, authored, doc("Set on every state; Default leaves each to its clip."))
        .property("isPlaying", &A::isPlaying, doc("Whether any clip plays."))
        .method("Play", &A::Play, defaults(std::string()), doc("Plays the named clip (none: the default) alone from its start; false when there is none.", {"name"}))
        .method("CrossFade", &A::CrossFade, defaults(0.3f),
                doc("Fades the named clip in and the others out over fadeLength seconds.", {"name", "fadeLength"}))
        .method("Stop", &A::Stop, defaults(std::string()), doc("Stops and rewinds the named clip, or every clip.", {"name"}))
        .method("IsPlaying", &A::IsPlaying, doc("Whether the named clip plays.", {"name"}))
        .method("AddClip", &A::AddClip, doc("Adds the clip under name (replacing a clip of that name).", {"clip", "name"}))
        .method("RemoveClip", &A::RemoveClip, doc("Removes the clip of that name.", {"name"}))
        .method("GetClip", &A::GetClip, doc("The clip of that name, or nil.", {"name"}))
        .method("GetState", &A::GetState, doc("The state of the clip of that name (time, speed, weight...), or nil.", {"name"}))
        .method("GetClipCount", &A::GetClipCount)
        .method("Sample", &A::Sample, doc("Writes the playing clips at their present times now."))
        .describe("Plays named clips on its object and those below it; sampled after the frame's updates.");

    // The script name differs from the C++ type's name, so searching for one does not find the
    // other.
    defineEnum<AnimatorParameterType>("AnimatorControllerParameterType")
        .value("Float", AnimatorParameterType::Float)
        .value("Int", AnimatorParameterType::Int)
        .value("Bool", AnimatorParameterType::Bool)
        .value("Trigger", AnimatorParameterType::Trigger)
        .describe("The kinds of an animator's parameters.");

    // FromJson has no file whose folder could serve as a base, hence the extra folder argument,
    // which is empty by default.
    defineClass<AnimatorController>("AnimatorController")
        .staticMethod("Load", &AnimatorController::fromFile, doc("Reads a controller from a JSON file; clip paths are relative to it.", {"path"}))
        .staticMethod("FromJson", &AnimatorController::fromJson, defaults(std::string()),
                      doc("Reads a controller from JSON text; relative clip paths point into folder.", {"name", "json", "folder"}))
        .property("name", &AnimatorController::name)
        .describe("An animator's states, parameters and transitions.");

    using M = Animator;
    // Play's default of 0 enters a state at the start of its clip; 0.5 with a clip of 2 seconds
    // enters it 1 second in. CrossFade declares no default duration, unlike Animation's, which is
    // 0.3.
    defineClass<M>("Animator").finiteNumbers()
        .base<SceneComponent>()
        .component()
        .property("runtimeAnimatorController", &M::controller, &M::setController, authored,
                  doc("The controller; setting it resets the parameters and enters the default state."))
        .property("speed", &M::speed, &M::setSpeed, authored, doc("Multiplies the play rate of every state."))
        .property("isInTransition", &M::isInTransition, doc("Whether a cross-fade between states runs."))
        .property("currentStateName", &M::currentStateName, doc("The state playing (the one faded to during a transition)."))
        .property("currentNormalizedTime", &M::currentNormalizedTime, doc("The current state's play time in clip lengths."))
        .method("SetTrigger", &M::SetTrigger, doc("Sets a trigger until a transition takes it.", {"name"}))
        .method("ResetTrigger", &M::ResetTrigger, doc("Clears a trigger.", {"name"}))
        .method("SetBool", &M::SetBool, doc("Sets a Bool parameter.", {"name", "value"}))
        .method("GetBool", &M::GetBool, doc("A Bool parameter (or whether a trigger is set).", {"name"}))
        .method("SetFloat", &M::SetFloat, doc("Sets a Float parameter.", {"name", "value"}))
        .method("GetFloat", &M::GetFloat, doc("A Float parameter.", {"name"}))
        .method("SetInteger", &M::SetInteger, doc("Sets an Int parameter.", {"name", "value"}))
        .method("GetInteger", &M::GetInteger, doc("An Int parameter.", {"name"}))
        .method("Play", &M::Play, defaults(0.0f), doc("Goes to the state at once, normalizedTime into its clip.", {"stateName", "normalizedTime"}))
        .method("CrossFade", &M::CrossFade, doc("Fades to the state over seconds.", {"stateName", "seconds"}))
        .describe("Plays the states of its controller, moving between them on its parameters.");
}

}  // namespace tw
