/*
 * Reads animation clips from JSON with strict checks and interpolates their curves between keys.
 * fromFile passes the text to fromJson, which parses it and hands the document to fromValue; that
 * builds the clip through readCurve and readEvent, with a Reader naming the exact place of an
 * error. A problem throws AnimationError, so no half-read clip is returned. The evaluation code
 * relies on what reading established: a curve has at least one key, and key times strictly
 * increase. The search position is a hint kept by the caller, so evaluating leaves the curve
 * unchanged.
 */
#include "platform/animation/AnimationClip.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "platform/engine/Json.h"

#include "platform/engine/FileIo.h"
#include "platform/engine/TypeInfo.h"

namespace tw {
namespace {

using json = nlohmann::json;

// Clip files nest only a few levels; a deeper file is refused before it can exhaust the stack.
constexpr int MaxNesting = 32;

// Typed access to the JSON with uniform errors. `where` is a path built up by the callers, giving
// messages such as "AnimationClip 'walk': curves[0].keys[2].time: expected a number".
struct Reader {
    std::string clip;  // the clip's name, for messages

    // Throws in all cases, which is why callers go on after it without a return.
    [[noreturn]] void fail(const std::string& where, const std::string& what) const {
        throw AnimationError("AnimationClip '" + clip + "': " + (where.empty() ? "" : where + ": ") + what);
    }
    // Returns a reference into `object`, so the document must outlive its use.
    const json& need(const json& object, const char* key, const std::string& where) const {
        auto it = object.find(key);
        if (it == object.end()) fail(where, std::string("missing key \"") + key + "\"");
        return *it;
    }
    // Makes a misspelt optional key an error; otherwise "wrapmode" would be ignored and the clip
    // would quietly keep its default.
    void onlyKeys(const json& object, std::initializer_list<const char*> allowed, const std::string& where) const {
        for (auto it = object.begin(); it != object.end(); ++it) {
            const std::string& key = it.key();
            if (std::none_of(allowed.begin(), allowed.end(), [&](const char* a) { return key == a; }))
                fail(where, "unknown key \"" + key + "\"");
        }
    }
    // Values and tangents within 1e18 and times within 1e9 seconds: interpolating between any two
    // keys then stays a finite float.
    float number(const json& j, const std::string& where, double limit = 1e18) const {
        if (!j.is_number()) fail(where, "expected a number");
        double v = j.get<double>();
        // The range is tested on the double, before narrowing, so that a large number cannot turn
        // into an infinite float.
        if (!std::isfinite(v) || std::fabs(v) > limit) fail(where, "the number is out of range");
        return static_cast<float>(v);
    }
    float time(const json& j, const std::string& where) const { return number(j, where, 1e9); }
    // A value of `channels` numbers: a number for one, an array of that many for more.
    std::array<float, 4> values(const json& j, int channels, const std::string& where) const {
        // Slots past `channels` stay zero.
        std::array<float, 4> out{};
        // A single channel may be written bare or as an array of one: 0.5 and [0.5] read the same.
        if (channels == 1 && !j.is_array()) {
            out[0] = number(j, where);
            return out;
        }
        if (!j.is_array() || static_cast<int>(j.size()) != channels)
            fail(where, channels == 1 ? "expected a number" : "expected an array of " + std::to_string(channels) + " numbers");
        for (int i = 0; i < channels; ++i) out[i] = number(j[i], where + "[" + std::to_string(i) + "]");
        return out;
    }
};

// A letter's position in `channelNames` is its channel index, so the order of the letters matters.
// An empty string means that the property has no single channels to name.
struct PropertyForm {
    AnimatedProperty property;
    int channels;  // of the whole property
    const char* channelNames;
};

// The built-in properties: name, channel count and the letters naming single channels.
const PropertyForm* builtIn(const std::string& name) {
    static const std::pair<const char*, PropertyForm> forms[] = {
        {"position", {AnimatedProperty::Position, 3, "xyz"}}, {"rotation", {AnimatedProperty::Rotation, 3, "xyz"}},
        {"scale", {AnimatedProperty::Scale, 3, "xyz"}},       {"color", {AnimatedProperty::Color, 4, "rgba"}},
        {"alpha", {AnimatedProperty::Alpha, 1, ""}},          {"active", {AnimatedProperty::Active, 1, ""}},
    };
    for (const auto& [n, f] : forms)
        if (name == n) return &f;
    return nullptr;
}

// Decides what a curve drives and how many numbers each key holds. With "component" the name is an
// authored field of that type; without it, a built-in property or one of its channels. `mask` has
// a bit for each driven channel, and `slotOfChannel` says where in a key's value that channel
// lies.
void readTarget(const Reader& r, const json& c, AnimationCurve& curve, const std::string& where) {
    const json& property = r.need(c, "property", where);
    if (!property.is_string()) r.fail(where + ".property", "expected a string");
    curve.propertyName = property.get<std::string>();
    const std::string& name = curve.propertyName;
    if (auto it = c.find("component"); it != c.end()) {
        if (!it->is_string()) r.fail(where + ".component", "expected a component type name");
        const TypeInfo* type = TypeRegistry::findComponent(it->get<std::string>());
        if (!type) r.fail(where + ".component", "unknown component type \"" + it->get<std::string>() + "\"");
        // Starts at the named type and climbs to its bases, stopping at the first type that has
        // the field, so a derived type's field hides one of the same name in a base.
        for (const TypeInfo* t = type; t && !curve.field; t = t->base)
            for (const auto& f : t->authored)
                if (f.name == name) {
                    // The curve points into the type registry's own list, so that list must not
                    // change while clips using it exist.
                    curve.field = &f;
                    curve.fieldOwner = t;
                }
        if (!curve.field) r.fail(where, "unknown property \"" + name + "\" of " + type->name);
        // The form text doubles as the type test. Rewording it where fields are declared would
        // make them impossible to animate.
        if (curve.field->form == "a number")
            curve.fieldForm = AnimationCurve::FieldForm::Number;
        else if (curve.field->form == "a whole number")
            curve.fieldForm = AnimationCurve::FieldForm::WholeNumber;
        else if (curve.field->form == "true or false")
            curve.fieldForm = AnimationCurve::FieldForm::Boolean;
        else
            r.fail(where, "property \"" + name + "\" of " + type->name + " is not a number or a boolean (it is " + curve.field->form + ")");
        curve.component = type;
        curve.property = AnimatedProperty::Field;
        curve.mask = 1;
        curve.slotOfChannel[0] = 0;
        curve.channels = 1;
        // A boolean has no values in between, so it steps unless readCurve meets an explicit mode,
        // which must then be "constant".
        if (curve.fieldForm == AnimationCurve::FieldForm::Boolean) curve.interpolation = Interpolation::Constant;
        return;
    }
    std::string base = name, channel;
    if (auto dot = name.find('.'); dot != std::string::npos) {
        base = name.substr(0, dot);
        channel = name.substr(dot + 1);
    }
    const PropertyForm* form = builtIn(base);
    std::string letters = form ? form->channelNames : "";
    // "color.a" finds 'a' at index 3. A channel of two or more letters, such as "position.xy",
    // gives npos and is refused below.
    std::size_t at = channel.size() == 1 ? letters.find(channel[0]) : std::string::npos;
    if (!form || (!channel.empty() && at == std::string::npos))
        r.fail(where, "unknown property \"" + name + "\" (position, rotation, scale, color, alpha, active, their channels "
                      "such as position.x or color.a, or an authored field with \"component\")");
    curve.property = form->property;
    if (channel.empty()) {
        curve.channels = form->channels;
        // A whole property maps channels to slots one to one: position gets mask 7 and slots 0, 1,
        // 2.
        for (int i = 0; i < form->channels; ++i) {
            curve.mask |= 1u << i;
            curve.slotOfChannel[i] = i;
        }
    } else {
        // A single channel keeps its place in the mask but is stored in slot 0. For "color.a" the
        // mask is 8 and slotOfChannel[3] is 0, so its keys hold one number.
        curve.channels = 1;
        curve.mask = 1u << at;
        curve.slotOfChannel[at] = 0;
    }
    if (curve.property == AnimatedProperty::Active) curve.interpolation = Interpolation::Constant;
}

// Tangents a cubic curve's keys did not give: the slope between the neighbours (flat at the ends).
void smoothTangents(AnimationCurve& curve, const std::vector<std::array<bool, 2>>& given) {
    auto& k = curve.keys;
    for (std::size_t i = 0; i < k.size(); ++i) {
        std::array<float, 4> slope{};
        // The divisor cannot be zero, as readCurve has refused equal key times. With keys at 0, 1
        // and 3 seconds and values 0, 2 and 9, the middle slope is (9 - 0) / (3 - 0) = 3 per
        // second.
        if (i > 0 && i + 1 < k.size())
            for (int s = 0; s < curve.channels; ++s)
                slope[s] = (k[i + 1].value[s] - k[i - 1].value[s]) / (k[i + 1].time - k[i - 1].time);
        // The two sides are filled independently, so a key may give one tangent and have the other
        // computed.
        if (!given[i][0]) k[i].inTangent = slope;
        if (!given[i][1]) k[i].outTangent = slope;
    }
}

AnimationCurve readCurve(const Reader& r, const json& c, const std::string& where) {
    if (!c.is_object()) r.fail(where, "expected an object");
    r.onlyKeys(c, {"path", "property", "component", "interpolation", "keys"}, where);
    AnimationCurve curve;
    if (auto it = c.find("path"); it != c.end()) {
        if (!it->is_string()) r.fail(where + ".path", "expected a string");
        curve.path = it->get<std::string>();
    }
    // Comes before the keys and the mode: it sets `channels`, which decides the shape of each key
    // value, and the default interpolation that "interpolation" may replace.
    readTarget(r, c, curve, where);
    if (auto it = c.find("interpolation"); it != c.end()) {
        // A value that is not a string becomes empty and so falls through to the same error as an
        // unknown mode.
        std::string mode = it->is_string() ? it->get<std::string>() : "";
        if (mode == "linear") curve.interpolation = Interpolation::Linear;
        else if (mode == "cubic") curve.interpolation = Interpolation::Cubic;
        else if (mode == "constant") curve.interpolation = Interpolation::Constant;
        else r.fail(where + ".interpolation", "expected \"linear\", \"cubic\" or \"constant\"");
        if ((curve.property == AnimatedProperty::Active || curve.fieldForm == AnimationCurve::FieldForm::Boolean) &&
            curve.interpolation != Interpolation::Constant)
            r.fail(where + ".interpolation", "an on-off property steps: only \"constant\" applies");
    }
    const json& keys = r.need(c, "keys", where);
    if (!keys.is_array() || keys.empty()) r.fail(where + ".keys", "expected an array of at least one key");
    std::vector<std::array<bool, 2>> given;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        std::string at = where + ".keys[" + std::to_string(i) + "]";
        const json& k = keys[i];
        Keyframe key;
        // Remembers which tangents the file gave, because a given zero must not be mistaken for a
        // missing one.
        std::array<bool, 2> has{false, false};
        if (k.is_array()) {  // the short form [time, value]
            if (k.size() != 2) r.fail(at, "expected [time, value] or an object");
            key.time = r.time(k[0], at + "[0]");
            key.value = r.values(k[1], curve.channels, at + "[1]");
        } else if (k.is_object()) {
            r.onlyKeys(k, {"time", "value", "inTangent", "outTangent"}, at);
            key.time = r.time(r.need(k, "time", at), at + ".time");
            key.value = r.values(r.need(k, "value", at), curve.channels, at + ".value");
            if (auto it = k.find("inTangent"); it != k.end()) {
                key.inTangent = r.values(*it, curve.channels, at + ".inTangent");
                has[0] = true;
            }
            if (auto it = k.find("outTangent"); it != k.end()) {
                key.outTangent = r.values(*it, curve.channels, at + ".outTangent");
                has[1] = true;
            }
        } else {
            r.fail(at, "expected [time, value] or an object");
        }
        if (key.time < 0) r.fail(at + ".time", "a key time cannot be negative");
        // Compares the times after rounding to float, so 0.1 and 0.1000000001 count as equal and
        // are refused. Strictly rising times keep every segment's span above zero, which the
        // search and the slopes depend on.
        if (!curve.keys.empty() && !(key.time > curve.keys.back().time))
            r.fail(at + ".time", "key times must increase (" + json(key.time).dump() + " follows " + json(curve.keys.back().time).dump() + ")");
        curve.keys.push_back(key);
        given.push_back(has);
    }
    if (curve.interpolation == Interpolation::Cubic) smoothTangents(curve, given);
    return curve;
}

AnimationEvent readEvent(const Reader& r, const json& e, const std::string& where) {
    if (!e.is_object()) r.fail(where, "expected an object");
    r.onlyKeys(e, {"time", "function", "string", "float", "int"}, where);
    AnimationEvent event;
    event.time = r.time(r.need(e, "time", where), where + ".time");
    if (event.time < 0) r.fail(where + ".time", "an event time cannot be negative");
    const json& fn = r.need(e, "function", where);
    if (!fn.is_string() || fn.get<std::string>().empty()) r.fail(where + ".function", "expected a function name");
    event.function = fn.get<std::string>();
    // Counted rather than rejected at the second one found, so one message covers every
    // combination. With none given, the event keeps its default argument kind.
    int arguments = 0;
    if (auto it = e.find("string"); it != e.end()) {
        if (!it->is_string()) r.fail(where + ".string", "expected a string");
        event.argument = AnimationEvent::Argument::String;
        event.stringParameter = it->get<std::string>();
        ++arguments;
    }
    if (auto it = e.find("float"); it != e.end()) {
        event.argument = AnimationEvent::Argument::Float;
        event.numberParameter = r.number(*it, where + ".float");
        ++arguments;
    }
    if (auto it = e.find("int"); it != e.end()) {
        // Goes by how the number is written: 2 is accepted, 2.0 is not.
        if (!it->is_number_integer()) r.fail(where + ".int", "expected a whole number");
        event.argument = AnimationEvent::Argument::Int;
        event.numberParameter = static_cast<double>(it->get<long long>());
        ++arguments;
    }
    if (arguments > 1) r.fail(where, "an event carries at most one of \"string\", \"float\" and \"int\"");
    return event;
}

}  // namespace

