// The script binding: conversions, overloads, defaults, properties, inheritance, enums, errors with
// traceback, weak references to scene objects, callbacks and reflection.
#include <gtest/gtest.h>

#include "platform/engine/Engine.h"
#include "platform/script/ClassBinder.h"
#include "platform/script/EngineBinding.h"
#include "platform/script/ScriptState.h"

namespace tw {
namespace {

enum class Mood { Calm = 1, Angry = 7 };
struct Hidden {};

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
    std::string describe(const std::string& prefix, int times) const {
        std::string out;
        for (int i = 0; i < times; ++i) out += prefix;
        return out + kind();
    }
    static int count(int a) { return a; }
    static int count2(int a, int b) { return a + b; }
    Mood mood = Mood::Calm;
    std::function<int(int, int)> combiner;
};

struct Widget : SceneComponent {
    int clicks = 0;
    void click() { ++clicks; }
};

class ScriptBinding : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        bindEngineTypes();
        defineEnum<Mood>("Mood").value("Calm", Mood::Calm).value("Angry", Mood::Angry);
        defineClass<Shape>("Shape").field("sides", &Shape::sides).method("kind", &Shape::kind);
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
            .method("setCombiner", [](Square& s, std::function<int(int, int)> f) { s.combiner = std::move(f); })
            .method("combine", [](Square& s, int a, int b) { return s.combiner(a, b); });
        defineClass<Widget>("Widget").base<SceneComponent>().method("click", &Widget::click).field("clicks", &Widget::clicks);
        defineClass<Hidden>("Hidden", false).staticMethod("secret", [] { return 42; });
    }
    void SetUp() override { state.exportTypes(); }

    std::string eval(const std::string& expr) {
        state.doString("__result = tostring(" + expr + ")");
        return state.function("tostring") ? evalResult() : "";
    }
    std::string evalResult() {
        state.pushGlobal("__result");
        std::string out = lua_tostring(state.L(), -1) ? lua_tostring(state.L(), -1) : "nil";
        lua_pop(state.L(), 1);
        return out;
    }
    std::string errorOf(const std::string& code) {
        try {
            state.doString(code, "=test");
        } catch (const ScriptError& e) {
            return e.message();
        }
        return "no error";
    }

    Engine engine;
    ScriptState state;
};

TEST_F(ScriptBinding, ConvertsCallsAndProperties) {
    struct Case {
        const char* expr;
        const char* expected;
    };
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

TEST_F(ScriptBinding, RegisteringANameTwiceIsRefusedAndLeavesStatesWorking) {
    state.doString("keep = Square.New(3)");
    // The same name with the same argument counts is refused, whatever kind of member it is; the
    // first registration stays, and so do the closures of this state.
    EXPECT_THROW(defineClass<Square>("Square").constructor<double>(), RegistrationError);
    EXPECT_THROW(defineClass<Square>("Square").property("area", &Square::area), RegistrationError);
    EXPECT_THROW(defineClass<Square>("Square").field("side", &Square::side), RegistrationError);
    EXPECT_THROW(defineClass<Square>("Square").method("describe", &Square::describe, defaults(1)), RegistrationError);
    EXPECT_THROW(defineClass<Square>("Square").staticMethod("count", &Square::count), RegistrationError);
    EXPECT_THROW(defineEnum<Mood>("Mood").value("Calm", Mood::Angry), RegistrationError);
    EXPECT_THROW(defineClass<Square>("Quadrat"), RegistrationError);
    EXPECT_THROW(defineClass<Hidden>("Square"), RegistrationError);
    EXPECT_EQ(eval("keep.area"), "9");
    EXPECT_EQ(eval("Square.New(2):describe('x')"), "xsquare");
}

TEST_F(ScriptBinding, BadCallsRaiseErrorsNamingTheOperation) {
    struct Case {
        const char* code;
        const char* fragment;
    };
    const Case cases[] = {
        {"Square.New(2):describe(5, 'x')", "bad argument #3 to 'Square.describe' (number expected, got string)"},
        {"Square.New(2).describe('x')", "bad argument #1 to 'Square.describe' (Square expected, got string)"},
        {"Square.New(2):describe()", "bad argument #2 to 'Square.describe' (value expected, got no value)"},
        {"Square.count(1, 2, 3)", "invalid arguments to method: Square.count"},
        {"local _ = Square.New().nothing", "'nothing' is not a member of Square"},
        {"Square.New().area = 3", "cannot set 'area' of Square: no such writable property"},
        {"Square.New().mood = 'Sleepy'", "no member Sleepy in enum Mood"},
        {"Square.New(1, 2, 3)", "invalid arguments to method: Square.New"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_NE(errorOf(c.code).find(c.fragment), std::string::npos) << errorOf(c.code);
    }
}

TEST_F(ScriptBinding, ScriptErrorsCarryMessageAndTracebackAndTheStateStaysUsable) {
    state.doString("function inner() error('deep trouble') end function outer() inner() end", "=lib");
    try {
        state.function("outer").call();
        FAIL() << "no error";
    } catch (const ScriptError& e) {
        EXPECT_NE(e.message().find("deep trouble"), std::string::npos);
        EXPECT_NE(e.traceback().find("inner"), std::string::npos);
        EXPECT_NE(e.traceback().find("lib:1: in function <lib:1>"), std::string::npos) << e.traceback();
    }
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

TEST_F(ScriptBinding, ScriptsHoldSceneObjectsWeakly) {
    auto& object = engine.createObject("button");
    auto& widget = object.addComponent<Widget>();
    lua_State* L = state.L();
    Stack<Widget*>::push(L, &widget);
    lua_setglobal(L, "w");
    state.doString("w:click(); w:click(); name = w.sceneObject.name; same = (w.sceneObject == SceneObject.Find('button'))");
    EXPECT_EQ(widget.clicks, 2);
    EXPECT_EQ(eval("name"), "button");
    EXPECT_EQ(eval("same"), "true");
    EXPECT_EQ(eval("IsDestroyed(w)"), "false");
    engine.destroyImmediate(object);
    EXPECT_EQ(eval("IsDestroyed(w)"), "true");
    EXPECT_NE(errorOf("w:click()").find("the Widget has been destroyed"), std::string::npos);
    EXPECT_EQ(eval("IsDestroyed(nil)"), "true");
}

TEST_F(ScriptBinding, GarbageCollectorOwnsPlainObjects) {
    std::weak_ptr<Square> observed;
    {
        state.doString("keep = Square.New(3)");
        state.pushGlobal("keep");
        auto shared = Stack<std::shared_ptr<Square>>::get(state.L(), -1);
        lua_pop(state.L(), 1);
        observed = shared;
    }
    state.collectGarbage();
    EXPECT_FALSE(observed.expired());
    state.doString("keep = nil");
    state.collectGarbage();
    EXPECT_TRUE(observed.expired());
}

TEST_F(ScriptBinding, TablesCallFieldsByNameAndSkipNonFunctions) {
    state.doString("t = { n = 0, hit = function(self, k) self.n = self.n + k end, notfn = 5 }");
    ScriptTable t = state.table("t");
    EXPECT_TRUE(t.callMethod("hit", 3));
    EXPECT_FALSE(t.callMethod("notfn"));
    EXPECT_FALSE(t.callMethod("missing"));
    EXPECT_EQ(eval("t.n"), "3");
    EXPECT_FALSE(state.table("no.such.path"));
    state.doString("a = { b = { c = function(x) return x * 2 end } }");
    EXPECT_EQ(state.function("a.b.c").invoke<int>(21), 42);
}

}  // namespace
}  // namespace tw
