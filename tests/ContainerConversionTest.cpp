// The basic containers as scripts pass and receive them: sequences as arrays, dictionaries as
// tables with string keys, pairs as {first, second}; nested, in the API reference's notation,
// and refused with the element or key named.
#include <gtest/gtest.h>

#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/binding/ClassBinder.h"
#include "platform/binding/EngineBinding.h"
#include "platform/binding/ScriptState.h"
#include "platform/binding/ScriptTypeName.h"
#include "platform/engine/Engine.h"

namespace tw {
namespace {

// Binds a handful of static functions to an empty tag type and calls them from script expressions,
// so that vectors, maps and pairs cross the binding as arguments, results or both. The functions
// are bound once for the suite, and each test then exports the types into its own fresh state. The
// script tests pass each expression to run(), which returns either the result as text or the error
// message, and compare that with a table of cases. The last test runs no script and checks only
// the names the binding writes for container types.
struct Containers {};

class ContainerConversion : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        bindEngineTypes();
        defineClass<Containers>("Containers")
            .staticMethod("sum", [](const std::vector<int>& v) {
                int total = 0;
                for (int x : v) total += x;
                return total;
            })
            .staticMethod("range", [](int n) {
                std::vector<int> out;
                // Squares make a shifted index visible: range(4) gives 1, 4, 9, 16, so t[1] must
                // be 1 and t[4] must be 16. A count of zero or less gives an empty vector.
                for (int i = 1; i <= n; ++i) out.push_back(i * i);
                return out;
            })
            .staticMethod("describe", [](const std::map<std::string, int>& m) {
                std::string out;
                // The map walks its keys in sorted order, so the text does not depend on the order
                // in which the script table was read.
                for (const auto& [k, v] : m) out += k + "=" + std::to_string(v) + ";";
                return out;
            })
            .staticMethod("scores", [] { return std::map<std::string, double>{{"ann", 1.5}, {"bob", 2}}; })
            .staticMethod("lengths", [](const std::unordered_map<std::string, std::string>& m) {
                std::unordered_map<std::string, int> out;
                // An unordered map has no fixed order, so the test reads these results back by
                // key.
                for (const auto& [k, v] : m) out[k] = static_cast<int>(v.size());
                return out;
            })
            .staticMethod("swap", [](const std::pair<std::string, int>& p) { return std::pair<int, std::string>{p.second, p.first}; })
            .staticMethod("entries", [](const std::map<std::string, int>& m) {
                return std::vector<std::pair<std::string, int>>(m.begin(), m.end());
            })
            .staticMethod("groups", [](const std::map<std::string, std::vector<int>>& m) {
                int total = 0;
                // Weighting by key length proves that both the key and its nested array arrive:
                // {ab = {1, 2, 3}, c = {}} gives 2 * 3 + 1 * 0 = 6.
                for (const auto& [k, v] : m) total += static_cast<int>(k.size() * v.size());
                return total;
            });
    }
    void SetUp() override { state.exportTypes(); }

    // Takes a single expression, since the text is placed inside tostring(); cases that need
    // several statements wrap them in a function called on the spot. An error returns before
    // __result is read, so the value of an earlier call cannot pass for this one.
    std::string run(const std::string& expr) {
        try {
            state.doString("__result = tostring(" + expr + ")", "=test");
        } catch (const ScriptError& e) {
            return e.message();
        }
        state.pushGlobal("__result");
        // The characters belong to the script state, so they are copied into a string before the
        // pop. The check covers the null that lua_tostring gives for a value that is neither a
        // string nor a number.
        std::string out = lua_tostring(state.L(), -1) ? lua_tostring(state.L(), -1) : "nil";
        lua_pop(state.L(), 1);
        return out;
    }

    Engine engine;
    ScriptState state;
};

TEST_F(ContainerConversion, ScriptTablesBecomeContainersAndBack) {
    struct Case {
        const char* expr;
        const char* expected;
    };
    const Case cases[] = {
        {"Containers.sum({1, 2, 3, 4})", "10"},
        {"Containers.sum({})", "0"},
        {"(function() local t = Containers.range(4); return #t .. ':' .. t[1] .. ',' .. t[4] end)()", "4:1,16"},
        {"Containers.describe({b = 2, a = 1})", "a=1;b=2;"},
        {"Containers.describe({})", ""},
        {"(function() local s = Containers.scores(); return s.ann + s.bob end)()", "3.5"},
        {"(function() local n = 0; for k in pairs(Containers.scores()) do n = n + 1 end; return n end)()", "2"},
        {"(function() local l = Containers.lengths({x = 'abc', y = ''}); return l.x .. ',' .. l.y end)()", "3,0"},
        {"(function() local p = Containers.swap({'seven', 7}); return #p .. ':' .. p[1] .. p[2] end)()", "2:7seven"},
        {"(function() local e = Containers.entries({b = 2, a = 1});"
         " return #e .. ':' .. e[1][1] .. e[1][2] .. e[2][1] .. e[2][2] end)()",
         "2:a1b2"},
        {"Containers.groups({ab = {1, 2, 3}, c = {}})", "6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expr);
        EXPECT_EQ(run(c.expr), c.expected);
    }
}

TEST_F(ContainerConversion, AWrongElementOrKeyIsAnArgumentErrorNamingIt) {
    struct Case {
        const char* expr;
        const char* fragment;
    };
    // Positions count from 1 as in scripts, so the 'x' in {1, 'x'} is element 2. For nested
    // containers the outer key is what is looked for, and a pair that is too short fails at the
    // element it lacks.
    const Case cases[] = {
        {"Containers.sum({1, 'x'})", "element 2: "},
        {"Containers.sum(5)", "table expected, got number"},
        {"Containers.describe({a = 1, [3] = 2})", "string keys expected, got a number key"},
        {"Containers.describe({a = 'one'})", "key a: "},
        {"Containers.describe('text')", "table expected, got string"},
        {"Containers.swap({'seven'})", "element 2: "},
        {"Containers.swap({{}, 7})", "element 1: "},
        {"Containers.swap(7)", "table {first, second} expected"},
        {"Containers.groups({a = {1, false}})", "key a: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expr);
        std::string got = run(c.expr);
        EXPECT_NE(got.find(c.fragment), std::string::npos) << got;
        EXPECT_NE(got.find("Containers."), std::string::npos) << got;
    }
    // The state is left balanced: a call after the errors still works.
    EXPECT_EQ(run("Containers.sum({2, 3})"), "5");
}

TEST_F(ContainerConversion, TheReferenceWritesContainersInTheLanguageServersNotation) {
    EXPECT_EQ((ScriptTypeName<std::vector<int>>::name()), "integer[]");
    // The second pair of parentheses keeps the comma between the template arguments from splitting
    // the macro's own arguments.
    EXPECT_EQ((ScriptTypeName<std::map<std::string, double>>::name()), "table<string, number>");
    EXPECT_EQ((ScriptTypeName<std::unordered_map<std::string, bool>>::name()), "table<string, boolean>");
    EXPECT_EQ((ScriptTypeName<std::pair<std::string, int>>::name()), "[string, integer]");
    EXPECT_EQ((ScriptTypeName<std::vector<std::pair<std::string, int>>>::name()), "[string, integer][]");
}

}  // namespace
}  // namespace tw