// Requires first key time <= `time` < last key time, which heldEnd ensures, and a hint that is not
// negative. Steady forward play hits one of the two quick tests; a jump or backward play costs a
// binary search.
std::size_t AnimationCurve::segment(float time, int& hint) const {
    // The segment [keys[i], keys[i + 1]] holding `time`: the hinted one or its successor, else a search.
    const std::size_t n = keys.size();
    std::size_t i = static_cast<std::size_t>(hint);
    if (i + 1 < n && keys[i].time <= time && time < keys[i + 1].time) return i;
    if (i + 2 < n && keys[i + 1].time <= time && time < keys[i + 2].time) {
        ++i;
    } else {
        // upper_bound finds the first key after `time`, and the one before it starts the segment.
        // With keys at 0, 1 and 3, a time of 2 finds index 2 and gives segment 1; a time of
        // exactly 1 also gives segment 1.
        i = static_cast<std::size_t>(std::upper_bound(keys.begin(), keys.end(), time,
                                                      [](float t, const Keyframe& k) { return t < k.time; }) - keys.begin()) - 1;
    }
    hint = static_cast<int>(i);
    return i;
}

// Returns the key whose value holds at or beyond either end. Null means that `time` lies between
// two keys, and `hint` then names the segment to interpolate.
const Keyframe* AnimationCurve::heldEnd(float time, int& hint) const {
    const Keyframe& first = keys.front();
    const Keyframe& last = keys.back();
    if (&first == &last || !(time > first.time)) return &first;  // a time that is not a number too
    if (time >= last.time) return &last;
    segment(time, hint);
    return nullptr;
}

