// The script binding: conversions, overloads, defaults, properties, inheritance, enums, errors with
// traceback, weak references to scene objects, callbacks and reflection.
#include <gtest/gtest.h>

#include "platform/engine/Engine.h"
#include "platform/engine/PrefsStore.h"
#include "platform/binding/ClassBinder.h"
#include "platform/binding/EngineBinding.h"
#include "platform/binding/ScriptState.h"
#include "support/TempDir.h"

namespace tw {
namespace {

// The numbers leave gaps, so a value such as 1.5 or one that merely narrows to 7 can be told from
// a member. Scripts may assign a member by name, but they read it back as its number.
enum class Mood { Calm = 1, Angry = 7 };
// Registered without being exported: its name is nil in a script, while reflection still finds it.
struct Hidden {};

// `kind` is registered here and overridden in Square, so a script calling it on a Square checks
// both the inherited lookup and the virtual call. `sides` does the same for a data member of the
// base.
struct Shape {
    virtual ~Shape() = default;
    virtual std::string kind() const { return "shape"; }
    int sides = 0;
};

struct Square : Shape {
    Square() = default;
    explicit Square(double s) : side(s) {}
    std::string kind() const override { return "square"; }
    double side = 1;
    double area() const { return side * side; }
    // With `times` at 0 the prefix is dropped and the kind alone remains; the reflection case uses
    // this, where 'x' and 0 give "square", of length 6.
    std::string describe(const std::string& prefix, int times) const {
        std::string out;
        for (int i = 0; i < times; ++i) out += prefix;
        return out + kind();
    }
    // The two counts are registered under one script name and are told apart by the number of
    // arguments.
    static int count(int a) { return a; }
    static int count2(int a, int b) { return a + b; }
    Mood mood = Mood::Calm;
    Vec3 corner;
    // Holds a script function once setCombiner has run. Calling combine before that would throw
    // std::bad_function_call, as for any empty std::function.
    std::function<int(int, int)> combiner;
};

// Static operations returning what they received, one per number type.
struct Numbers {};
// A class without instance properties: its instances index the operations table directly.
struct Plain {
    int twice(int x) const { return 2 * x; }
};

struct Widget : SceneComponent {
    int clicks = 0;
    void click() { ++clicks; }
};

class ScriptBinding : public ::testing::Test {
protected:
    // Runs once for the suite. The registry is shared by all the tests and refuses a second
    // registration of the same member, so this cannot move into SetUp.
    static void SetUpTestSuite() {
        bindEngineTypes();
        defineEnum<Mood>("Mood").value("Calm", Mood::Calm).value("Angry", Mood::Angry);
        defineClass<Shape>("Shape").field("sides", &Shape::sides).method("kind", &Shape::kind);
        // `defaults(1)` supplies `times` when a script leaves it out, so describe('x') repeats the
        // prefix once. `area` has a getter and no setter, which makes it read-only to scripts.
        defineClass<Square>("Square")
            .base<Shape>()
            .constructor<>()
            .constructor<double>()
            .field("side", &Square::side)
            .property("area", &Square::area)
            .method("describe", &Square::describe, defaults(1))
            .staticMethod("count", &Square::count)
            .staticMethod("count", &Square::count2)
            .field("mood", &Square::mood)
            .field("corner", &Square::corner)
            .method("setCombiner", [](Square& s, std::function<int(int, int)> f) { s.combiner = std::move(f); })
            .method("combine", [](Square& s, int a, int b) { return s.combiner(a, b); });
        // `component()` is what lets AddComponent and GetComponent accept this class; Square,
        // registered without it, is refused as not a component type.
        defineClass<Widget>("Widget").base<SceneComponent>().component().method("click", &Widget::click).field("clicks", &Widget::clicks);
        // The 8-bit operations return int and the 64-bit ones double, so the result goes back to
        // Lua as an ordinary number and the tests see the argument conversion alone.
        defineClass<Numbers>("Numbers")
            .staticMethod("i8", [](std::int8_t v) { return static_cast<int>(v); })
            .staticMethod("u8", [](std::uint8_t v) { return static_cast<int>(v); })
            .staticMethod("i16", [](std::int16_t v) { return v; })
            .staticMethod("u16", [](std::uint16_t v) { return v; })
            .staticMethod("i32", [](std::int32_t v) { return v; })
            .staticMethod("u32", [](std::uint32_t v) { return v; })
            .staticMethod("i64", [](std::int64_t v) { return static_cast<double>(v); })
            .staticMethod("u64", [](std::uint64_t v) { return static_cast<double>(v); })
            .staticMethod("f32", [](float v) { return v; })
            .staticMethod("f64", [](double v) { return v; });
        // The `false` keeps the class out of the scripts' globals.
        defineClass<Hidden>("Hidden", false).staticMethod("secret", [] { return 42; });
        defineClass<Plain>("Plain").constructor<>().method("twice", &Plain::twice);
    }
    // Exports what is registered by now. A test that defines a further class makes a ScriptState
    // of its own afterwards, because this one was filled before.
    void SetUp() override { state.exportTypes(); }

    // `expr` is placed inside a call to tostring, so it has to be a single expression; cases that
    // need statements wrap them in a function that is called at once. A script error passes
    // through as ScriptError.
    std::string eval(const std::string& expr) {
        state.doString("__result = tostring(" + expr + ")");
        return state.function("tostring") ? evalResult() : "";
    }
    std::string evalResult() {
        state.pushGlobal("__result");
        // The text is copied before the pop, since Lua guarantees the pointer only while the value
        // is on the stack.
        std::string out = lua_tostring(state.L(), -1) ? lua_tostring(state.L(), -1) : "nil";
        lua_pop(state.L(), 1);
        return out;
    }
    // The chunk name "=test" makes messages begin with "test:" and the line within `code`. A chunk
    // that runs through gives "no error", so a missing failure shows up in the comparison.
    std::string errorOf(const std::string& code) {
        try {
            state.doString(code, "=test");
        } catch (const ScriptError& e) {
            return e.message();
        }
        return "no error";
    }

