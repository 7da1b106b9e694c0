/*
 * Turns a JSON description of an animation state machine into an AnimatorController and runs it on
 * a scene object. Loading resolves names to indexes, so an Animator's parameter values and its
 * player's states stand in the same order as the controller's lists. At each step the player first
 * calls back into the Animator, which tests the transitions and may switch state. Script calls and
 * transitions both go through enter, which plays or fades the state and makes it current. Enabling
 * registers the player with the AnimationSystem; disabling takes it out and forgets the current
 * state.
 */
#include "platform/animation/Animator.h"

#include <cmath>
#include <filesystem>

#include "platform/engine/Json.h"

#include "platform/animation/AnimationSystem.h"
#include "platform/engine/Engine.h"
#include "platform/engine/FileIo.h"

namespace tw {
namespace {

using json = nlohmann::json;

// Spelled as in the JSON, so that error messages name a type the way the controller's text does.
const char* typeName(AnimatorParameterType t) {
    switch (t) {
        case AnimatorParameterType::Float: return "Float";
        case AnimatorParameterType::Int: return "Int";
        case AnimatorParameterType::Bool: return "Bool";
        case AnimatorParameterType::Trigger: return "Trigger";
    }
    // Reached only by a value outside the enum.
    return "?";
}

// Checked access to the JSON: each helper either returns a usable value or throws an
// AnimationError that names the controller and the place.
struct ControllerReader {
    std::string name;
    std::string folder;
    // Being noreturn, it lets callers go on without an else after a failed check. `where` is a
    // path such as "states[2].clip"; empty, it is left out of the message.
    [[noreturn]] void fail(const std::string& where, const std::string& what) const {
        throw AnimationError("AnimatorController '" + name + "': " + (where.empty() ? "" : where + ": ") + what);
    }
    // The reference points into `o`, so it lives only as long as the parsed document.
    const json& need(const json& o, const char* key, const std::string& where) const {
        auto it = o.find(key);
        if (it == o.end()) fail(where, std::string("missing key \"") + key + "\"");
        return *it;
    }
    // An empty string is refused like a missing one, since names are what the parts of a
    // controller find each other by.
    std::string text(const json& o, const char* key, const std::string& where) const {
        const json& j = need(o, key, where);
        if (!j.is_string() || j.get<std::string>().empty()) fail(where + "." + key, "expected a name");
        return j.get<std::string>();
    }
    // Integers pass as well as fractions; true and false do not, as JSON keeps them apart from
    // numbers.
    double number(const json& j, const std::string& where) const {
        if (!j.is_number() || !std::isfinite(j.get<double>())) fail(where, "expected a number");
        return j.get<double>();
    }
};

}  // namespace

// The index also addresses Animator::values_, which is filled in the same order; -1 when there is
// no such parameter.
int AnimatorController::parameterIndex(const std::string& name) const {
    for (std::size_t i = 0; i < parameters_.size(); ++i)
        if (parameters_[i].name == name) return static_cast<int>(i);
    return -1;
}

// The index also addresses the states of the Animator's player, built in the same order; -1 when
// there is no such state.
int AnimatorController::stateIndex(const std::string& name) const {
    for (std::size_t i = 0; i < states_.size(); ++i)
        if (states_[i].name == name) return static_cast<int>(i);
    return -1;
}

// The path doubles as the controller's name in errors, and its folder is the base for relative
// clip paths.
std::shared_ptr<AnimatorController> AnimatorController::fromFile(const std::string& path) {
    auto content = readFileIfPresent(path);
    if (!content) throw AnimationError("AnimatorController '" + path + "': cannot read the file");
    return fromJson(path, *content, std::filesystem::path(path).parent_path().string());
}

// Parameters and states are read first, because the default state and the transitions are resolved
// to indexes into them. The first error throws, so a caller gets a whole controller or none.
std::shared_ptr<AnimatorController> AnimatorController::fromJson(const std::string& name, const std::string& text, const std::string& folder) {
    ControllerReader r{name, folder};
    json doc;
    try {
        // The callback sees the depth while parsing goes on, so nesting beyond 40 levels stops the
        // parse early. Returning true keeps the value.
        doc = json::parse(text, [](int depth, json::parse_event_t, json&) {
            if (depth > 40) throw AnimationError("nests too deeply");
            return true;
        });
    } catch (const json::exception& e) {
        r.fail("", std::string("not valid JSON (") + e.what() + ")");
    } catch (const AnimationError& e) {
        // Thrown again through fail, so that the message gains the controller's name.
        r.fail("", e.what());
    }
    if (!doc.is_object()) r.fail("", "expected an object with \"states\"");
    auto c = std::make_shared<AnimatorController>();
    c->name_ = name;
    if (auto it = doc.find("parameters"); it != doc.end()) {
        if (!it->is_array()) r.fail("parameters", "expected an array");
        for (std::size_t i = 0; i < it->size(); ++i) {
            std::string at = "parameters[" + std::to_string(i) + "]";
            const json& p = (*it)[i];
            if (!p.is_object()) r.fail(at, "expected an object");
            Parameter param;
            param.name = r.text(p, "name", at);
            std::string type = r.text(p, "type", at);
            if (type == "Float") param.type = AnimatorParameterType::Float;
            else if (type == "Int") param.type = AnimatorParameterType::Int;
            else if (type == "Bool") param.type = AnimatorParameterType::Bool;
            else if (type == "Trigger") param.type = AnimatorParameterType::Trigger;
            else r.fail(at + ".type", "expected \"Float\", \"Int\", \"Bool\" or \"Trigger\"");
            // A boolean default becomes 1 or 0, as values of all four types are held as numbers.
            // It is tested first because number would refuse it.
            if (auto d = p.find("default"); d != p.end())
                param.initial = d->is_boolean() ? (d->get<bool>() ? 1 : 0) : r.number(*d, at + ".default");
            // Checked before the parameter is added, so it cannot match itself. A second one of
            // the same name could never be reached, since the lookup stops at the first.
            if (c->parameterIndex(param.name) >= 0) r.fail(at, "parameter \"" + param.name + "\" is declared twice");
            c->parameters_.push_back(param);
        }
    }
    const json& states = r.need(doc, "states", "");
    // An Animator enters a state by index without a range check, so there must be one to start in.
    if (!states.is_array() || states.empty()) r.fail("states", "expected an array of at least one state");
    for (std::size_t i = 0; i < states.size(); ++i) {
        std::string at = "states[" + std::to_string(i) + "]";
        const json& s = states[i];
        if (!s.is_object()) r.fail(at, "expected an object");
        State state;
        state.name = r.text(s, "name", at);
        // Reserved: as a transition's "from" it would be ambiguous with a state of that name.
        if (state.name == "*") r.fail(at + ".name", "\"*\" stands for any state");
        if (c->stateIndex(state.name) >= 0) r.fail(at, "state \"" + state.name + "\" is declared twice");
        const json& clip = r.need(s, "clip", at);
        // A string is the path of a clip file; anything else is read as the clip itself, written
        // in place.
        try {
            if (clip.is_string()) {
                std::filesystem::path p(clip.get<std::string>());
                // With folder "ui/anim", the clip "../walk.json" becomes "ui/walk.json" once
                // normalized. Absolute paths stay as they are.
                if (p.is_relative() && !folder.empty()) p = std::filesystem::path(folder) / p;
                state.clip = AnimationClip::fromFile(p.lexically_normal().string());
            } else {
                state.clip = AnimationClip::fromValue(state.name, clip);
            }
        } catch (const AnimationError& e) {
            // Puts the state's place in front of the clip's own message.
            r.fail(at + ".clip", e.what());
        }
        if (auto it = s.find("speed"); it != s.end()) state.speed = static_cast<float>(r.number(*it, at + ".speed"));
        if (auto it = s.find("loop"); it != s.end()) {
            if (!it->is_boolean()) r.fail(at + ".loop", "expected true or false");
            state.wrapMode = it->get<bool>() ? WrapMode::Loop : WrapMode::ClampForever;
        } else {
            // A Once state stops after its end, but the machine's current state has to hold its
            // last pose until a transition leaves it, so Once becomes ClampForever. Other modes
            // are taken from the clip.
            state.wrapMode = state.clip->wrapMode() == WrapMode::Once ? WrapMode::ClampForever : state.clip->wrapMode();
        }
        c->states_.push_back(std::move(state));
    }
    // Optional; left out, the index keeps its initial value.
    if (auto it = doc.find("defaultState"); it != doc.end()) {
        if (!it->is_string() || c->stateIndex(it->get<std::string>()) < 0) r.fail("defaultState", "expected the name of a state");
        c->defaultState_ = c->stateIndex(it->get<std::string>());
    }
    if (auto it = doc.find("transitions"); it != doc.end()) {
        if (!it->is_array()) r.fail("transitions", "expected an array");
        for (std::size_t i = 0; i < it->size(); ++i) {
            std::string at = "transitions[" + std::to_string(i) + "]";
            const json& t = (*it)[i];
            if (!t.is_object()) r.fail(at, "expected an object");
            Transition tr;
            std::string from = r.text(t, "from", at), to = r.text(t, "to", at);
            // -1 stands for any state, the same value stateIndex gives for an unknown name, hence
            // the extra test for "*" in the next check.
            tr.from = from == "*" ? -1 : c->stateIndex(from);
            if (from != "*" && tr.from < 0) r.fail(at + ".from", "no state \"" + from + "\"");
            tr.to = c->stateIndex(to);
            if (tr.to < 0) r.fail(at + ".to", "no state \"" + to + "\"");
            // In seconds. At 0, enter switches at once instead of fading.
            if (auto d = t.find("duration"); d != t.end()) {
                tr.duration = static_cast<float>(r.number(*d, at + ".duration"));
                if (tr.duration < 0) r.fail(at + ".duration", "cannot be negative");
            }
            // In passes of the clip, not seconds: 0.75 is three quarters through a pass, 2 is
            // after two full passes.
            if (auto e = t.find("exitTime"); e != t.end()) {
                tr.hasExitTime = true;
                tr.exitTime = static_cast<float>(r.number(*e, at + ".exitTime"));
                if (tr.exitTime < 0) r.fail(at + ".exitTime", "cannot be negative");
            }
            if (auto cs = t.find("conditions"); cs != t.end()) {
                if (!cs->is_array()) r.fail(at + ".conditions", "expected an array");
                for (std::size_t k = 0; k < cs->size(); ++k) {
                    std::string cat = at + ".conditions[" + std::to_string(k) + "]";
                    const json& cj = (*cs)[k];
                    if (!cj.is_object()) r.fail(cat, "expected an object");
                    Condition cond;
                    std::string param = r.text(cj, "parameter", cat);
                    cond.parameter = c->parameterIndex(param);
                    if (cond.parameter < 0) r.fail(cat + ".parameter", "no parameter \"" + param + "\"");
                    AnimatorParameterType type = c->parameters_[static_cast<std::size_t>(cond.parameter)].type;
                    // If is the default mode, so a condition on a Float or Int has to name its
                    // mode or it is refused below.
                    std::string mode = cj.contains("mode") ? r.text(cj, "mode", cat) : "If";
                    static const std::pair<const char*, Mode> modes[] = {{"If", Mode::If},       {"IfNot", Mode::IfNot},
                                                                         {"Greater", Mode::Greater}, {"Less", Mode::Less},
                                                                         {"Equals", Mode::Equals}, {"NotEqual", Mode::NotEqual}};
                    bool known = false;
                    for (const auto& [n, m] : modes)
                        if (mode == n) {
                            cond.mode = m;
                            known = true;
                        }
                    if (!known) r.fail(cat + ".mode", "expected If, IfNot, Greater, Less, Equals or NotEqual");
                    bool onOff = type == AnimatorParameterType::Bool || type == AnimatorParameterType::Trigger;
                    bool modeOnOff = cond.mode == Mode::If || cond.mode == Mode::IfNot;
                    // If and IfNot go with Bool and Trigger, the comparisons with Float and Int.
                    // "Greater" on a Bool gives true against false here and is refused.
                    if (onOff != modeOnOff)
                        r.fail(cat + ".mode", mode + " does not apply to the " + typeName(type) + " parameter \"" + param + "\"");
                    // The pairing check lets IfNot through for triggers, so it is refused
                    // separately.
                    if (type == AnimatorParameterType::Trigger && cond.mode == Mode::IfNot)
                        r.fail(cat + ".mode", "a trigger is tested with If");
                    // Required for number parameters; for on/off ones a threshold in the text is
                    // not read.
                    if (!onOff) cond.threshold = r.number(r.need(cj, "threshold", cat), cat + ".threshold");
                    tr.conditions.push_back(cond);
                }
            }
            // With neither, nothing would hold the transition back and its state would be left at
            // the first evaluation.
            if (tr.conditions.empty() && !tr.hasExitTime) r.fail(at, "a transition needs conditions or an exitTime");
            // The order of the text is kept and matters: the first transition that passes is the
            // one taken.
            c->transitions_.push_back(std::move(tr));
        }
    }
    return c;
}

Animator::Animator() : player_(*this) {
    // A plain function pointer, so the lambda captures nothing and gets the Animator back from the
    // owner; the cast holds because the player was built with *this.
    player_.beforeStep = [](SceneComponent& owner, double dt) {
        auto& self = static_cast<Animator&>(owner);
        // Counts down to exactly 0, which lets transitions be tested again. A 0.25 second fade at
        // 0.1 per frame leaves 0.15, 0.05, then 0.
        if (self.fading_ > 0) self.fading_ = std::max(0.0f, self.fading_ - static_cast<float>(dt));
        self.evaluateTransitions();
    };
}

Animator::~Animator() {
    // The system keeps a bare pointer to the player, so it must be taken out before the player
    // goes. Null if this was never enabled; after a disable, remove finds nothing to do.
    if (system_) system_->remove(player_);
}

// Starts afresh: the old states, parameter values and any running fade are dropped. Null leaves
// the Animator without a machine.
void Animator::setController(std::shared_ptr<AnimatorController> controller) {
    controller_ = std::move(controller);
    player_.states().clear();
    values_.clear();
    current_ = -1;
    fading_ = 0;
    // Both paths rebind, because what the player found for the old states' curves no longer
    // applies.
    if (!controller_) return player_.rebind();
    for (const auto& p : controller_->parameters()) values_.push_back(p.initial);
    for (const auto& s : controller_->states()) {
        auto state = std::make_shared<AnimationState>(s.name, s.clip);
        state->setSpeed(s.speed);
        state->setWrapMode(s.wrapMode);
        player_.states().push_back(std::move(state));
    }
    player_.rebind();
    // Otherwise OnEnable enters the default state, as current_ is still -1.
    if (isActiveAndEnabled()) enter(controller_->defaultState(), 0, 0);
}

void Animator::setSpeed(float s) {
    // A NaN or infinite factor would spoil the play times it multiplies into.
    if (!std::isfinite(s)) throw AnimationError("Animator.speed must be a finite number");
    speed_ = s;
    player_.speed = s;
}

// Gives an index valid for values_ or throws; having no controller counts as having no such
// parameter.
int Animator::requireParameter(const std::string& name, AnimatorParameterType type) const {
    int i = controller_ ? controller_->parameterIndex(name) : -1;
    if (i < 0) throw AnimationError("Animator on '" + sceneObject().name() + "': no parameter \"" + name + "\"");
    AnimatorParameterType has = controller_->parameters()[static_cast<std::size_t>(i)].type;
    // The Bool accessors also accept a trigger, but the trigger calls refuse a Bool.
    bool fits = has == type || (type == AnimatorParameterType::Bool && has == AnimatorParameterType::Trigger);
    if (!fits)
        throw AnimationError("Animator on '" + sceneObject().name() + "': parameter \"" + name + "\" is a " + typeName(has) +
                             ", not a " + typeName(type));
    return i;
}

// The trigger stays set, even across frames and fades, until a transition uses it up or it is
// reset.
void Animator::SetTrigger(const std::string& name) { values_[static_cast<std::size_t>(requireParameter(name, AnimatorParameterType::Trigger))] = 1; }
void Animator::ResetTrigger(const std::string& name) { values_[static_cast<std::size_t>(requireParameter(name, AnimatorParameterType::Trigger))] = 0; }
void Animator::SetBool(const std::string& name, bool value) {
    values_[static_cast<std::size_t>(requireParameter(name, AnimatorParameterType::Bool))] = value ? 1 : 0;
}
bool Animator::GetBool(const std::string& name) const {
    return values_[static_cast<std::size_t>(requireParameter(name, AnimatorParameterType::Bool))] != 0;
}
void Animator::SetFloat(const std::string& name, float value) {
    // NaN would make ordering and equality conditions fail whatever their threshold.
    if (!std::isfinite(value)) throw AnimationError("Animator.SetFloat: \"" + name + "\" must be a finite number");
    values_[static_cast<std::size_t>(requireParameter(name, AnimatorParameterType::Float))] = value;
}
float Animator::GetFloat(const std::string& name) const {
    return static_cast<float>(values_[static_cast<std::size_t>(requireParameter(name, AnimatorParameterType::Float))]);
}
void Animator::SetInteger(const std::string& name, int value) {
    // A double holds every 32-bit int exactly, so Equals and NotEqual compare reliably.
    values_[static_cast<std::size_t>(requireParameter(name, AnimatorParameterType::Int))] = value;
}
int Animator::GetInteger(const std::string& name) const {
    return static_cast<int>(values_[static_cast<std::size_t>(requireParameter(name, AnimatorParameterType::Int))]);
}

// Switches at once, whatever the transitions say and even in the middle of a fade. A state chosen
// while disabled is kept, since OnEnable enters the default only when there is no current state.
void Animator::Play(const std::string& state, float normalizedTime) {
    int i = controller_ ? controller_->stateIndex(state) : -1;
    if (i < 0) throw AnimationError("Animator on '" + sceneObject().name() + "': no state \"" + state + "\"");
    enter(i, 0, normalizedTime);
}

// Without a positive time, or towards the state already current, this restarts the state like
// Play.
void Animator::CrossFade(const std::string& state, float seconds) {
    int i = controller_ ? controller_->stateIndex(state) : -1;
    if (i < 0) throw AnimationError("Animator on '" + sceneObject().name() + "': no state \"" + state + "\"");
    enter(i, seconds, 0);
}

// During a fade this is already the state being faded to; empty when no state is current.
std::string Animator::currentStateName() const {
    return current_ >= 0 ? controller_->states()[static_cast<std::size_t>(current_)].name : std::string();
}

double Animator::currentNormalizedTime() const {
    return current_ >= 0 ? player_.states()[static_cast<std::size_t>(current_)]->normalizedTime() : 0;
}

// `state` must be a valid index. The switch counts as done at once: current_ names the new state
// while the old one may still be fading out.
void Animator::enter(int state, float fadeSeconds, double normalizedTime) {
    AnimationState& s = *player_.states()[static_cast<std::size_t>(state)];
    // A fade needs another state to come from; a state cannot fade into itself.
    if (fadeSeconds > 0 && current_ >= 0 && state != current_) {
        s.setEnabled(false);  // a state faded to starts from its beginning
        player_.crossFade(s, fadeSeconds);
        fading_ = fadeSeconds;
    } else {
        player_.play(s);
        fading_ = 0;
    }
    // Has to follow play or crossFade, which put the state at its start and would undo the jump.
    if (normalizedTime != 0) s.setNormalizedTime(normalizedTime);
    current_ = state;
}

// Bools and triggers are tested as zero or not zero; only the comparisons use the threshold.
bool Animator::holds(const AnimatorController::Condition& c) const {
    double v = values_[static_cast<std::size_t>(c.parameter)];
    switch (c.mode) {
        case AnimatorController::Mode::If: return v != 0;
        case AnimatorController::Mode::IfNot: return v == 0;
        case AnimatorController::Mode::Greater: return v > c.threshold;
        case AnimatorController::Mode::Less: return v < c.threshold;
        case AnimatorController::Mode::Equals: return v == c.threshold;
        case AnimatorController::Mode::NotEqual: return v != c.threshold;
    }
    return false;
}

void Animator::evaluateTransitions() {
    // Nothing is tested during a fade, so fades do not interrupt each other; a trigger set
    // meanwhile waits for the end.
    if (!controller_ || current_ < 0 || fading_ > 0) return;
    const double n = currentNormalizedTime();
    for (const auto& t : controller_->transitions()) {
        // An any-state transition is passed over when its target is already current, or it would
        // restart that state as long as its conditions held. One that names the same state in
        // "from" and "to" may still restart it.
        if (t.from != current_ && !(t.from < 0 && t.to != current_)) continue;
        if (t.hasExitTime) {
            // Below 1, the exit time comes round in every pass of a looping state.
            double at = t.exitTime < 1 ? n - std::floor(n) : n;
            // With exitTime 0.75, n = 2.25 gives 0.25 and waits, while n = 2.8 gives 0.8 and
            // passes. With exitTime 2, n itself is compared, so 1.8 waits.
            if (at < t.exitTime) continue;
        }
        // Starts true, so a transition with only an exit time passes here.
        bool all = true;
        for (const auto& c : t.conditions) all = all && holds(c);
        if (!all) continue;
        // Triggers are used up only once the whole transition is taken; one that fails on another
        // condition leaves them set.
        for (const auto& c : t.conditions)
            if (controller_->parameters()[static_cast<std::size_t>(c.parameter)].type == AnimatorParameterType::Trigger)
                values_[static_cast<std::size_t>(c.parameter)] = 0;
        enter(t.to, t.duration, 0);
        // At most one transition per step: current_ has changed and n belongs to the state just
        // left.
        return;
    }
}

// Rebinds because the scene may have changed while the player was not stepped.
void Animator::OnEnable() {
    system_ = &engine().service<AnimationSystem>();
    system_->add(player_, *this);
    player_.rebind();
    if (controller_ && current_ < 0) enter(controller_->defaultState(), 0, 0);
}

// Taking the player out only blanks its entry in the system, so an animation event may disable
// this component while the system is walking its players.
void Animator::OnDisable() {
    // Enabled again, the machine starts over in its default state; the parameters keep their values.
    player_.stopAll();
    // -1 is what makes the next OnEnable enter the default state.
    current_ = -1;
    fading_ = 0;
    if (system_) system_->remove(player_);
}

}  // namespace tw