// `s` is the position between the keys, 0 at a and 1 at b.
void AnimationCurve::interpolate(const Keyframe& a, const Keyframe& b, float s, std::array<float, 4>& out) const {
    if (interpolation == Interpolation::Constant) {
        out = a.value;
        return;
    }
    // Cubic Hermite: the values at both ends and the slopes leaving a and arriving at b.
    const float span = b.time - a.time;
    const float s2 = s * s, s3 = s2 * s;
    // The tangents are slopes per second, so their weights are multiplied by the span. Halfway
    // through a 2 second segment from 0 to 10, flat tangents give 5; an outTangent of 4 adds 0.125
    // * 2 * 4 = 1, giving 6.
    const float h00 = 2 * s3 - 3 * s2 + 1, h10 = (s3 - 2 * s2 + s) * span, h01 = -2 * s3 + 3 * s2, h11 = (s3 - s2) * span;
    for (int c = 0; c < channels; ++c)
        out[c] = h00 * a.value[c] + h10 * a.outTangent[c] + h01 * b.value[c] + h11 * b.inTangent[c];
}

float AnimationCurve::evaluate(int slot, float time, int& hint) const {
    std::array<float, 4> out;
    evaluateAll(time, hint, out);
    // `slot` counts the stored numbers, not the property's channels, and must be below `channels`.
    return out[static_cast<std::size_t>(slot)];
}

