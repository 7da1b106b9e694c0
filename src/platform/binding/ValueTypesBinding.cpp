// The value types scripts compute with: Vector2, Vector3, Vector4, Quaternion and Color. Each is copied in and
// out of the scripts (a result is a new value owned by the garbage collector) and has the operators
// game scripts expect: + - * / == and unary minus, tostring, lengths, products and interpolation.
//   local v = (Vector3.New(1, 2, 3) + Vector3.up) * 2
//   local r = Quaternion.Euler(0, 90, 0) * Vector3.forward
#include <cstdio>
#include <string>
#include <variant>

#include "platform/engine/Math.h"
#include "platform/binding/ClassBinder.h"
#include "platform/binding/EngineBinding.h"
#include "platform/engine/Math.h"

namespace tw {

// An operand of * and / that may be a number or a value of V (2 * v, v * 2, v * w).
template <class V>
struct Operand {
    // combine relies on this order of alternatives: index 0 is a plain number, index 1 a V.
    std::variant<float, V> value;
};
template <class V>
struct IsWrapperType<Operand<V>> : std::true_type {};
template <class V>
struct Stack<Operand<V>> : StackDefaults<Operand<V>> {
    // The test is on the Lua type itself, so a string such as "2" does not count as a number and
    // goes to the lookup for V. The value found there is copied into the variant, so the operand
    // does not depend on the script's object afterwards.
    static Operand<V> get(lua_State* L, int i) {
        if (lua_type(L, i) == LUA_TNUMBER) return {numberAt<float>(L, i)};
        return {*Stack<V>::get(L, i)};
    }
};

// The right side of Quaternion's *: a rotation to compose with, or a vector to rotate.
struct RotationOperand {
    std::variant<Quat, Vec3> value;
};
template <>
struct IsWrapperType<RotationOperand> : std::true_type {};
template <>
struct Stack<RotationOperand> : StackDefaults<RotationOperand> {
    // Accepts a live Vec3 or Quat and copies it out of its box. A null box, a destroyed one or one
    // of another type falls through to the error, which names the argument's position and what was
    // found there.
    static RotationOperand get(lua_State* L, int i) {
        ObjectBox* box = binding::toBox(L, i);
        if (box && !box->destroyed() && box->is(&TypeRegistry::of<Vec3>())) return {*static_cast<Vec3*>(box->ptr())};
        if (box && !box->destroyed() && box->is(&TypeRegistry::of<Quat>())) return {*static_cast<Quat*>(box->ptr())};
        throw ArgError(i, "Quaternion or Vector3 expected, got " + kindAt(L, i));
    }
};

namespace {

// The pattern decides how many values are printed: printf ignores surplus arguments, so "(%g, %g)"
// may be called with the zeros for c and d. %g keeps six significant digits, so the text can be
// shorter than the stored float. Four numbers of that form fit easily in 128 characters.
std::string format(const char* pattern, float a, float b, float c = 0, float d = 0) {
    char text[128];
    std::snprintf(text, sizeof text, pattern, static_cast<double>(a), static_cast<double>(b), static_cast<double>(c),
                  static_cast<double>(d));
    return text;
}

// A NaN fails both comparisons and is returned unchanged.
float clamp01f(float t) { return t < 0 ? 0 : t > 1 ? 1 : t; }

// Vector2 and Color have no arithmetic of their own in the UI toolkit beyond + - and scaling.
Vec2 componentwise(Vec2 a, Vec2 b, float (*op)(float, float)) { return {op(a.x, b.x), op(a.y, b.y)}; }
// Alpha goes through op like the other channels and nothing is clamped here: red + blue gives (1,
// 0, 1, 2).
Color componentwise(Color a, Color b, float (*op)(float, float)) {
    return {op(a.r, b.r), op(a.g, b.g), op(a.b, b.b), op(a.a, b.a)};
}
Vec3 componentwise(Vec3 a, Vec3 b, float (*op)(float, float)) { return {op(a.x, b.x), op(a.y, b.y), op(a.z, b.z)}; }
// Spreads one number over all the components, so that combine needs a single path for numbers and
// values. The general template has no body; a further V needs its own specialisation, and a
// componentwise overload too.
template <class V>
V splat(float s);
template <>
Vec2 splat<Vec2>(float s) { return {s, s}; }
template <>
Vec3 splat<Vec3>(float s) { return {s, s, s}; }
template <>
Color splat<Color>(float s) { return {s, s, s, s}; }

// These four are plain functions so that they can be passed as the op pointer of componentwise and
// combine.
float add(float a, float b) { return a + b; }
float subtract(float a, float b) { return a - b; }
float multiply(float a, float b) { return a * b; }
// There is no check for zero: with IEEE floats, 1 / 0 gives infinity and 0 / 0 gives NaN in that
// component.
float divide(float a, float b) { return a / b; }

// v * s, s * v and v * w (component by component); likewise for /.
template <class V>
V combine(const Operand<V>& a, const Operand<V>& b, float (*op)(float, float)) {
    // Widening the number first keeps the operand order, which matters for division: 2 / (4, 8)
    // becomes (2, 2) / (4, 8), which is (0.5, 0.25).
    auto side = [](const Operand<V>& o) { return o.value.index() == 0 ? splat<V>(std::get<0>(o.value)) : std::get<1>(o.value); };
    // With two numbers there is no V to take the shape from. Lua multiplies and divides plain
    // numbers itself, so this is met only when a script calls the metamethod directly.
    if (a.value.index() == 0 && b.value.index() == 0) throw std::invalid_argument("a value operand expected, got two numbers");
    return componentwise(side(a), side(b), op);
}

float length(Vec2 v) { return std::sqrt(v.x * v.x + v.y * v.y); }
// A length of 1e-5 or less gives a default Vec2 instead of a division by almost nothing. A NaN
// length fails the comparison and ends there too.
Vec2 normalized(Vec2 v) {
    float m = length(v);
    return m > 1e-5f ? Vec2{v.x / m, v.y / m} : Vec2{};
}
// Computes a + (b - a) * t from the inside out. For a = (0, 10), b = (10, 20) and t = 0.25 the
// difference is (10, 10), scaled (2.5, 2.5), and the result (2.5, 12.5). t is not limited here, so
// the callers that want a clamped version pass it through clamp01f first.
template <class V>
V lerp(V a, V b, float t) {
    return componentwise(a, componentwise(componentwise(b, a, subtract), splat<V>(t), multiply), add);
}

// The operators shared by the three vector-like types.
template <class V>
void bindArithmetic(ClassBinder<V>& c) {
    // Only __mul and __div take an Operand, so a number may stand on either side of them, while
    // __add and __sub take a V on both sides. Lua does not call __eq for operands of different
    // basic types, so comparing a vector with a number is simply false.
    c.meta("__add", [](V a, V b) { return componentwise(a, b, add); })
        .meta("__sub", [](V a, V b) { return componentwise(a, b, subtract); })
        .meta("__mul", [](Operand<V> a, Operand<V> b) { return combine(a, b, multiply); })
        .meta("__div", [](Operand<V> a, Operand<V> b) { return combine(a, b, divide); })
        .meta("__eq", [](V a, V b) { return a == b; });
}

void bindVector2() {
    // The binder is kept in a variable because bindArithmetic adds the shared operators to the
    // same class at the end.
    auto c = defineClass<Vec2>("Vector2");
    // sqrMagnitude skips the square root, which is enough for comparing lengths. Lerp and
    // LerpUnclamped share one formula: with t = 2 the first stops at b, while the second goes as
    // far beyond b as b is from a.
    c.constructor<float, float>(defaults(0.0f, 0.0f))
        .field("x", &Vec2::x)
        .field("y", &Vec2::y)
        .property("magnitude", [](Vec2& v) { return length(v); })
        .property("sqrMagnitude", [](Vec2& v) { return v.x * v.x + v.y * v.y; })
        .property("normalized", [](Vec2& v) { return normalized(v); })
        .meta("__unm", [](Vec2 v) { return Vec2{-v.x, -v.y}; })
        .meta("__tostring", [](Vec2 v) { return format("(%g, %g)", v.x, v.y); })
        .staticMethod("Dot", [](Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; })
        .staticMethod("Distance", [](Vec2 a, Vec2 b) { return length(a - b); })
        .staticMethod("Lerp", [](Vec2 a, Vec2 b, float t) { return lerp(a, b, clamp01f(t)); })
        .staticMethod("LerpUnclamped", [](Vec2 a, Vec2 b, float t) { return lerp(a, b, t); })
        .staticProperty("zero", [] { return Vec2{0, 0}; })
        .staticProperty("one", [] { return Vec2{1, 1}; })
        .staticProperty("up", [] { return Vec2{0, 1}; })
        .staticProperty("down", [] { return Vec2{0, -1}; })
        .staticProperty("left", [] { return Vec2{-1, 0}; })
        .staticProperty("right", [] { return Vec2{1, 0}; });
    bindArithmetic(c);
}

void bindVector3() {
    auto c = defineClass<Vec3>("Vector3");
    // The constants are functions that build a new vector on each read, so a script that changes a
    // field of Vector3.up changes its own copy and not the next reader's. Interpolation uses
    // lerpUnclamped from the math code, not the lerp template above.
    c.constructor<float, float, float>(defaults(0.0f, 0.0f, 0.0f))
        .field("x", &Vec3::x)
        .field("y", &Vec3::y)
        .field("z", &Vec3::z)
        .property("magnitude", &Vec3::magnitude)
        .property("sqrMagnitude", &Vec3::sqrMagnitude)
        .property("normalized", &Vec3::normalized)
        .meta("__unm", [](Vec3 v) { return -v; })
        .meta("__tostring", [](Vec3 v) { return format("(%g, %g, %g)", v.x, v.y, v.z); })
        .staticMethod("Dot", [](Vec3 a, Vec3 b) { return dot(a, b); })
        .staticMethod("Cross", [](Vec3 a, Vec3 b) { return cross(a, b); })
        .staticMethod("Distance", [](Vec3 a, Vec3 b) { return (a - b).magnitude(); })
        .staticMethod("Lerp", [](Vec3 a, Vec3 b, float t) { return lerpUnclamped(a, b, clamp01f(t)); })
        .staticMethod("LerpUnclamped", [](Vec3 a, Vec3 b, float t) { return lerpUnclamped(a, b, t); })
        .staticProperty("zero", [] { return Vec3{0, 0, 0}; })
        .staticProperty("one", [] { return Vec3{1, 1, 1}; })
        .staticProperty("up", [] { return Vec3{0, 1, 0}; })
        .staticProperty("down", [] { return Vec3{0, -1, 0}; })
        .staticProperty("left", [] { return Vec3{-1, 0, 0}; })
        .staticProperty("right", [] { return Vec3{1, 0, 0}; })
        .staticProperty("forward", [] { return Vec3{0, 0, 1}; })
        .staticProperty("back", [] { return Vec3{0, 0, -1}; });
    bindArithmetic(c);
}

void bindQuaternion() {
    // Quaternion does not go through bindArithmetic, so it has no +, - or division, and its *
    // takes a rotation on the left only. The constructor's defaults are x, y, z = 0 and w = 1, the
    // identity rotation. Euler is registered twice, for three separate angles and for one vector
    // of angles.
    defineClass<Quat>("Quaternion")
        .constructor<float, float, float, float>(defaults(0.0f, 0.0f, 0.0f, 1.0f))
        .field("x", &Quat::x)
        .field("y", &Quat::y)
        .field("z", &Quat::z)
        .field("w", &Quat::w)
        // q * r applies r, then q; q * v rotates v.
        .meta("__mul", [](Quat q, RotationOperand r) -> std::variant<Quat, Vec3> {
            // The result type follows the right operand. In Quaternion.Euler(0, 90, 0) *
            // Vector3.forward the operand holds a Vec3, so get_if returns null and the vector is
            // rotated. RotationOperand has just these two alternatives, so the std::get below
            // cannot throw.
            if (const Quat* other = std::get_if<Quat>(&r.value)) return q * *other;
            return q.rotate(std::get<Vec3>(r.value));
        })
        .meta("__eq", [](Quat a, Quat b) { return a == b; })
        .meta("__tostring", [](Quat q) { return format("(%g, %g, %g, %g)", q.x, q.y, q.z, q.w); })
        .staticMethod("Euler", [](float x, float y, float z) { return Quat::fromEuler({x, y, z}); })
        .staticMethod("Euler", [](Vec3 degrees) { return Quat::fromEuler(degrees); })
        .staticMethod("Inverse", [](Quat q) { return q.inverse(); })
        .staticProperty("identity", [] { return Quat{}; });
}

void bindColor() {
    auto c = defineClass<Color>("Color");
    // The defaults make an opaque white. Lerp blends alpha with the rest: halfway from black to
    // clear is (0, 0, 0, 0.5). The tostring of yellow shows the rounding of %g: RGBA(1, 0.921569,
    // 0.0156863, 1).
    c.constructor<float, float, float, float>(defaults(1.0f, 1.0f, 1.0f, 1.0f))
        .field("r", &Color::r)
        .field("g", &Color::g)
        .field("b", &Color::b)
        .field("a", &Color::a)
        .meta("__tostring", [](Color v) { return format("RGBA(%g, %g, %g, %g)", v.r, v.g, v.b, v.a); })
        .staticMethod("Lerp", [](Color a, Color b, float t) { return lerp(a, b, clamp01f(t)); })
        .staticMethod("LerpUnclamped", [](Color a, Color b, float t) { return lerp(a, b, t); })
        .staticProperty("red", [] { return Color{1, 0, 0, 1}; })
        .staticProperty("green", [] { return Color{0, 1, 0, 1}; })
        .staticProperty("blue", [] { return Color{0, 0, 1, 1}; })
        .staticProperty("white", [] { return Color{1, 1, 1, 1}; })
        .staticProperty("black", [] { return Color{0, 0, 0, 1}; })
        .staticProperty("yellow", [] { return Color{1, 0.92156863f, 0.015686275f, 1}; })
        .staticProperty("cyan", [] { return Color{0, 1, 1, 1}; })
        .staticProperty("magenta", [] { return Color{1, 0, 1, 1}; })
        .staticProperty("gray", [] { return Color{0.5f, 0.5f, 0.5f, 1}; })
        .staticProperty("grey", [] { return Color{0.5f, 0.5f, 0.5f, 1}; })
        .staticProperty("clear", [] { return Color{0, 0, 0, 0}; });
    bindArithmetic(c);
}

}  // namespace

void bindVector4() {
    // Vector4 gets only equality and text here. Calling bindArithmetic for it would first need
    // Vec4 versions of componentwise and splat.
    defineClass<Vec4>("Vector4")
        .constructor<float, float, float, float>(defaults(0.0f, 0.0f, 0.0f, 0.0f))
        .field("x", &Vec4::x)
        .field("y", &Vec4::y)
        .field("z", &Vec4::z)
        .field("w", &Vec4::w)
        .meta("__eq", [](Vec4 a, Vec4 b) { return a == b; })
        .meta("__tostring", [](Vec4 v) { return format("(%g, %g, %g, %g)", v.x, v.y, v.z, v.w); })
        .describe("Four floats: a lightmap's scale (x, y) and offset (z, w).");
}

// The binders for Vector2, Vector3, Quaternion and Color are local to this file, so scripts get
// those classes only through this call. A new value type needs its line here as well.
void bindValueTypes() {
    bindVector2();
    bindVector3();
    bindVector4();
    bindQuaternion();
    bindColor();
}

}  // namespace tw
