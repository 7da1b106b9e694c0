#pragma once
// Animator: a state machine of clips. Its AnimatorController (a JSON file, docs/animation.md) names
// the parameters (Trigger, Bool, Float, Int), the states (each bound to a clip, with a speed and an
// optional loop), the default state, and the transitions: from a state (or from any state, "*") to
// another when all of their conditions hold and, if the transition has an exit time, once the state
// has played that far; the move is a cross-fade over the transition's duration. A trigger stays set
// until a transition that tests it is taken (or ResetTrigger). Transitions are checked each frame
// before the clips advance, the first one that holds is taken, and none while a cross-fade runs.
// States hold their last frame at the end of a clip that does not loop. Disabled and enabled again,
// an Animator starts over in its default state.
// Ownership: a controller is immutable and shared; each Animator keeps its own parameter values.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/animation/AnimationPlayer.h"
#include "platform/engine/SceneComponent.h"

namespace tw {

class AnimationSystem;

enum class AnimatorParameterType { Float = 1, Int = 3, Bool = 4, Trigger = 9 };

class AnimatorController {
public:
    struct Parameter {
        std::string name;
        AnimatorParameterType type = AnimatorParameterType::Float;
        double initial = 0;
    };
    struct State {
        std::string name;
        std::shared_ptr<AnimationClip> clip;
        float speed = 1;
        WrapMode wrapMode = WrapMode::Default;
    };
    enum class Mode { If, IfNot, Greater, Less, Equals, NotEqual };
    struct Condition {
        int parameter = 0;
        Mode mode = Mode::If;
        double threshold = 0;
    };
    struct Transition {
        int from = -1;  // -1: from any state
        int to = 0;
        std::vector<Condition> conditions;
        bool hasExitTime = false;
        float exitTime = 1;   // in lengths of the state's clip
        float duration = 0;   // seconds of cross-fade
    };

    // Throws AnimationError naming the file and the place inside it. Clips are given inline (a clip
    // object) or as file paths relative to the controller's folder.
    static std::shared_ptr<AnimatorController> fromFile(const std::string& path);
    // `folder` is where relative clip paths point (empty: the working directory); `name` names it in errors.
    static std::shared_ptr<AnimatorController> fromJson(const std::string& name, const std::string& text, const std::string& folder = {});

    const std::string& name() const { return name_; }
    const std::vector<Parameter>& parameters() const { return parameters_; }
    const std::vector<State>& states() const { return states_; }
    const std::vector<Transition>& transitions() const { return transitions_; }
    int defaultState() const { return defaultState_; }
    int parameterIndex(const std::string& name) const;
    int stateIndex(const std::string& name) const;

private:
    std::string name_;
    std::vector<Parameter> parameters_;
    std::vector<State> states_;
    std::vector<Transition> transitions_;
    int defaultState_ = 0;
};

class Animator : public SceneComponent {
public:
    Animator();
    ~Animator() override;

    std::shared_ptr<AnimatorController> controller() const { return controller_; }
    void setController(std::shared_ptr<AnimatorController> controller);
    float speed() const { return speed_; }
    void setSpeed(float s);

    void SetTrigger(const std::string& name);
    void ResetTrigger(const std::string& name);
    void SetBool(const std::string& name, bool value);
    bool GetBool(const std::string& name) const;
    void SetFloat(const std::string& name, float value);
    float GetFloat(const std::string& name) const;
    void SetInteger(const std::string& name, int value);
    int GetInteger(const std::string& name) const;
    // Goes to the state at once (no fade), `normalizedTime` into its clip.
    void Play(const std::string& state, float normalizedTime);
    void CrossFade(const std::string& state, float seconds);
    // The state playing (the one being faded to during a transition).
    std::string currentStateName() const;
    double currentNormalizedTime() const;
    bool isInTransition() const { return fading_ > 0; }

    ClipPlayer& player() { return player_; }
    // Takes the first transition that holds now (what each frame does before the clips advance).
    void evaluateTransitions();

    void OnEnable() override;
    void OnDisable() override;

private:
    friend class AnimationSystem;
    int requireParameter(const std::string& name, AnimatorParameterType type) const;
    bool holds(const AnimatorController::Condition& c) const;
    void enter(int state, float fadeSeconds, double normalizedTime);

    ClipPlayer player_;
    std::shared_ptr<AnimatorController> controller_;
    std::vector<double> values_;  // the parameters' values, by index
    int current_ = -1;
    float fading_ = 0;  // seconds left of the running cross-fade
    float speed_ = 1;
    AnimationSystem* system_ = nullptr;
};

}  // namespace tw