std::shared_ptr<AnimationClip> AnimationClip::fromFile(const std::string& path) {
    auto text = readFileIfPresent(path);
    if (!text) throw AnimationError("AnimationClip '" + path + "': cannot read the file");
    // The path serves as the clip's name, unless the JSON has its own, and as the source named in
    // errors.
    return fromJson(path, *text);
}

std::shared_ptr<AnimationClip> AnimationClip::fromJson(const std::string& name, const std::string& text) {
    json doc;
    try {
        doc = json::parse(text, [](int depth, json::parse_event_t, json&) {
            // Thrown from inside the parser, so a deep file stops there; the second catch adds the
            // clip's name, which is not part of this message.
            if (depth > MaxNesting) throw AnimationError("nests deeper than " + std::to_string(MaxNesting) + " levels");
            return true;
        });
    } catch (const json::exception& e) {
        throw AnimationError("AnimationClip '" + name + "': not valid JSON (" + e.what() + ")");
    } catch (const AnimationError& e) {
        throw AnimationError("AnimationClip '" + name + "': " + e.what());
    }
    return fromValue(name, doc);
}

std::shared_ptr<AnimationClip> AnimationClip::fromValue(const std::string& name, const json& doc) {
    auto clip = std::make_shared<AnimationClip>();
    clip->name_ = name;
    Reader r{name};
    if (!doc.is_object()) r.fail("", "expected an object with \"curves\"");
    r.onlyKeys(doc, {"name", "length", "wrapMode", "curves", "events"}, "");
    if (auto it = doc.find("name"); it != doc.end()) {
        if (!it->is_string()) r.fail("name", "expected a string");
        clip->name_ = it->get<std::string>();  // errors go on naming where the clip came from
    }
    const json& curves = r.need(doc, "curves", "");
    if (!curves.is_array()) r.fail("curves", "expected an array");
    // Collects the latest key or event time. Events count too, so one placed after the last key
    // still falls within the clip.
    float last = 0;
    for (std::size_t i = 0; i < curves.size(); ++i) {
        clip->curves_.push_back(readCurve(r, curves[i], "curves[" + std::to_string(i) + "]"));
        last = std::max(last, clip->curves_.back().keys.back().time);
    }
    if (auto it = doc.find("events"); it != doc.end()) {
        if (!it->is_array()) r.fail("events", "expected an array");
        for (std::size_t i = 0; i < it->size(); ++i) {
            clip->events_.push_back(readEvent(r, (*it)[i], "events[" + std::to_string(i) + "]"));
            last = std::max(last, clip->events_.back().time);
        }
        // Stable, so that events at the same time keep the order of the file.
        std::stable_sort(clip->events_.begin(), clip->events_.end(),
                         [](const AnimationEvent& a, const AnimationEvent& b) { return a.time < b.time; });
    }
    clip->length_ = last;
    if (auto it = doc.find("length"); it != doc.end()) {
        float length = r.time(*it, "length");
        // A file may extend a clip but not cut it short. With the last key at 1.5 and an event at
        // 2, the length is 2; "length" 3 is accepted and 1 is refused.
        if (length < last) r.fail("length", "shorter than the last key or event (" + json(last).dump() + ")");
        clip->length_ = length;
    }
    if (auto it = doc.find("wrapMode"); it != doc.end()) {
        std::string mode = it->is_string() ? it->get<std::string>() : "";
        if (mode == "Once") clip->wrapMode_ = WrapMode::Once;
        else if (mode == "Loop") clip->wrapMode_ = WrapMode::Loop;
        else if (mode == "PingPong") clip->wrapMode_ = WrapMode::PingPong;
        else if (mode == "ClampForever") clip->wrapMode_ = WrapMode::ClampForever;
        else r.fail("wrapMode", "expected \"Once\", \"Loop\", \"PingPong\" or \"ClampForever\"");
    }
    return clip;
}

}  // namespace tw