    // Declared before `state`, so the Lua state closes first and whatever it still holds is
    // finalized while the engine exists.
    Engine engine;
    ScriptState state;
};

TEST_F(ScriptBinding, ConvertsCallsAndProperties) {
    struct Case {
        const char* expr;
        const char* expected;
    };
    // The reflection case adds two results: a Square made with 4 has area 16, describe with 0
    // repeats gives a text of length 6, and together they make 22. Mood is set by name and read
    // back as 7.
    const Case cases[] = {
        {"Square.New(3).area", "9"},
        {"Square.New().side", "1"},
        {"(function() local s = Square.New(2); s.side = 5; return s.area end)()", "25"},
        {"Square.New(2):describe('ab', 2)", "ababsquare"},
        {"Square.New(2):describe('x')", "xsquare"},
        {"Square.New():kind()", "square"},
        {"(function() local s = Square.New(); s.sides = 4; return s.sides end)()", "4"},
        {"Square.count(3)", "3"},
        {"Square.count(3, 4)", "7"},
        {"Mood.Angry", "7"},
        {"(function() local s = Square.New(); s.mood = 'Angry'; return s.mood end)()", "7"},
        {"(function() local s = Square.New(); s:setCombiner(function(a, b) return a * b end); return s:combine(6, 7) end)()",
         "42"},
        {"(function() local a = Square.New(); return a == a end)()", "true"},
        {"reflection.findType('Hidden'):GetMethod('secret'):Invoke(nil)", "42"},
        {"(function() local t = reflection.findType('Square'); local s = t:GetConstructor():Invoke(4);"
         " return t:GetProperty('area'):Get(s) + t:GetMethod('describe'):Invoke(s, 'x', 0):len() end)()",
         "22"},
        {"(function() local t = reflection.findType('Square'); local s = Square.New();"
         " t:GetField('side'):Set(s, 3); return s.side end)()",
         "3"},
        {"reflection.findType('Nope')", "nil"},
        {"reflection.typeOf(Square.New()).Name", "Square"},
        {"Hidden", "nil"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expr);
        EXPECT_EQ(eval(c.expr), c.expected);
    }
}

TEST_F(ScriptBinding, TablesGiveTheirArrayPartAndValuesTurnIntoTables) {
    // The __index function answers "meta" for every missing key, so reading through it would never
    // meet nil at index 5. Four values come back only if the array part is read past the
    // metatable.
    state.doString(R"(
list = setmetatable({ 1, "two", true, {} }, { __index = function() return "meta" end })
notTable = function() end
)");
    ScriptValues values = state.table("list").arrayPart();
    ASSERT_EQ(values.size(), 4u);
    EXPECT_EQ(std::get<double>(values[0].value), 1.0);
    EXPECT_EQ(std::get<std::string>(values[1].value), "two");
    EXPECT_EQ(std::get<bool>(values[2].value), true);
    EXPECT_TRUE(ScriptTable::from(values[3]));
    // A table handle that refers to nothing gives an empty array part and no error.
    EXPECT_TRUE(ScriptTable().arrayPart().empty());

    state.pushGlobal("notTable");
    // The value is taken off the stack before it is used, so a ScriptValue must not depend on its
    // stack slot.
    ScriptValue function = ScriptValue::fromStack(state.L(), -1);
    lua_pop(state.L(), 1);
    EXPECT_FALSE(ScriptTable::from(function));
    EXPECT_FALSE(ScriptTable::from(ScriptValue("text")));
    EXPECT_FALSE(ScriptTable::from(ScriptValue()));
}

// Integers are made in two steps: the number is cut toward zero and must fit 64 bits, then the low
// bits of the target type are kept. So 70000 as 16 bits is 70000 - 65536 = 4464, and 200 as a
// signed byte is 200 - 256 = -56. NaN and the infinities are refused for integers, while a float
// accepts infinity but not a finite number too large for it.
TEST_F(ScriptBinding, NumberArgumentsConvertWithADefinedResult) {
    struct Case {
        const char* expr;
        const char* result;  // tostring of the result, or a fragment of the error
    };
    // 2^64 - 2048 is the largest double below 2^64, so it and 2^64 sit on the two sides of the
    // limit. The enum value 2^40 + 7 has 7 in its low 32 bits: narrowing before the member check
    // would take it for Angry. The NaN case stops at "got " because platforms print NaN
    // differently.
    const Case cases[] = {
        {"Numbers.i16(65535)", "-1"},
        {"Numbers.i16(70000)", "4464"},
        {"Numbers.i16(-32769)", "32767"},
        {"Numbers.u16(-1)", "65535"},
        {"Numbers.i8(200)", "-56"},
        {"Numbers.u8(-1)", "255"},
        {"Numbers.u8(256)", "0"},
        {"Numbers.i32(2^31)", "-2147483648"},
        {"Numbers.i32(2^32 + 5)", "5"},
        {"Numbers.u32(-1)", "4294967295"},
        {"Numbers.i32(2.9)", "2"},
        {"Numbers.i32(-2.9)", "-2"},
        {"Numbers.i64(2^53 + 2)", "9.007199254741e+15"},
        {"Numbers.i64(2^63)", "-9.2233720368548e+18"},
        {"Numbers.u64(2^64 - 2048)", "1.844674407371e+19"},
        {"Numbers.f32(1e20)", "1.0000000200409e+20"},
        {"Numbers.f32(math.huge)", "inf"},
        {"Numbers.f64(1e300)", "1e+300"},
        {"Numbers.i32(1e20)", "bad argument #1 to 'Numbers.i32' (number out of the 64-bit integer range, got 1e+20)"},
        {"Numbers.u64(2^64)", "number out of the 64-bit integer range, got 1.844674407371e+19"},
        {"Numbers.i16(0/0)", "bad argument #1 to 'Numbers.i16' (integer expected, got "},
        {"Numbers.i16(math.huge)", "(integer expected, got inf)"},
        {"Numbers.i8(-math.huge)", "(integer expected, got -inf)"},
        {"Numbers.f32(1e39)", "(number out of the float range, got 1e+39)"},
        // An enum takes its members' numbers only.
        {"(function() local s = Square.New(); s.mood = 2^40 + 7; return s.mood end)()", "cannot set Square.mood: no member 1099511627783 in enum Mood"},
        {"(function() local s = Square.New(); s.mood = 0/0 end)()", "cannot set Square.mood: no member nan in enum Mood"},
        {"(function() local s = Square.New(); s.mood = 1.5 end)()", "cannot set Square.mood: no member 1.5 in enum Mood"},
        {"(function() local s = Square.New(); s.sides = 1e20 end)()", "number out of the 64-bit integer range"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expr);
        std::string got;
        try {
            got = eval(c.expr);
        } catch (const ScriptError& e) {
            got = e.message();
        }
        // An expected text without a space is a result and must match whole, so that "5" cannot
        // pass inside a longer number. One with a space is a fragment of an error message, found
        // anywhere in it.
        if (std::string(c.result).find(' ') == std::string::npos)
            EXPECT_EQ(got, c.result);
        else
            EXPECT_NE(got.find(c.result), std::string::npos) << got;
    }
}

TEST_F(ScriptBinding, ValueTypesHaveOperatorsAndHelpers) {
    struct Case {
        const char* expr;
        const char* expected;
    };
    // Lerp holds its factor to 0..1, so 3 gives the end point (2, 4), while LerpUnclamped with 2
    // runs on to (4, 8). Euler takes degrees: 90 about y turns forward into +x, and so do two
    // turns of 45. Those results are rounded to thousandths because of float error. Negating a
    // zero prints as -0. Adding colours does not clamp, so the alpha reaches 2.
    const Case cases[] = {
        {"Vector2.New(1, 2) + Vector2.New(3, 4)", "(4, 6)"},
        {"Vector2.New(1, 2) - Vector2.one", "(0, 1)"},
        {"Vector2.New(1, 2) * 3", "(3, 6)"},
        {"2 * Vector2.New(1, 2)", "(2, 4)"},
        {"Vector2.New(1, 2) * Vector2.New(3, 4)", "(3, 8)"},
        {"Vector2.New(3, 6) / 3", "(1, 2)"},
        {"-Vector2.New(1, -2)", "(-1, 2)"},
        {"Vector2.New(1, 2) == Vector2.New(1, 2)", "true"},
        {"Vector2.New(1, 2) == Vector2.New(1, 3)", "false"},
        {"Vector2.New(3, 4).magnitude", "5"},
        {"Vector2.New(3, 4).sqrMagnitude", "25"},
        {"Vector2.New(0, 5).normalized", "(0, 1)"},
        {"Vector2.Dot(Vector2.New(1, 2), Vector2.New(3, 4))", "11"},
        {"Vector2.Distance(Vector2.zero, Vector2.New(3, 4))", "5"},
        {"Vector2.Lerp(Vector2.zero, Vector2.New(2, 4), 0.5)", "(1, 2)"},
        {"Vector2.Lerp(Vector2.zero, Vector2.New(2, 4), 3)", "(2, 4)"},
        {"Vector2.LerpUnclamped(Vector2.zero, Vector2.New(2, 4), 2)", "(4, 8)"},
        {"Vector3.New(1, 2, 3) + Vector3.up", "(1, 3, 3)"},
        {"(Vector3.New(1, 2, 3) - Vector3.one) * 2", "(0, 2, 4)"},
        {"Vector3.New(2, 4, 6) / 2", "(1, 2, 3)"},
        {"-Vector3.forward", "(-0, -0, -1)"},
        {"Vector3.New(1, 2, 2).magnitude", "3"},
        {"Vector3.New(0, 0, 0).normalized", "(0, 0, 0)"},
        {"Vector3.Cross(Vector3.right, Vector3.up)", "(0, 0, 1)"},
        {"Vector3.Dot(Vector3.New(1, 2, 3), Vector3.New(4, 5, 6))", "32"},
        {"Vector3.Distance(Vector3.one, Vector3.New(1, 4, 5))", "5"},
        {"Vector3.Lerp(Vector3.zero, Vector3.New(10, 20, 30), 0.1)", "(1, 2, 3)"},
        {"Vector3.New(1, 2, 3) == Vector3.New(1, 2, 3)", "true"},
        {"Quaternion.identity", "(0, 0, 0, 1)"},
        {"Quaternion.identity * Vector3.New(1, 2, 3)", "(1, 2, 3)"},
        {"(function() local v = Quaternion.Euler(0, 90, 0) * Vector3.forward;"
         " return math.floor(v.x * 1000 + 0.5) / 1000 .. ',' .. math.floor(v.z * 1000 + 0.5) / 1000 end)()",
         "1,0"},
        {"(function() local q = Quaternion.Euler(0, 45, 0) * Quaternion.Euler(Vector3.New(0, 45, 0)); local v = q * Vector3.forward;"
         " return math.floor(v.x * 1000 + 0.5) / 1000 end)()",
         "1"},
        {"Quaternion.Inverse(Quaternion.New(0, 1, 0, 0))", "(-0, -1, -0, 0)"},
        {"Quaternion.identity == Quaternion.New(0, 0, 0, 1)", "true"},
        {"Color.red", "RGBA(1, 0, 0, 1)"},
        {"Color.red + Color.blue", "RGBA(1, 0, 1, 2)"},
        {"Color.white * 0.5", "RGBA(0.5, 0.5, 0.5, 0.5)"},
        {"Color.Lerp(Color.black, Color.white, 0.5)", "RGBA(0.5, 0.5, 0.5, 1)"},
        {"Color.clear == Color.New(0, 0, 0, 0)", "true"},
        {"Color.New(1, 0, 0)", "RGBA(1, 0, 0, 1)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expr);
        EXPECT_EQ(eval(c.expr), c.expected);
    }
    // For an operator, argument 2 is the right operand. A vector can stand to the right of a
    // quaternion but not to its left.
    EXPECT_EQ(errorOf("local _ = Vector3.one * Quaternion.identity"),
              "test:1: bad argument #2 to 'Vector3.__mul' (Vector3 expected, got Quaternion)");
    EXPECT_EQ(errorOf("local _ = Quaternion.identity * 2"),
              "test:1: bad argument #2 to 'Quaternion.__mul' (Quaternion or Vector3 expected, got number)");
}

TEST_F(ScriptBinding, ScriptsReachTheProcesssPreferences) {
    test::TempDir dir;
    // Set before the first use of the preferences, whose file lies in this folder.
    engine.application.persistentDataPath = dir.str();
    state.doString(R"(
PrefsStore.SetString("name", "ada")
PrefsStore.SetInt("level", 7)
PrefsStore.SetFloat("volume", 0.25)
PrefsStore.SetString("gone", "x")
PrefsStore.DeleteKey("gone")
PrefsStore.Save()
)");
    struct Case {
        const char* expr;
        const char* expected;
    };
    // 'name' holds text that is no number, so GetInt falls back to the default it was given, just
    // as it would for a missing key.
    const Case cases[] = {
        {"PrefsStore.GetString('name')", "ada"},
        {"PrefsStore.GetString('missing', 'none')", "none"},
        {"PrefsStore.GetInt('level')", "7"},
        {"PrefsStore.GetInt('name', -1)", "-1"},
        {"PrefsStore.GetFloat('volume')", "0.25"},
        {"PrefsStore.GetFloat('missing', 1.5)", "1.5"},
        {"PrefsStore.HasKey('name')", "true"},
        {"PrefsStore.HasKey('gone')", "false"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expr);
        EXPECT_EQ(eval(c.expr), c.expected);
    }
    // The host's own reader of the file sees what the scripts wrote.
    EXPECT_EQ(PrefsStore(dir.str() + "/" + Engine::PrefsFile).GetString("level"), "7");
    EXPECT_EQ(&engine.prefs(), &Engine::current().prefs());
    // No Save follows, yet the new store below must no longer find the key: DeleteAll reaches the
    // file by itself.
    state.doString("PrefsStore.DeleteAll()");
    EXPECT_EQ(eval("PrefsStore.HasKey('name')"), "false");
    EXPECT_FALSE(PrefsStore(dir.str() + "/" + Engine::PrefsFile).HasKey("name"));
}

TEST_F(ScriptBinding, TheRealTimeIsReadAtTheCallNotAtTheFramesStart) {
    double clock = 1;
    // The lambda holds `clock` by reference, so the assignment further down moves the time without
    // a step.
    engine.realClock = [&] { return clock; };
    engine.step(0.02);
    EXPECT_EQ(engine.time.realtimeSinceStartup, 1);
    clock = 1.5;  // work within the frame takes its time
    EXPECT_EQ(eval("Time.realtimeSinceStartup"), "1.5");
    EXPECT_EQ(engine.time.realtimeSinceStartup, 1) << "the frame's own record stays at its start";
}

TEST_F(ScriptBinding, ComponentsAreNamedByTypeNameOrClass) {
    // The component is added through the class table and then looked up both by that table and by
    // its name; each way must give the object that was added.
    state.doString(R"(
local o = SceneObject.Create("holder")
added = o:AddComponent(Widget)
found = o:GetComponent(Widget) == added and o:GetComponent("Widget") == added
)");
    EXPECT_EQ(eval("found"), "true");
    // Square is a registered class without being a component, and a bare table is no class at all,
    // so the two get different messages.
    EXPECT_EQ(errorOf("SceneObject.Create('x'):GetComponent(Square)"),
              "test:1: bad argument #1 to 'SceneObject.GetComponent' (Square is not a component type)");
    EXPECT_EQ(errorOf("SceneObject.Create('x'):GetComponent({})"),
              "test:1: bad argument #1 to 'SceneObject.GetComponent' (component type name or class expected, got table)");
}

// A host object reached through a static property: the class table keeps the userdata it gave last.
struct Spot {
    int id = 0;
    static Spot* current;
};
Spot* Spot::current = nullptr;

TEST_F(ScriptBinding, AStaticPropertyGivesTheUserdataOfTheObjectItReturnsNow) {
    // Static, so the objects outlive the script state, whose userdata refer to them without owning
    // them.
    static Spot spots[2] = {{1}, {2}};
    defineClass<Spot>("Spot").field("id", &Spot::id).staticProperty("current", [] { return Spot::current; });
    ScriptState s;
    s.exportTypes();
    // One compiled function reads the property on each call, so a change made by the host between
    // calls has to show.
    s.doString("function now() return Spot.current end");
    ScriptFunction now = s.function("now");
    Spot::current = nullptr;
    EXPECT_EQ(now.invoke<Spot*>(), nullptr);
    Spot::current = &spots[0];
    // The write goes through to the host's own object, which shows that the script was not given a
    // copy.
    s.doString("first = Spot.current; first.id = 10");
    EXPECT_EQ(spots[0].id, 10);
    Spot::current = &spots[1];
    s.doString("second = Spot.current");
    EXPECT_EQ(now.invoke<Spot*>(), &spots[1]);
    // Going back to the first object after the second tests more than the last userdata kept:
    // `first` must still be the one that is found for this address.
    Spot::current = &spots[0];
    // The same object gives the same userdata as before, also after another object came in between.
    s.doString("assert(rawequal(Spot.current, first)) assert(rawequal(Spot.current, Spot.current))"
               "assert(not rawequal(first, second)) assert(Spot.current.id == 10)");
    // A null must come out as nil even though a userdata was kept from the calls before.
    Spot::current = nullptr;
    s.doString("assert(Spot.current == nil)");
}

// An engine object reached through a static property, made again in the same storage: the class
// table must not give the destroyed one's userdata for the new object at the same address.
struct Beacon : EngineObject {
    int id = 0;
    static Beacon* current;
};
Beacon* Beacon::current = nullptr;

TEST_F(ScriptBinding, AStaticPropertyGivesANewUserdataForANewObjectWhereADestroyedOneWas) {
    // Both objects are built in this buffer by placement new, so they are certain to share one
    // address. Nothing else frees or destroys them, which is why the destructors are called by
    // hand.
    alignas(Beacon) static unsigned char storage[sizeof(Beacon)];
    defineClass<Beacon>("Beacon").field("id", &Beacon::id).staticProperty("current", [] { return Beacon::current; });
    ScriptState s;
    s.exportTypes();
    Beacon::current = new (storage) Beacon();
    Beacon::current->id = 1;
    s.doString("first = Beacon.current assert(rawequal(Beacon.current, first)) assert(first.id == 1)");
    // Ends the object's life without releasing the memory. From here on `first` has to raise an
    // error, although its address will soon hold a live Beacon again.
    Beacon::current->~Beacon();
    Beacon::current = new (storage) Beacon();
    Beacon::current->id = 2;
    s.doString("second = Beacon.current assert(not rawequal(first, second)) assert(second.id == 2)"
               "assert(rawequal(Beacon.current, second)) assert(not pcall(function() return first.id end))");
    Beacon::current->~Beacon();
    Beacon::current = nullptr;
    // The second userdata dies with its object in the same way, and the property is nil once the
    // pointer is null.
    s.doString("assert(Beacon.current == nil) assert(not pcall(function() return second.id end))");
}

// Static operations run through C functions of a fixed pool; once it is used up, through the
// operation their closure holds, with the same results and errors.
struct Pooled {
    // Pooled and Unpooled have the same operation. Two classes are needed because an entry is
    // assigned at registration: one is registered before the pool is drained and the other after.
    static int twice(int v) { return 2 * v; }
};
struct Unpooled {
    static int twice(int v) { return 2 * v; }
};

TEST_F(ScriptBinding, StaticsRunAlikeWithAPooledEntryAndOnceThePoolIsUsedUp) {
    defineClass<Pooled>("Pooled").staticMethod("twice", &Pooled::twice);
    EXPECT_NE(TypeRegistry::of<Pooled>().statics.at("twice").overloads.front()->entry, nullptr);
    // Takes every entry left, for an operation of its own; each entry runs that operation.
    BoundCall<false, int, int> filler("filler", &Pooled::twice);
    lua_CFunction last = nullptr;
    // The count bounds the loop, but earlier registrations have already taken entries, so it
    // normally ends at the first null.
    for (std::size_t i = 0; i < binding::PooledEntryCount; ++i) {
        lua_CFunction entry = binding::takePooledEntry(filler);
        if (!entry) break;
        last = entry;
    }
    EXPECT_EQ(binding::takePooledEntry(filler), nullptr);
    ASSERT_NE(last, nullptr);
    // The entry is pushed as a bare C function with no upvalues, so it has to know its operation
    // by itself: 21 goes in and 42 comes out.
    lua_pushcfunction(state.L(), last);
    lua_pushnumber(state.L(), 21);
    lua_call(state.L(), 1, 1);
    EXPECT_EQ(lua_tonumber(state.L(), -1), 42);
    lua_pop(state.L(), 1);

    defineClass<Unpooled>("Unpooled").staticMethod("twice", &Unpooled::twice);
    EXPECT_EQ(TypeRegistry::of<Unpooled>().statics.at("twice").overloads.front()->entry, nullptr);
    ScriptState s;
    s.exportTypes();
    for (const char* cls : {"Pooled", "Unpooled"}) {
        SCOPED_TRACE(cls);
        const std::string local = std::string("local f = ") + cls + ".twice\n";
        s.doString("assert(" + std::string(cls) + ".twice(4) == 8)");
        try {
            s.doString(local + "f('4')", "=test");
            ADD_FAILURE() << "a string where a number goes is refused";
        } catch (const ScriptError& e) {
            EXPECT_EQ(e.message(), "test:2: bad argument #1 to '" + std::string(cls) + ".twice' (number expected, got string)");
        }
    }
}

// A Lua state's member indexes run through entries of a pool the state gives back when it closes;
// a state that finds the pool used up reads its indexes from their closures, with the same results
// and errors, and a later state takes the entries given back.
struct Gauge {
    // `level` is a data member and `reading` a computed property, so both kinds of lookup go
    // through the index: 7 gives 3.5.
    int level = 0;
    double reading() const { return level * 0.5; }
};

TEST_F(ScriptBinding, MemberIndexesRunAlikeWithPooledEntriesAndOnceThePoolIsUsedUp) {
    defineClass<Gauge>("Gauge").constructor().field("level", &Gauge::level).property("reading", &Gauge::reading);
    // The last checks call the metatable's functions with userdata that are not a Gauge; the one
    // from newproxy has no bytes at all, so the type must be settled before any memory is read.
    // The level is still 7 after the refused writes.
    const std::string script = R"(
        local g = Gauge.New()
        g.level = 7
        assert(g.level == 7 and g.reading == 3.5)
        local ok, err = pcall(function() g.level = "8" end)
        assert(not ok and err:find("cannot set Gauge.level: number expected, got string", 1, true), err)
        ok, err = pcall(function() return getmetatable(g).__index(io.stdout, "level") end)
        assert(not ok and err:find("Gauge expected, got userdata", 1, true), err)
        ok, err = pcall(function() getmetatable(g).__newindex(newproxy(), "level", 1) end)
        assert(not ok and err:find("Gauge expected", 1, true), err)
        assert(g.level == 7)
    )";
    // The state lives inside the lambda and closes on return, which gives its entries back before
    // the next run.
    auto run = [&](const char* label) {
        SCOPED_TRACE(label);
        ScriptState s;
        s.exportTypes();
        s.doString(script, "=test");
    };
    run("pooled");
    for (int i = 0; i < 3; ++i) run("pooled again, in entries an earlier state gave back");
    {
        // Takes entries until none is left and holds them for this block, so the run inside has to
        // do without. Leaving the block frees them for the last run.
        binding::StateEntries filler;
        while (filler.take([](lua_State*, void*) { return 0; }, nullptr)) {
        }
        run("the pool used up");
    }
    run("pooled once more");
}

// A member declared with a lambda taking a base the scripts do not know, at an offset in the class.
struct Tally {
    // Has data of its own, so the Label part of TaggedTally does not start where the object does.
    // Handing over the object's address unadjusted would make the lambdas read Tally's bytes as
    // `mark`.
    virtual ~Tally() = default;
    double total = 0;
};
struct Label {
    int mark = 5;
};
struct TaggedTally : Tally, Label {};

TEST_F(ScriptBinding, AMemberTakingAnUnregisteredBaseReceivesThatBaseOfTheObject) {
    // Label itself is never registered; the binding has to find the way to it from TaggedTally.
    defineClass<TaggedTally>("TaggedTally")
        .constructor<>()
        .property("mark", [](Label& l) { return l.mark; }, [](Label& l, int v) { l.mark = v; })
        .method("bump", [](Label& l) { return ++l.mark; });
    ScriptState s;
    s.exportTypes();
    // `mark` is read as 5, set to 8 and bumped to 9, so the result is 5 * 100 + 9 = 509. Each of
    // the getter, the setter and the method has to reach the same Label for that.
    s.doString("t = TaggedTally.New() function marks() local a = t.mark t.mark = 8 return a * 100 + t:bump() end");
    EXPECT_EQ(s.function("marks").invoke<int>(), 509);
}

TEST_F(ScriptBinding, RegisteringANameTwiceIsRefusedAndLeavesStatesWorking) {
    // Made before the refused registrations, so that using it afterwards shows its closures still
    // work.
    state.doString("keep = Square.New(3)");
    // The same name with the same argument counts is refused, whatever kind of member it is; the
    // first registration stays, and so do the closures of this state.
    EXPECT_THROW(defineClass<Square>("Square").constructor<double>(), RegistrationError);
    EXPECT_THROW(defineClass<Square>("Square").property("area", &Square::area), RegistrationError);
    EXPECT_THROW(defineClass<Square>("Square").field("side", &Square::side), RegistrationError);
    EXPECT_THROW(defineClass<Square>("Square").method("describe", &Square::describe, defaults(1)), RegistrationError);
    EXPECT_THROW(defineClass<Square>("Square").staticMethod("count", &Square::count), RegistrationError);
    // The clashes from here on are of names and types: an enum member given a second value, a C++
    // type registered under a second name, and a second C++ type under a name already taken.
    EXPECT_THROW(defineEnum<Mood>("Mood").value("Calm", Mood::Angry), RegistrationError);
    EXPECT_THROW(defineClass<Square>("Quadrat"), RegistrationError);
    EXPECT_THROW(defineClass<Hidden>("Square"), RegistrationError);
    EXPECT_EQ(eval("keep.area"), "9");
    EXPECT_EQ(eval("Square.New(2):describe('x')"), "xsquare");
}

TEST_F(ScriptBinding, BadCallsRaiseErrorsNamingTheOperationAndTheCallersLine) {
    // Argument numbers count as Lua's own messages do: after the receiver of a ":" call.
    struct Case {
        const char* code;
        const char* message;
    };
    // With ":" the receiver is not counted and with "." it is, so the same wrong `times` is
    // argument 2 in the first case and 3 in the third. A number is accepted where a string goes,
    // which is why the first case complains about 'x' and not about 5. Leading line breaks move
    // the failing call, checking that the reported line is the caller's.
    const Case cases[] = {
        {"local s = Square.New(2)\ns:describe(5, 'x')",
         "test:2: bad argument #2 to 'Square.describe' (number expected, got string)"},
        {"Square.New(2).describe('x')", "test:1: bad argument #1 to 'Square.describe' (Square expected, got string)"},
        {"local s = Square.New(2)\nlocal f = s.describe\nf(s, 'x', 'y')",
         "test:3: bad argument #3 to 'Square.describe' (number expected, got string)"},
        {"\nSquare.New(2):describe()", "test:2: bad argument #1 to 'Square.describe' (value expected, got no value)"},
        {"local t = { describe = Square.New().describe }\nt:describe('x')",
         "test:2: calling 'Square.describe' on bad self (Square expected, got table)"},
        {"\n\nSquare.count(1, 2, 3)", "test:3: invalid arguments to method: Square.count"},
        {"local s = Square.New()\nlocal _ = s.nothing", "test:2: 'nothing' is not a member of Square"},
        {"local p = Plain.New()\nlocal _ = p.nothing", "test:2: 'nothing' is not a member of Plain"},
        {"local p = Plain.New()\n\np:nothing()", "test:3: 'nothing' is not a member of Plain"},
        {"local p = Plain.New()\np.twice(5)", "test:2: bad argument #1 to 'Plain.twice' (Plain expected, got number)"},
        {"local p = Plain.New()\np:twice('x')", "test:2: bad argument #1 to 'Plain.twice' (number expected, got string)"},
        {"local s = Square.New(2)\ngetmetatable(s).__gc(s)\ns:describe('x', 1)",
         "test:3: calling 'Square.describe' on bad self (the Square has been destroyed)"},
        {"local get = getmetatable(Square.New()).__index\nget(5, 'side')",
         "test:2: cannot get Square.side: Square expected, got number"},
        // Another library's userdata, and one with no bytes at all, reach the in-place data members.
        {"local get = getmetatable(Square.New()).__index\nget(io.stdout, 'side')",
         "test:2: cannot get Square.side: Square expected, got userdata"},
        {"local set = getmetatable(Square.New()).__newindex\nset(newproxy(), 'side', 2)",
         "test:2: cannot set Square.side: Square expected, got userdata"},
        {"local s = Square.New()\ns.area = 3", "test:2: cannot set 'area' of Square: no such writable property"},
        {"local s = Square.New()\ns.side = 'wide'", "test:2: cannot set Square.side: number expected, got string"},
        {"local s = Square.New()\ns.corner = {}", "test:2: cannot set Square.corner: Vector3 expected, got table"},
        {"Square.New().mood = 'Sleepy'", "test:1: cannot set Square.mood: no member Sleepy in enum Mood"},
        {"Time.timeScale = 'fast'", "test:1: cannot set Time.timeScale: number expected, got string"},
        {"local _ = Time.nothing", "test:1: 'nothing' is not a static member of Time"},
        {"Square.New(1, 2, 3)", "test:1: invalid arguments to method: Square.New"},
        {"local o = SceneObject.Create('a')\no:AddComponent('Nope')", "test:2: unknown component type Nope"},
        {"reflection.findType('Square'):GetProperty('side'):Set(Square.New(), {})",
         "test:1: cannot set Square.side: number expected, got table"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // The whole message is compared, since its wording and line number are what is being
        // tested.
        EXPECT_EQ(errorOf(c.code), c.message);
    }
}

TEST_F(ScriptBinding, ObjectsMadeByScriptsTakeTheirOwnSizeAndOneWord) {
    // At least a word for the object: one moved to the heap leaves a pointer there.
    const std::pair<const char*, std::size_t> cases[] = {
        {"Square.New(2)", sizeof(Square) + sizeof(void*)},
        {"Plain.New()", 2 * sizeof(void*)},
    };
    for (const auto& [expr, size] : cases) {
        SCOPED_TRACE(expr);
        state.doString(std::string("made = ") + expr);
        lua_getglobal(state.L(), "made");
        // For a userdata this is the size of its block in bytes.
        EXPECT_EQ(lua_objlen(state.L(), -1), size);
        lua_pop(state.L(), 1);
    }
}

TEST_F(ScriptBinding, ScriptErrorsCarryMessageAndTracebackAndTheStateStaysUsable) {
    // `outer` calls `inner` without returning its result, so it is not a tail call and both
    // functions keep their place in the traceback. "=lib" sets the chunk name that appears there.
    state.doString("function inner() error('deep trouble') end function outer() inner() end", "=lib");
    try {
        state.function("outer").call();
        FAIL() << "no error";
    } catch (const ScriptError& e) {
        EXPECT_NE(e.message().find("deep trouble"), std::string::npos);
        EXPECT_NE(e.traceback().find("inner"), std::string::npos);
        EXPECT_NE(e.traceback().find("lib:1: in function <lib:1>"), std::string::npos) << e.traceback();
    }
    // The failed call must leave nothing on the stack, and the state must still take new code.
    EXPECT_EQ(lua_gettop(state.L()), 0);
    state.doString("function add(a, b) return a + b end");
    EXPECT_EQ(state.function("add").invoke<int>(2, 3), 5);
    // A host error raised inside a callback called from a script surfaces with the host's message.
    state.doString("function viaHost() local s = Square.New(); s:setCombiner(function() error('cb failed') end);"
                   " return s:combine(1, 2) end");
    try {
        state.function("viaHost").call();
        FAIL() << "no error";
    } catch (const ScriptError& e) {
        EXPECT_NE(e.message().find("cb failed"), std::string::npos);
    }
    // A table error value still gives a message.
    EXPECT_EQ(errorOf("error({})"), "(error object is a table value)");
}

TEST_F(ScriptBinding, CallsLeaveTheStackAsItWasWhateverFails) {
    // This type is never registered, so pushing a pointer to it fails.
    struct Unregistered {} loose;
    state.doString("t = { f = function() end } function take(...) return ... end");
    ScriptFunction take = state.function("take");
    lua_State* L = state.L();
    struct Case {
        const char* name;
        std::function<void()> call;
    };
    // In the cases with 1.0 or 2.0, one argument is already on the stack when the next one fails,
    // and it must be taken off again. With "text" the script function itself succeeds, and it is
    // the returned value that has to be removed.
    const Case cases[] = {
        {"call, an argument that cannot be pushed", [&] { take.call(1.0, &loose); }},
        {"invoke, an argument that cannot be pushed", [&] { take.invoke<int>(&loose); }},
        {"invoke, a result that does not convert", [&] { take.invoke<int>("text"); }},
        {"callField, an argument that cannot be pushed", [&] { state.callField("t", "f", 2.0, &loose); }},
        {"callMethod, an argument that cannot be pushed", [&] { state.table("t").callMethod("f", &loose); }},
        {"a script error", [&] { state.doString("error('x')"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // With one value below, both mistakes show: leftovers would make the top more than 1, and
        // clearing the whole stack would make it 0.
        lua_pushnil(L);  // a value of the caller's below the call
        EXPECT_ANY_THROW(c.call());
        EXPECT_EQ(lua_gettop(L), 1);
        lua_settop(L, 0);
    }
    EXPECT_EQ(take.invoke<int>(7), 7);
}

TEST_F(ScriptBinding, ScriptsHoldSceneObjectsWeakly) {
    auto& object = engine.createObject("button");
    auto& widget = object.addComponent<Widget>();
    lua_State* L = state.L();
    // Pushes a plain pointer, so the script gets a reference that does not keep the widget alive.
    Stack<Widget*>::push(L, &widget);
    lua_setglobal(L, "w");
    state.doString("w:click(); w:click(); name = w.sceneObject.name; same = (w.sceneObject == SceneObject.Find('button'))");
    EXPECT_EQ(widget.clicks, 2);
    EXPECT_EQ(eval("name"), "button");
    EXPECT_EQ(eval("same"), "true");
    EXPECT_EQ(eval("IsDestroyed(w)"), "false");
    // Destroying the object takes its components with it. The script's `w` stays a value that can
    // be asked about, but using it raises an error.
    engine.destroyImmediate(object);
    EXPECT_EQ(eval("IsDestroyed(w)"), "true");
    EXPECT_NE(errorOf("w:click()").find("the Widget has been destroyed"), std::string::npos);
    EXPECT_EQ(eval("IsDestroyed(nil)"), "true");
}

TEST_F(ScriptBinding, DataMembersReadAndWrittenInPlaceConvertAndRefuseAsTheirSetters) {
    auto& object = engine.createObject("button");
    auto& widget = object.addComponent<Widget>();
    Stack<Widget*>::push(state.L(), &widget);
    lua_setglobal(state.L(), "w");
    state.doString("s = Square.New(2)");
    struct Case {
        const char* code;
        const char* result;  // of the expression `got`, or the error
    };
    // The in-place writes follow the same conversion as arguments: 7.9 is cut to 7 and 2^32 + 5
    // keeps its low bits, 5. A refused value must leave the member alone.
    const Case cases[] = {
        {"s.side = 2.5 got = s.side", "2.5"},
        {"w.clicks = 7.9 got = w.clicks", "7"},
        {"w.clicks = 2^32 + 5 got = w.clicks", "5"},
        {"s.sides = -3 got = s.sides", "-3"},  // declared on the base: the accessor's own path
        {"w.clicks = 'many'", "test:1: cannot set Widget.clicks: number expected, got string"},
        {"w.clicks = math.huge", "test:1: cannot set Widget.clicks: integer expected, got inf"},
        {"s.side = true", "test:1: cannot set Square.side: number expected, got boolean"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const std::string error = errorOf(c.code);
        // A chunk that ran through is judged by the global `got`, and one that failed by its
        // message.
        EXPECT_EQ(error == "no error" ? eval("got") : error, c.result);
    }
    // 5 is the last value that was accepted, so the two refused writes after it changed nothing.
    EXPECT_EQ(widget.clicks, 5);
    engine.destroyImmediate(object);
    // Direct access to the member must still check first that the object lives, for reading as
    // well as for writing.
    EXPECT_NE(errorOf("local _ = w.clicks").find("the Widget has been destroyed"), std::string::npos);
    EXPECT_NE(errorOf("w.clicks = 1").find("the Widget has been destroyed"), std::string::npos);
}

TEST_F(ScriptBinding, GarbageCollectorOwnsPlainObjects) {
    std::weak_ptr<Square> observed;
    {
        state.doString("keep = Square.New(3)");
        state.pushGlobal("keep");
        // `shared` lives in an inner scope, so after it the script's share is the only one and the
        // weak pointer shows when that goes.
        auto shared = Stack<std::shared_ptr<Square>>::get(state.L(), -1);
        lua_pop(state.L(), 1);
        observed = shared;
    }
    // A collection while `keep` still refers to the object must not take it; the one after `keep =
    // nil` must.
    state.collectGarbage();
    EXPECT_FALSE(observed.expired());
    state.doString("keep = nil");
    state.collectGarbage();
    EXPECT_TRUE(observed.expired());
}

TEST_F(ScriptBinding, AScriptObjectSharedWithTheHostStaysOneObject) {
    // A script-made object lives in its userdata until the host asks to share it; then both sides
    // see one object.
    state.doString("keep = Square.New(3)");
    state.pushGlobal("keep");
    // The first call moves the object out of its userdata to the heap and the second must find it
    // there, so both give the same pointer. Writes from either side are then seen by the other.
    auto shared = Stack<std::shared_ptr<Square>>::get(state.L(), -1);
    auto again = Stack<std::shared_ptr<Square>>::get(state.L(), -1);
    lua_pop(state.L(), 1);
    EXPECT_EQ(shared, again);
    EXPECT_EQ(shared->side, 3);
    state.doString("keep.side = 5");
    EXPECT_EQ(shared->side, 5);
    shared->side = 7;
    EXPECT_EQ(eval("keep.side"), "7");
    EXPECT_EQ(eval("keep:describe('x')"), "xsquare");
    EXPECT_EQ(eval("Plain.New():twice(21)"), "42");
}

TEST_F(ScriptBinding, AnObjectWithNothingToDestroyGivesUpItsShareWhenCollected) {
    // A trivially destructible object needs no finalizer while it lives in its userdata; shared
    // with the host, it moves to the heap, and collecting the userdata drops the script's share.
    state.doString("plain = Plain.New()");
    state.pushGlobal("plain");
    auto shared = Stack<std::shared_ptr<Plain>>::get(state.L(), -1);
    lua_pop(state.L(), 1);
    // One share is the test's and the other belongs to the script's userdata.
    EXPECT_EQ(shared.use_count(), 2);
    EXPECT_EQ(eval("plain:twice(4)"), "8");
    state.doString("plain = nil collectgarbage() collectgarbage()");
    // A count still at 2 would mean that the userdata had been collected without giving up its
    // share.
    EXPECT_EQ(shared.use_count(), 1);
}

TEST_F(ScriptBinding, TablesCallFieldsByNameAndSkipNonFunctions) {
    state.doString("t = { n = 0, hit = function(self, k) self.n = self.n + k end, notfn = 5 }");
    ScriptTable t = state.table("t");
    // The table is passed as `self`, so n goes from 0 to 3. A field that is missing or is no
    // function gives false, not an error.
    EXPECT_TRUE(t.callMethod("hit", 3));
    EXPECT_FALSE(t.callMethod("notfn"));
    EXPECT_FALSE(t.callMethod("missing"));
    EXPECT_EQ(eval("t.n"), "3");
    // A dotted path that leads nowhere gives an empty handle, which tests as false; the path a.b.c
    // below is followed down through the nested tables to the function.
    EXPECT_FALSE(state.table("no.such.path"));
    state.doString("a = { b = { c = function(x) return x * 2 end } }");
    EXPECT_EQ(state.function("a.b.c").invoke<int>(21), 42);
}

}  // namespace
}  // namespace tw
