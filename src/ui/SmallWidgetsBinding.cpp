// Script bindings of the small widgets, and how a loop recipe is written in stored object files:
//     {"type": 2, "a": 0, "b": 10, "time": 1}     (type: a UILoopEffectType number; missing keys keep their defaults)
#include "ui/SmallWidgetsBinding.h"

#include "platform/binding/ClassBinder.h"
#include "platform/tweening/TweenScriptBinding.h"
#include "platform/engine/Gradient.h"
#include "ui/ClickEffect.h"
#include "ui/UIGradient.h"
#include "ui/UILoopEffect.h"
#include "ui/UIMoney.h"

namespace tw {

// Builds a recipe from one JSON object by starting with a default Config and overwriting a field
// for each key found. For example {"type": 2, "b": 10} sets type and b and leaves a and time at
// Config's own defaults. One unknown key or undecodable value throws, and the partly filled recipe
// is discarded.
template <>
struct StoredValue<UILoopEffect::Config> {
    // The same shape is spelled out in decode's error text, so a new key has to be added in both
    // places and in the key chain.
    static std::string form() { return "{\"type\": n, \"a\": x, \"b\": y, \"time\": seconds}"; }
    static UILoopEffect::Config decode(const nlohmann::json& j, const StoredObjectIds& ids) {
        // Checked before the loop because items() also walks arrays, using the index as key, and
        // yields nothing for null, which would otherwise pass as a recipe of defaults.
        if (!j.is_object()) throw StoredObjectError("expected a loop recipe {\"type\": n, \"a\": x, \"b\": y, \"time\": seconds}");
        UILoopEffect::Config c;
        for (const auto& [key, value] : j.items()) {
            // Each value is decoded by the StoredValue of its field's type, so what counts as a
            // valid number or type is decided there; ids is only passed along.
            if (key == "type")
                c.type = StoredValue<UILoopEffect::Type>::decode(value, ids);
            else if (key == "a")
                c.a = StoredValue<float>::decode(value, ids);
            else if (key == "b")
                c.b = StoredValue<float>::decode(value, ids);
            else if (key == "time")
                c.time = StoredValue<float>::decode(value, ids);
            else
                throw StoredObjectError("a loop recipe has no key " + key);
        }
        // An empty object {} also arrives here and gives a recipe made of defaults.
        return c;
    }
};

namespace {

// Scripts read the keys one by one through keyCount, GetKeyTime and GetKeyColor, and change them
// only through AddKey and ClearKeys.
void bindGradient() {
    defineClass<Gradient>("Gradient")
        .constructor<>()
        .method("AddKey", &Gradient::addKey, doc("Adds a colour key at a time in 0..1.", {"time", "color"}))
        .method("ClearKeys", &Gradient::clear)
        .method("Evaluate", &Gradient::evaluate, doc("The colour at t.", {"t"}))
        .property("keyCount", [](Gradient& g) { return static_cast<int>(g.keys().size()); })
        .method("GetKeyTime", [](Gradient& g, int i) {
            // Indexes start at 0: with two keys, 0 and 1 pass while -1 and 2 throw. The sign has
            // to be tested before the cast to size_t below, which would turn -1 into a huge index.
            if (i < 0 || i >= static_cast<int>(g.keys().size())) throw std::out_of_range("no gradient key " + std::to_string(i));
            return g.keys()[static_cast<std::size_t>(i)].time;
        }, doc("", {"index"}))
        .method("GetKeyColor", [](Gradient& g, int i) {
            // The bounds match GetKeyTime's, so one loop over keyCount can read time and colour
            // with the same index.
            if (i < 0 || i >= static_cast<int>(g.keys().size())) throw std::out_of_range("no gradient key " + std::to_string(i));
            // The lambda returns the colour by value, so changing the result leaves the gradient's
            // key as it was.
            return g.keys()[static_cast<std::size_t>(i)].color;
        }, doc("", {"index"}))
        .describe("Colour keys over 0..1, blended linearly.");
}

}  // namespace

// Value types and enums are registered ahead of the classes that use them: Tween types before
// ClickEffect.tweener, Gradient before UIGradient.gradient, and each enum before the class with a
// member or constructor argument of that type. Keep this order when adding a widget.
void bindSmallWidgetClasses() {
    static bool bound = false;  // registrations are final: once per process
    if (bound) return;
    // The flag is set before the work starts, so a call after a failed registration does not begin
    // again, and bindTweenTypes and bindGradient are skipped along with the rest.
    bound = true;
    bindTweenTypes();
    bindGradient();

    // moneyText is a property because the member is a Ref: the getter hands out the plain pointer
    // and the setter wraps it again. The other members are bound directly, so a script that writes
    // isStart, index or cdTime changes the state of a running count-up with no check in between.
    defineClass<UIMoney>("UIMoney").finiteNumbers()
        .base<SceneComponent>()
        .component()
        .property("moneyText", [](UIMoney& m) { return m.moneyText.get(); }, [](UIMoney& m, Text* t) { m.moneyText = Ref<Text>(t); },
                  authored, doc("The label showing the value."))
        .field("addMoney", &UIMoney::addMoney, authored, doc("Amount added per step."))
        .field("startMoney", &UIMoney::startMoney, authored, doc("The value shown."))
        .field("cdTime", &UIMoney::cdTime, authored, doc("Seconds until the next step."))
        .field("isStart", &UIMoney::isStart, authored, doc("Whether a count-up is running."))
        .field("index", &UIMoney::index, authored, doc("Steps done in the running count-up."))
        .field("maxTimes", &UIMoney::maxTimes, authored, doc("Steps per count-up."))
        .method("goldAnim", &UIMoney::goldAnim, doc("Shows _startMoney and counts up by _addMoney in maxTimes steps.", {"_startMoney", "_addMoney"}))
        .method("Update", &UIMoney::Update, doc("One step of the count-up when due."))
        .method("Awake", &UIMoney::Awake, doc("The creation step; does nothing."))
        .describe("A counter label that counts up in timed steps.");

    // Stored recipes hold the number of an enumerator, not its name, so renumbering the C++ enum
    // would change what existing object files mean.
    defineEnum<UILoopEffect::Type>("UILoopEffectType")
        .value("Unknown", UILoopEffect::Type::Unknown)
        .value("MoveX", UILoopEffect::Type::MoveX)
        .value("MoveY", UILoopEffect::Type::MoveY)
        .value("Scale", UILoopEffect::Type::Scale)
        .value("Rotate", UILoopEffect::Type::Rotate)
        .value("Alpha", UILoopEffect::Type::Alpha)
        .describe("What a UILoopEffect recipe animates.");
    using Config = UILoopEffect::Config;
    // Scripts may leave out trailing arguments: a call with MoveY and 5 gives a = 5, b = 0 and
    // time = 1. These defaults are written here, apart from Config's own initialisers that decode
    // relies on, so change the two together.
    defineClass<Config>("UILoopEffectConfig").finiteNumbers()
        .constructor<UILoopEffect::Type, float, float, float>(defaults(UILoopEffect::Type::Unknown, 0.0f, 0.0f, 1.0f),
                                                              doc("", {"type", "a", "b", "time"}))
        .field("type", &Config::type)
        .field("a", &Config::a)
        .field("b", &Config::b)
        .field("time", &Config::time, doc("Seconds per leg."))
        .describe("One UILoopEffect recipe: type, a and b (meaning by type), time per leg.");
    // configs and sequences are returned by value, so a script edits a recipe by changing the
    // array and assigning it back. The setter only stores the list and leaves running sequences
    // alone; new recipes take effect when start builds sequences from them.
    defineClass<UILoopEffect>("UILoopEffect").finiteNumbers()
        .base<EventSender>()
        .component()
        .property("configs", [](UILoopEffect& e) { return e.configs; },
                  [](UILoopEffect& e, std::vector<Config> c) { e.configs = std::move(c); }, authored, doc("The recipes."))
        .property("sequences", [](UILoopEffect& e) { return e.sequences; }, doc("The running sequences."))
        .field("valid", &UILoopEffect::valid, authored, doc("Whether the loops start when the component is created."))
        .method("start", &UILoopEffect::start, doc("Builds and starts one endless sequence per recipe."))
        .method("stop", &UILoopEffect::stop, doc("Kills the sequences."))
        .describe("Endless idle animations of a UI element: bobbing, pulsing, swinging, blinking.");

    defineEnum<ClickEffect::Type>("ClickEffectType")
        .value("None", ClickEffect::Type::None)
        .value("Scale", ClickEffect::Type::Scale)
        .value("Flash", ClickEffect::Type::Flash)
        .describe("Which press feedback a ClickEffect gives.");
    // image, canvasGroup and tweener are read-only here, since Awake and the pointer handlers set
    // them. Writing the type field and calling SetType do the same plain assignment, and neither
    // touches a tween already running, so change the type between presses.
    defineClass<ClickEffect>("ClickEffect").finiteNumbers()
        .base<EventSender>()
        .component()
        .field("type", &ClickEffect::type, authored)
        .field("scaleTo", &ClickEffect::scaleTo, authored, doc("Scale while pressed."))
        .field("scaleDownTime", &ClickEffect::scaleDownTime, authored)
        .field("scaleUpTime", &ClickEffect::scaleUpTime, authored)
        .field("flashStartColor", &ClickEffect::flashStartColor, authored, doc("The image's colour at rest."))
        .field("flashEndColor", &ClickEffect::flashEndColor, authored)
        .property("flashBackgroundView", [](ClickEffect& c) { return c.flashBackgroundView.get(); },
                  [](ClickEffect& c, ScrollRect* s) { c.flashBackgroundView = Ref<ScrollRect>(s); }, authored,
                  doc("The scroll view drags are passed to."))
        .field("flashTime", &ClickEffect::flashTime, authored, doc("Seconds of one flash, there and back."))
        .property("image", [](ClickEffect& c) { return c.image.get(); })
        .property("canvasGroup", [](ClickEffect& c) { return c.canvasGroup.get(); })
        .property("tweener", [](ClickEffect& c) { return c.tweener; }, doc("The current feedback tween."))
        .method("SetType", &ClickEffect::SetType, doc("", {"type"}))
        .describe("Press feedback for a button (shrink or flash); a flashing button passes drags to a scroll view.");

    defineEnum<UIGradient::Type>("UIGradientType")
        .value("Vertical", UIGradient::Type::Vertical)
        .value("Horizontal", UIGradient::Type::Horizontal)
        .describe("The direction of a UIGradient.");
    // The three bound fields are exactly the inputs of settingsKey. vertexList stays unbound, as
    // ModifyMesh clears and refills it.
    defineClass<UIGradient>("UIGradient").finiteNumbers()
        .base<SceneComponent>()
        .component()
        .field("GradientType", &UIGradient::GradientType, authored)
        .field("Offset", &UIGradient::Offset, authored, doc("Shifts the gradient back by this much."))
        .field("gradient", &UIGradient::gradient, authored)
        .describe("Recolours its graphic's vertices from a colour gradient, vertically or horizontally.");
}

}  // namespace tw
