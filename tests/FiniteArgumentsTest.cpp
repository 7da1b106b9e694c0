// NaN and infinities given by scripts as positions, sizes, durations and speeds of widgets, the UI
// toolkit, tweens, effects and scene objects are refused with an error naming the argument, and
// change nothing; other classes (a byte buffer, the value types themselves) take them as they are.
#include <gtest/gtest.h>

#include "platform/binding/ScriptError.h"
#include "support/LuaUiScripts.h"

namespace tw {
namespace {

class FiniteArguments : public test::LuaUiScripts {};

TEST_F(FiniteArguments, AreRequiredWherePlacesAndTimesComeFromScripts) {
    run(R"(
o = SceneObject.Create("o")
r = o:AddComponent("UiRect")
r.anchoredPosition = Vector2.New(3, 4)
r.sizeDelta = Vector2.New(10, 20)
p = SceneObject.Create("p")
p.localPosition = Vector3.New(1, 2, 3)
fx = o:AddComponent("CLihuaItemEffect")
fx.minCastSpeed = 5
helper = CTweenHelper.New()
called = false
done = function() called = true end
)");
    struct Case {
        const char* call;
        const char* message;
    };
    const Case cases[] = {
        {"r.anchoredPosition = Vector2.New(0/0, 0)", "cannot set UiRect.anchoredPosition: finite numbers expected, got ("},
        {"r.sizeDelta = Vector2.New(1/0, 1)", "cannot set UiRect.sizeDelta: finite numbers expected, got (inf, 1)"},
        {"p.localPosition = Vector3.New(0, -1/0, 0)", "cannot set SceneObject.localPosition: finite numbers expected, got (0, -inf, 0)"},
        {"helper:LocalMove(o, Vector3.New(1, 2, 3), 0, 1/0, done)",
         "bad argument #4 to 'CTweenHelper.LocalMove' (duration: finite numbers expected, got inf)"},
        {"helper:Move(o, Vector2.New(0, 1/0), 0, 1, done)",
         "bad argument #2 to 'CTweenHelper.Move' (endvalue: finite numbers expected, got (0, inf))"},
        {"UILoopEffectConfig.New(UILoopEffectType.MoveY, 0, 10, 1/0)",
         "bad argument #4 to 'UILoopEffectConfig.New' (time: finite numbers expected, got inf)"},
        {"fx.minCastSpeed = 0/0", "cannot set CLihuaItemEffect.minCastSpeed: finite numbers expected"},
        {"Time.timeScale = 1/0", "cannot set Time.timeScale: finite numbers expected, got inf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        try {
            run(c.call);
            ADD_FAILURE() << "no error";
        } catch (const ScriptError& e) {
            EXPECT_NE(e.message().find(c.message), std::string::npos) << e.message();
        }
    }
    frames(20);
    EXPECT_EQ(eval("called"), "false");
    EXPECT_EQ(eval("tostring(r.anchoredPosition) .. tostring(r.sizeDelta) .. tostring(p.localPosition)"), "(3, 4)(10, 20)(1, 2, 3)");
    EXPECT_EQ(eval("fx.minCastSpeed .. ' ' .. Time.timeScale"), "5 1");
    // Value types, and classes outside these, take such numbers as they are.
    EXPECT_EQ(eval("tostring(Vector3.New(0, 1/0, 0))"), "(0, inf, 0)");
    EXPECT_EQ(eval("#(function() local b = ByteBuffer.New() b:WriteFloat(0/0) b:WriteDouble(1/0) return b:ToBytes() end)()"), "12");
}

}  // namespace
}  // namespace tw
