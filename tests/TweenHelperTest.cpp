// CTweenHelper as scripts use it: real Lua scripts call the recipes through the binding, and the
// engine's frame step advances the tweens with a fixed time step.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/tweening/TweenEase.h"
#include "support/LuaUiScripts.h"
#include "tween/TextReveal.h"

namespace tw {
namespace {

// Keeps its state in Lua globals: h is the helper, and fresh() replaces p, go and tip with a new
// chain of parent, child and grandchild. A test that needs an earlier object after another fresh()
// must store it under another name first. The tip stands 1 unit from go along x, so a rotation of
// go or p can be read as a position of the tip: a turn by 90 degrees about z puts it at (0, 1).
class TweenHelperScripts : public test::LuaUiScripts {
protected:
    // The base set-up comes first, since run() needs the script state. fresh() is only defined
    // here; tests call it when they want objects.
    void SetUp() override {
        LuaUiScripts::SetUp();
        run(R"(
h = CTweenHelper.New()
function fresh()
  p = SceneObject.Create("p")
  go = SceneObject.Create("go", p)
  tip = SceneObject.Create("tip", go)
  tip.localPosition = Vector3.New(1, 0, 0)
end
)");
    }
    // Compares the printed result, so an expression that yields nil or a number fails the check
    // instead of counting as true.
    bool check(const std::string& expression) { return eval(expression) == "true"; }
};

// Every operation's row: what it tweens (checked half-way and at the end), its ease, delay and
// loops, and what its completion callback receives. `tw` is the returned handle; callbacks note
// their arguments and whether the tween is still active while they run (the library keeps a
// tween active during its completion callback; "then kill" ends it right after).
TEST_F(TweenHelperScripts, EachOperationTweensItsPropertyAndCallsBack) {
    // One recipe call with the expected state at two moments and the expected log. The setup runs
    // after fresh() and before the call, so it can move the parent or add the component that the
    // recipe needs.
    struct Row {
        const char* name;
        const char* setup;  // after fresh(): p, go (child of p) and tip (child of go at local x 1)
        const char* call;
        int frames;  // of 0.1 s
        // Integer division: a row of 15 frames is checked after 7, and a row of 5 after 2.
        const char* half;  // true half-way through (frames / 2)
        const char* end;
        // Entries as note() writes them, arguments joined by commas in parentheses. Empty when the
        // row passes no completion callback or stops before the tween ends.
        const char* log;
    };
    // Rows that name no ease expect OutQuad, which has covered 0.75 of the way at half time:
    // Number reads 75 of 100, and an alpha going from 1 to 0 reads 0.25. The slides are checked at
    // 0.2 of 0.5 s, where OutQuad gives 1 - 0.6 * 0.6 = 0.64, so 192 of 300. In rows with a delay
    // of 1 s the half-way check falls at the end of the delay and expects the start value. In Yoyo
    // rows it falls at the turn, so the target is expected there and the start value at the end.
    const Row rows[] = {
        {"MoveXYZ InQuad", "", "tw = h:MoveXYZ(go, Vector3.New(10, 0, 0), TweenEase.InQuad, 1, function(o) note(o, tw.isActive) end)", 10,
         "near(go.position.x, 2.5)", "near(go.position.x, 10)", "(go,true)"},
        {"DelayMoveXYZ waits its delay", "",
         "tw = h:DelayMoveXYZ(go, Vector3.New(10, 0, 0), TweenEase.Linear, 1, 1, function(o) note(o, tw.isActive) end)", 20,
         "near(go.position.x, 0)", "near(go.position.x, 10)", "(go,true)"},
        {"LocalMove under a moved parent", "p.position = Vector3.New(5, 0, 0)",
         "tw = h:LocalMove(go, Vector3.New(1, 2, 3), TweenEase.OutQuad, 1, note)", 10, "near(go.localPosition.x, 0.75)",
         "near(go.localPosition.x, 1) and near(go.position.x, 6) and near(go.localPosition.z, 3)", "(go)"},
        {"LocalMoveLoop 2 plays of Yoyo", "", "tw = h:LocalMoveLoop(go, Vector3.New(10, 0, 0), TweenEase.Linear, 1, note, 2)", 20,
         "near(go.localPosition.x, 10)", "near(go.localPosition.x, 0)", "(go)"},
        {"RotateLoop 2 plays of Yoyo", "", "tw = h:RotateLoop(go, Vector3.New(0, 0, 90), TweenEase.Linear, 1, 2, note)", 20,
         "near(tip.position.y, 1)", "near(tip.position.x, 1)", "(go)"},
        {"Rotate sets the world rotation", "p:SetLocalEulerAngles(0, 0, 90)",
         "tw = h:Rotate(go, Vector3.New(0, 0, 180), TweenEase.Linear, 1, note)", 10, "near(tip.position.x, -math.sin(math.rad(45)))",
         "near(tip.position.x, -1) and near(tip.position.y, 0)", "(go)"},
        {"LocalRotate sets the rotation in the parent", "p:SetLocalEulerAngles(0, 0, 90)",
         "tw = h:LocalRotate(go, Vector3.New(0, 0, -90), TweenEase.Linear, 1, note)", 10,
         "near(tip.position.x, math.sin(math.rad(45))) and near(tip.position.y, math.sin(math.rad(45)))",
         "near(tip.position.x, 1) and near(tip.position.y, 0)", "(go)"},
        {"RotateQuaternion", "", "tw = h:RotateQuaternion(go, Quaternion.Euler(0, 0, 90), TweenEase.Linear, 1, note)", 10,
         "near(tip.position.y, math.sin(math.rad(45)))", "near(tip.position.y, 1)", "(go)"},
        {"Move: anchored position", "r = go:AddComponent('UiRect')",
         "tw = h:Move(go, Vector2.New(30, 40), TweenEase.Linear, 1, function(o) note(o, tw.isActive) end)", 10,
         "near(r.anchoredPosition.x, 15)", "near(r.anchoredPosition.x, 30) and near(r.anchoredPosition.y, 40)", "(go,true)"},
        {"LoopTween: a Linear float, 2 plays of Yoyo", "last = nil",
         "tw = h:LoopTween(nil, 0, 10, 1, 0, 2, TweenLoopType.Yoyo, false, function(v) last = v end)", 20, "near(last, 10)",
         "near(last, 0)", ""},
        {"Size: size delta", "r = go:AddComponent('UiRect')", "tw = h:Size(go, Vector2.New(50, 60), TweenEase.Linear, 1, note)", 10,
         "near(r.sizeDelta.x, 75)", "near(r.sizeDelta.x, 50) and near(r.sizeDelta.y, 60)", "(go)"},
        {"ScaleXYZ after its delay", "", "tw = h:ScaleXYZ(go, Vector3.New(2, 3, 4), TweenEase.Linear, 1, 1, note)", 20,
         "near(go.localScale.y, 1)", "near(go.localScale.x, 2) and near(go.localScale.y, 3) and near(go.localScale.z, 4)", "(go)"},
        {"ScaleXYZLoop 2 plays of Yoyo", "", "tw = h:ScaleXYZLoop(go, Vector3.New(2, 2, 2), TweenEase.Linear, 1, 0, 2, note)", 20,
         "near(go.localScale.x, 2)", "near(go.localScale.x, 1)", "(go)"},
        {"ScaleXYZLoop 2 plays of Restart", "",
         "tw = h:ScaleXYZLoop(go, Vector3.New(2, 2, 2), TweenEase.Linear, 1, 0, 2, note, TweenLoopType.Restart)", 15,
         "near(go.localScale.x, 1.7)", "near(go.localScale.x, 1.5) and tw.isActive", ""},
        {"Scale: the third component goes to 0", "", "tw = h:Scale(go, Vector2.New(2, 2), TweenEase.Linear, 1, note)", 10,
         "near(go.localScale.z, 0.5)", "near(go.localScale.x, 2) and near(go.localScale.y, 2) and near(go.localScale.z, 0)", "(go)"},
        {"DOSizeDelta", "r = go:AddComponent('UiRect')", "tw = h:DOSizeDelta(go, Vector2.New(20, 10), TweenEase.Linear, 1, note)", 10,
         "near(r.sizeDelta.x, 60)", "near(r.sizeDelta.x, 20) and near(r.sizeDelta.y, 10)", "(go)"},
        {"DoValue: the slider's value, default ease", "s = go:AddComponent('Slider')", "tw = h:DoValue(go, 0.8, 1, note)", 10,
         "near(s.value, 0.6)", "near(s.value, 0.8)", "(go)"},
        {"Text: letters revealed, random digits for the rest", "t = go:AddComponent('Text')",
         "tw = h:Text(go, 'hello', 1, function(o) note(o, tw.isActive, t.text) end)", 10,
         "t.text:sub(1, 4) == 'hell' and t.text:sub(5):match('^%d$') ~= nil", "t.text == 'hello'", "(go,true,hello)"},
        {"ChineseText: spaces for the rest, its own ease", "t = go:AddComponent('Text')",
         "tw = h:ChineseText(go, '你好世界', 1, note, false, TweenEase.Linear)", 10, "t.text == '你好  '", "t.text == '你好世界'", "(go)"},
        {"Number: updatefunc gets every value", "last = nil", "tw = h:Number(0, 100, 1, function(v) last = v end)", 10,
         "near(last, 75)", "last == 100", ""},
        {"Empty: a timer calling back with no arguments", "", "tw = h:Empty(7, 2, function(...) note(select('#', ...), tw.isActive) end)",
         20, "true", "true", "(0,true)"},
        {"FadeGroup after its delay", "g = go:AddComponent('CanvasGroup')", "tw = h:FadeGroup(go, 0.5, 1, 1, note)", 20,
         "near(g.alpha, 1)", "near(g.alpha, 0.5)", "(go)"},
        {"TweenColor: the image's colour", "i = go:AddComponent('Image')", "tw = h:TweenColor(go, Color.New(1, 0, 0, 1), 1, note)", 10,
         "near(i.color.g, 0.25)", "near(i.color.r, 1) and near(i.color.g, 0) and near(i.color.b, 0)", "(go)"},
        {"TweenColor: the text's colour without an image", "t = go:AddComponent('Text')",
         "tw = h:TweenColor(go, Color.New(0, 0, 1, 1), 1, note)", 10, "near(t.color.r, 0.25)", "near(t.color.r, 0) and near(t.color.b, 1)",
         "(go)"},
        {"TweenColorLoop 2 plays of Yoyo", "i = go:AddComponent('Image')",
         "tw = h:TweenColorLoop(go, Color.New(0, 0, 0, 1), 1, 2, function(o) note(o, tw.isActive) end)", 20, "near(i.color.r, 0)",
         "near(i.color.r, 1)", "(go,true)"},
        {"Fade: the image's alpha", "i = go:AddComponent('Image')", "tw = h:Fade(go, 0, 1, note)", 10, "near(i.color.a, 0.25)",
         "near(i.color.a, 0)", "(go)"},
        {"FadeLoop 2 plays of Yoyo", "i = go:AddComponent('Image')", "tw = h:FadeLoop(go, 0, 1, 2, 0, note)", 20, "near(i.color.a, 0)",
         "near(i.color.a, 1)", "(go)"},
        {"ScrollRectSlideTo along x", "r = go:AddComponent('UiRect')", "h:ScrollRectSlideTo(r, 1, 300, 0.5, note)", 5,
         "near(r.anchoredPosition.x, -192)", "near(r.anchoredPosition.x, -300) and near(r.anchoredPosition.y, 0)", "()"},
        {"ScrollRectSlideTo along y", "r = go:AddComponent('UiRect')", "h:ScrollRectSlideTo(r, 0, 300, 0.5, note)", 5,
         "near(r.anchoredPosition.y, 192)", "near(r.anchoredPosition.y, 300) and near(r.anchoredPosition.x, 0)", "()"},
        {"ShakePos ends where it began", "", "tw = h:ShakePos(go, 1, 2)", 10, "not near(go.position.x, 0) or not near(go.position.y, 0)",
         "near(go.position.x, 0) and near(go.position.y, 0) and near(go.position.z, 0)", ""},
        {"ShakeRotate ends where it began", "", "tw = h:ShakeRotate(go, 1, 30)", 10, "not near(tip.position.x, 1)",
         "near(tip.position.x, 1) and near(tip.position.y, 0)", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Clearing tw keeps a handle of the previous row from being read in a row whose call
        // stores none, such as the two slides.
        run("fresh() tw = nil " + std::string(row.setup));
        run(row.call);
        frames(row.frames / 2);
        EXPECT_TRUE(check(row.half)) << "half-way";
        // Taking the remainder, not a second half, makes the two steps add up to row.frames for
        // odd counts too: 7 + 8 = 15.
        frames(row.frames - row.frames / 2);
        EXPECT_TRUE(check(row.end)) << "at the end";
        // takeLog() also empties the log, which is why the next call below can show that nothing
        // was added since.
        EXPECT_EQ(takeLog(), row.log);
        frames(3);
        EXPECT_EQ(takeLog(), "") << "the callback runs once";
        // The Restart row stops after 1.5 of its 2 s, and the 3 extra frames bring it to 1.8 s, so
        // its tween is rightly still active. It is picked out by its name: another row with that
        // word in its name would skip this check as well.
        if (std::string(row.name).find("Restart") == std::string::npos) {
            EXPECT_EQ(eval("tw == nil or not tw.isActive"), "true") << "the tween is gone after its callback";
        }
        // KillAll is needed for the Restart row, whose tween is still running. Destroying p takes
        // go and tip with it, so the next row starts from new objects.
        run("h:KillAll() SceneObject.Destroy(p)");
        frames(1);
    }
}

TEST_F(TweenHelperScripts, EnumsAreThereByMemberName) {
    EXPECT_EQ(eval("TweenEase.Unset"), "0");
    EXPECT_EQ(eval("TweenEase.OutQuad"), "6");
    EXPECT_EQ(eval("TweenEase.InOutFlash"), "35");
    // Joins the three codes 0, 1 and 2 into one text, so a single comparison covers them all.
    EXPECT_EQ(eval("TweenLoopType.Restart .. TweenLoopType.Yoyo .. TweenLoopType.Incremental"), "012");
}

TEST_F(TweenHelperScripts, EveryEaseCodeShapesTheMotion) {
    // Starts at 0, so Unset is covered along with the named eases.
    for (int code = 0; code < TweenEaseCount; ++code) {
        SCOPED_TRACE(code);
        run("fresh() h:MoveXYZ(go, Vector3.New(10, 0, 0), " + std::to_string(code) + ", 1, nil)");
        frames(3);
        // Three frames of 0.1 s in a tween of 1 s give 0.3. Linear should then stand at 3; an ease
        // that overshoots may expect a value outside 0 to 10.
        float expected = 10 * evaluateEase(static_cast<TweenEase>(code), 0.3f);
        EXPECT_NEAR(std::stof(eval("go.position.x")), expected, 2e-3);
        run("h:KillAll() SceneObject.Destroy(p)");
        frames(1);
    }
    // Members by name work as codes, and Unset moves as OutQuad.
    run("fresh() a = go h:MoveXYZ(a, Vector3.New(10, 0, 0), 'Unset', 1) fresh() b = go h:MoveXYZ(b, Vector3.New(10, 0, 0), 6, 1)");
    // The script kept the two objects as a and b, because the second fresh() replaces go. Both
    // tweens take the same 4 steps, so the positions can be compared as exact text.
    frames(4);
    EXPECT_EQ(eval("a.position.x"), eval("b.position.x"));
}

TEST_F(TweenHelperScripts, ScriptsBuildSequencesOfLegsIntervalsCallbacksAndLoops) {
    // The timeline: 0..1 move x to 10, joined by a value 0..5; 1..1.5 nothing; at 1.5 a callback;
    // 1.5..2.5 move x back to 0; a value inserted at 2. Two plays, then the completion callback.
    run(R"(
fresh()
seq = Sequence.New()
seq:Append(h:LocalMove(go, Vector3.New(10, 0, 0), TweenEase.Linear, 1))
   :Join(h:LoopTween(nil, 0, 5, 1, 0, 0, TweenLoopType.Restart, false, function(v) joined = v end))
   :AppendInterval(0.5)
   :AppendCallback(function() note('mid') end)
   :Append(h:LocalMove(go, Vector3.New(0, 0, 0), TweenEase.Linear, 1))
   :Insert(2, h:LoopTween(nil, 0, 1, 0.5, 0, 0, TweenLoopType.Restart, false, function(v) inserted = v end))
seq:SetLoops(2):OnComplete(function() note('done') end)
)");
    // The appended parts add up: 1 + 0.5 + 1. The joined value runs beside the first move and adds
    // nothing, the inserted one ends at 2 + 0.5, and the second play is not counted.
    EXPECT_TRUE(check("near(seq.duration, 2.5)"));
    // At 0.5 s the first move and the value joined to it are both half-way.
    frames(5);
    EXPECT_TRUE(check("near(go.localPosition.x, 5) and near(joined, 2.5)"));
    // Now at 1.6 s: the interval is over, the callback at 1.5 has run, and the move back has done
    // a tenth of its way from 10.
    frames(11);
    EXPECT_EQ(takeLog(), "(mid)");
    EXPECT_TRUE(check("near(go.localPosition.x, 9)"));
    // At 2.2 s the move back has done 0.7 of its way, and the value inserted at 2 has run 0.2 of
    // its 0.5 s.
    frames(6);
    EXPECT_TRUE(check("near(go.localPosition.x, 3) and near(inserted, 0.4)"));
    // Reaches 5.2 s, past the end of the second play at 5. The callback inside the sequence has
    // run once more, while the one for completion runs after the last play only.
    frames(30);
    EXPECT_EQ(takeLog(), "(mid) (done)");
    EXPECT_TRUE(check("not seq.isActive and near(go.localPosition.x, 0)"));
}

TEST_F(TweenHelperScripts, TweenOptionsChainFromScripts) {
    run(R"(
fresh()
ups = 0
tw = h:LocalMove(go, Vector3.New(10, 0, 0), TweenEase.Linear, 1)
  :SetDelay(0.5):SetLoops(2, "Yoyo"):SetEase("InQuad")
  :OnUpdate(function() ups = ups + 1 end):OnComplete(function() note('end') end)
)");
    // These 5 frames are exactly the delay, during which neither the position nor the update count
    // may change.
    frames(5);
    EXPECT_TRUE(check("ups == 0 and near(go.localPosition.x, 0)"));
    frames(5);
    EXPECT_TRUE(check("near(go.localPosition.x, 2.5)"));  // half-way through InQuad
    // The total is now 25 frames, or 2.5 s: the delay and two plays of 1 s, the second of which
    // returns to the start.
    frames(15);
    EXPECT_TRUE(check("near(go.localPosition.x, 0) and not tw.isActive"));
    EXPECT_EQ(takeLog(), "(end)");
    // One update per frame of play, 10 for each of the two plays, and none for the 5 frames of
    // delay.
    EXPECT_TRUE(check("ups == 20"));

    // From runs from the end value back; SetUpdate(true) ignores the game's time scale.
    run("go.localPosition = Vector3.New(1, 0, 0) fr = h:LocalMove(go, Vector3.New(5, 0, 0), TweenEase.Linear, 1):From():SetUpdate(true)");
    // No frame has passed: From() itself puts the object at the given value and makes its former
    // position, 1, the destination.
    EXPECT_TRUE(check("near(go.localPosition.x, 5)"));
    run("Time.timeScale = 0");
    // With the time scale at 0 the tween still gets 0.5 s, half of the way from 5 to 1, so it
    // stands at 3.
    frames(5);
    run("Time.timeScale = 1");
    EXPECT_TRUE(check("near(go.localPosition.x, 3)"));
}

// Each misuse must raise an error in the calling script with a message that names the cause, not
// be ignored.
TEST_F(TweenHelperScripts, SequenceMisuseIsAClearError) {
    run("fresh() plain = h:LocalMove(go, Vector3.New(1, 0, 0), TweenEase.Linear, 1) seq = Sequence.New()");
    struct Case { const char* code; const char* message; };
    const Case cases[] = {
        {"plain:Append(h:LocalMove(go, Vector3.New(2, 0, 0), TweenEase.Linear, 1))", "only a sequence takes legs"},
        {"seq:Append(Sequence.New())", "a sequence cannot be a leg of another sequence"},
        {"seq:SetEase(99)", "no member 99 in enum TweenEase"},
        {"seq:SetLoops(2, 'Bounce')", "no member Bounce in enum TweenLoopType"},
    };
    // These cases run before any frame, so plain has not begun to play and cannot fail for that
    // reason here.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_NE(errorOf(c.code).find(c.message), std::string::npos) << errorOf(c.code);
    }
    // This single frame lets plain begin, which is what makes it unfit as a leg in the next call.
    // It has to stay after the loop.
    frames(1);
    EXPECT_NE(errorOf("Sequence.New():Append(plain)").find("a tween that has begun to play cannot become a leg"), std::string::npos);
}

TEST_F(TweenHelperScripts, MoveFromJumpsToTheEndAndComesBack) {
    run("fresh() go.position = Vector3.New(1, 0, 0)");
    run("tw = h:MoveXYZ(go, Vector3.New(10, 0, 0), TweenEase.Linear, 1, function(o) note(o, o.position.x) end, true)");
    // The last argument, true, asks for a move from the given value. The jump to 10 happens within
    // the call, before a frame passes.
    EXPECT_TRUE(check("near(go.position.x, 10)"));
    frames(5);
    // Half-way from 10 back to 1.
    EXPECT_TRUE(check("near(go.position.x, 5.5)"));
    frames(5);
    // The callback reads the position itself, so this shows that the object is back at exactly 1
    // by the time it runs.
    EXPECT_EQ(takeLog(), "(go,1)");
}

TEST_F(TweenHelperScripts, LoopCountsZeroPlaysOnceAndNegativeNeverEnds) {
    run("fresh() a = h:LocalMoveLoop(go, Vector3.New(10, 0, 0), TweenEase.Linear, 1, function() note('once') end, 0)");
    // A loop count of 0 behaves as 1: the tween ends after its single second, at the target.
    frames(10);
    EXPECT_EQ(takeLog(), "(once)");
    EXPECT_TRUE(check("near(go.localPosition.x, 10)"));
    run("b = h:LocalMoveLoop(go, Vector3.New(0, 0, 0), TweenEase.Linear, 1, function() note('never') end, -1)");
    // 5.5 s is five whole plays and half of a sixth. Between 0 and 10 the middle is 5 in either
    // direction of play, and no completion has been reported.
    frames(55);
    EXPECT_EQ(takeLog(), "");
    EXPECT_TRUE(check("b.isActive and near(go.localPosition.x, 5)"));
}

// Leaving out the loop count, loop type and functions must still give a usable tween. The handle
// is the one thing to observe here, as there is no target and no update function.
TEST_F(TweenHelperScripts, LoopTweenWithItsRequiredArgumentsPlaysOnceLinearCallingNothing) {
    run("tw = h:LoopTween(nil, 0, 10, 1, 0)");
    frames(5);
    // An elapsed time of 0.5 after 5 frames shows that the tween is running although nothing is
    // called.
    EXPECT_TRUE(check("tw.isActive and near(tw.elapsed, 0.5)"));
    frames(5);
    EXPECT_TRUE(check("not tw.isActive"));
    // isFrom runs from end to start.
    run("h:LoopTween(nil, 0, 10, 1, 0, 0, TweenLoopType.Yoyo, true, function(v) last = v end)");
    frames(2);
    // Running from 10 to 0, the value has come down by 2 after 0.2 s.
    EXPECT_TRUE(check("near(last, 8)"));
}

TEST_F(TweenHelperScripts, NumberCallsEveryFrameWithRisingValuesEndingAtFinal) {
    run("values = {} h:Number(0, 100, 1, function(v) values[#values + 1] = v end)");
    // Two frames more than the tween lasts, to show that no call follows the final value.
    frames(12);
    EXPECT_EQ(eval("#values"), "10");
    // The final value is exactly 100, not merely close to it, so a script may compare against it
    // or print it.
    EXPECT_EQ(eval("values[10]"), "100");
    // An equal neighbour fails as well, so each of the ten values must be greater than the one
    // before.
    EXPECT_TRUE(check("(function() for i = 2, #values do if values[i] <= values[i - 1] then return false end end return true end)()"));
}

TEST_F(TweenHelperScripts, TreeFadesWalkEveryObjectAndCallBackPerFadedObject) {
    run(R"(
root = SceneObject.Create("root") root:AddComponent("Image")
a = SceneObject.Create("a", root) a:AddComponent("Image")
b = SceneObject.Create("b", root) b:AddComponent("Text")
bare = SceneObject.Create("bare", root)
c = SceneObject.Create("c", bare) c:AddComponent("Image")
both = SceneObject.Create("both", c) both:AddComponent("Image") both:AddComponent("Text")
both:GetComponent("Text").color = Color.New(1, 1, 1, 0.5)
h:FadeOutDelay(root, 1, 0.5, note)
)");
    // 0.4 s, still within the delay of 0.5 s.
    frames(4);
    EXPECT_TRUE(check("near(root:GetComponent('Image').color.a, 1) and near(b:GetComponent('Text').color.a, 1)")) << "opaque during the delay";
    // 1.5 s in total: the delay and the fade of 1 s.
    frames(11);
    // A parent is reported before its children. The object named bare has nothing to fade and gets
    // no call, yet the walk goes on to c below it. The object with both an image and a label is
    // reported once.
    EXPECT_EQ(takeLog(), "(root) (a) (b) (c) (both)");
    EXPECT_TRUE(check("near(a:GetComponent('Image').color.a, 0) and near(b:GetComponent('Text').color.a, 0)"));
    EXPECT_TRUE(check("near(both:GetComponent('Text').color.a, 0.5)")) << "an image and a label: only the image fades";
    // FadeIn makes a half-transparent image fully transparent first, then opaque.
    run("a:GetComponent('Image').color = Color.New(1, 1, 1, 0.5) h:FadeIn(a, 1)");
    // Read before a frame passes: the call itself sets the alpha to 0, so the fade does not start
    // from 0.5.
    EXPECT_TRUE(check("near(a:GetComponent('Image').color.a, 0)"));
    frames(10);
    EXPECT_TRUE(check("near(a:GetComponent('Image').color.a, 1)"));
    run("h:FadeOut(root, 1)");
    // The first fade left c at 0. FadeOut makes it opaque at once, since there would otherwise be
    // nothing to see fading.
    EXPECT_TRUE(check("near(c:GetComponent('Image').color.a, 1)"));
    frames(10);
    EXPECT_TRUE(check("near(c:GetComponent('Image').color.a, 0)"));
}

// This recipe answers a missing label with nil, whereas h:Text raises an error for the same
// mistake.
TEST_F(TweenHelperScripts, ChineseTextWithoutALabelReturnsNilAndCallsNothing) {
    run("fresh() tw = h:ChineseText(go, 'abc', 1, note, true, TweenEase.Linear)");
    EXPECT_EQ(eval("tw"), "nil");
    // Longer than the duration of 1 s, so a callback from a tween started in spite of the nil
    // would have shown up.
    frames(12);
    EXPECT_EQ(takeLog(), "");
}

TEST_F(TweenHelperScripts, RichTextRevealKeepsTagsOutOfTheLetters) {
    // With tags recognised, the four letters a, b, c and d are counted and the tags are not.
    TextReveal plan("<b>ab</b>cd", true);
    EXPECT_EQ(plan.letters(), 4);
    // A fixed filler makes the texts exact; the digits that h:Text fills in are random.
    auto dot = [] { return '.'; };
    // The filler follows the last revealed letter. With none revealed it stands before the first
    // tag, and the tags stay in the text as an empty pair.
    EXPECT_EQ(plan.at(0, dot), "....<b></b>");
    // Two of four letters are out. The filler goes before the closing tag, so it takes on the
    // style of the letter it follows.
    EXPECT_EQ(plan.at(0.5f, dot), "<b>ab..</b>");
    EXPECT_EQ(plan.at(0.75f, dot), "<b>ab</b>c.");
    EXPECT_EQ(plan.at(1, dot), "<b>ab</b>cd");
    TextReveal plain("<b>ab", false);
    // Without tag handling each of the five characters counts as a letter, so 0.4 reveals two of
    // them and cuts the tag open.
    EXPECT_EQ(plain.letters(), 5);
    EXPECT_EQ(plain.at(0.4f, dot), "<b...");
    run("fresh() t = go:AddComponent('Text') h:Text(go, '<color=red>hi</color>', 1, nil, true)");
    frames(10);
    EXPECT_EQ(eval("t.text"), "<color=red>hi</color>");
}

// Follows one handle through pause, play and complete, then shows how the different ways of
// killing treat the completion callback.
TEST_F(TweenHelperScripts, HandleSurfaceKillsCompletesPausesAndReports) {
    run("fresh() tw = h:MoveXYZ(go, Vector3.New(10, 0, 0), TweenEase.Linear, 1, note)");
    frames(3);
    EXPECT_TRUE(check("tw.isActive and tw.isPlaying and near(tw.elapsed, 0.3) and tw.duration == 1"));
    run("tw:Pause()");
    frames(3);
    // A paused tween stays active: elapsed time and position hold at 0.3 s and 3 over three
    // frames.
    EXPECT_TRUE(check("tw.isActive and not tw.isPlaying and near(tw.elapsed, 0.3) and near(go.position.x, 3)"));
    run("tw:Play()");
    frames(2);
    // Play resumes from the held time, so 0.3 + 0.2 s gives 5.
    EXPECT_TRUE(check("near(go.position.x, 5)"));
    run("tw:Complete()");
    // Complete runs the callback before it returns; no frame has passed since the call.
    EXPECT_EQ(takeLog(), "(go)");
    EXPECT_TRUE(check("not tw.isActive and near(go.position.x, 10)"));
    // Kill without completing calls nothing; Kill(true) completes first.
    run("a = h:MoveXYZ(go, Vector3.New(0, 0, 0), TweenEase.Linear, 1, note) a:Kill()");
    // Both handles are killed in the frame they were made in. The one killed with true reports its
    // completion; the plain Kill on a leaves go where it was.
    run("b = h:Empty(0, 1, function() note('b') end) b:Kill(true)");
    frames(12);
    EXPECT_EQ(takeLog(), "(b)");
    EXPECT_TRUE(check("near(go.position.x, 10)"));
    // The helper's Kill: a completed or missing tween is ignored; Pause does nothing.
    run("h:Kill(tw) h:Kill(nil) h:Pause(go) h:Pause(nil)");
    run("c = h:Empty(0, 1, function() note('c') end) h:Pause(go) h:Kill(c)");
    // Past the 1 s that c would have lasted. The empty log shows that the helper's Kill ends a
    // tween without completing it.
    frames(12);
    EXPECT_EQ(takeLog(), "");
}

// One good tween, other, runs through the whole test, so its late completion shows that refused
// calls beside it did no harm.
TEST_F(TweenHelperScripts, BadInputIsAClearErrorAndOtherTweensGoOn) {
    run("fresh() other = h:Empty(0, 1, function() note('other') end)");
    struct Case {
        const char* call;
        const char* error;
    };
    // The codes around the valid range check that nothing is clamped, rounded or cut short: 36 is
    // one past the last, 2.5 has no member, and 262 would pass as 6 if it were reduced to 8 bits.
    // The object has no components, so recipes that need one must name what is missing. 0/0 and
    // 1/0 are Lua's way to get a NaN and an infinity, which are refused before they can reach a
    // position or a scale.
    const Case cases[] = {
        {"h:MoveXYZ(go, Vector3.New(1, 0, 0), 36, 1)", "no member 36 in enum TweenEase"},
        {"h:MoveXYZ(go, Vector3.New(1, 0, 0), -1, 1)", "no member -1 in enum TweenEase"},
        {"h:MoveXYZ(go, Vector3.New(1, 0, 0), 2.5, 1)", "no member 2.5 in enum TweenEase"},
        {"h:MoveXYZ(go, Vector3.New(1, 0, 0), 262, 1)", "no member 262 in enum TweenEase"},
        {"h:MoveXYZ(go, Vector3.New(1, 0, 0), 'Wobbly', 1)", "no member Wobbly in enum TweenEase"},
        {"h:ChineseText(go, 'x', 1, nil, true, 99)", "no member 99 in enum TweenEase"},
        {"h:ScaleXYZLoop(go, Vector3.New(1, 1, 1), 1, 1, 0, 2, nil, 3)", "no member 3 in enum TweenLoopType"},
        {"h:MoveXYZ(nil, Vector3.New(1, 0, 0), 1, 1)", "SceneObject"},
        {"h:MoveXYZ(go, 5, 1, 1)", "Vector3"},
        {"h:MoveXYZ(go, Vector3.New(1, 0, 0), 1, 1, 'not a function')", "function expected"},
        {"h:Move(go, Vector2.New(1, 0), 1, 1)", "CTweenHelper.Move: object go has no UiRect"},
        {"h:Size(go, Vector2.New(1, 0), 1, 1)", "has no UiRect"},
        {"h:DOSizeDelta(go, Vector2.New(1, 0), 1, 1)", "has no UiRect"},
        {"h:DoValue(go, 1, 1)", "CTweenHelper.DoValue: object go has no Slider"},
        {"h:Text(go, 'x', 1)", "CTweenHelper.Text: object go has no Text"},
        {"h:FadeGroup(go, 0, 1)", "has no CanvasGroup"},
        {"h:TweenColor(go, Color.New(), 1)", "CTweenHelper.TweenColor: object go has no Image or Text"},
        {"h:Fade(go, 0, 1)", "has no Image or Text"},
        {"h:FadeLoop(go, 0, 1, 2)", "has no Image or Text"},
        {"h:TweenColorLoop(go, Color.New(), 1, 2)", "has no Image or Text"},
        {"h:ScaleXYZ(go, Vector3.New(2, 2, 2), 1, 0/0, -1)", "bad argument #4 to 'CTweenHelper.ScaleXYZ' (duration: finite numbers expected"},
        {"h:MoveXYZ(go, Vector3.New(1/0, 0, 0), 1, 1)", "(endvalue: finite numbers expected, got (inf, 0, 0))"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        std::string error = errorOf(c.call);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    // A tween left behind by a refused call would need a frame to show itself, so one passes
    // before the position and scale are read.
    frames(1);
    EXPECT_TRUE(check("near(go.position.x, 0) and near(go.localScale.x, 1)")) << "a refused call leaves no tween behind";
    // Missing optional functions, negative durations and delays: the tween ends at its first frame.
    run("h:MoveXYZ(go, Vector3.New(4, 0, 0), 1, -3, nil) h:ScaleXYZ(go, Vector3.New(2, 2, 2), 1, -2, -1)");
    // The first argument of Empty is not its duration; the second, -1, is. FadeOutDelay finds
    // nothing to fade on go and is accepted without an error.
    run("h:Empty(0, -1, function() note('at once') end) h:FadeOutDelay(go, 1, 0)");
    frames(1);
    EXPECT_EQ(takeLog(), "(at once)");
    // Moves with a negative duration or delay have reached their targets after one frame. The good
    // tween has had 2 of its 10 frames.
    EXPECT_TRUE(check("near(go.position.x, 4) and near(go.localScale.x, 2) and other.isActive"));
    // Brings the good tween to 11 frames, past its end.
    frames(9);
    EXPECT_EQ(takeLog(), "(other)");
}

TEST_F(TweenHelperScripts, DestroyedTargetsStopSilently) {
    run("fresh() other = h:MoveXYZ(p, Vector3.New(10, 0, 0), 1, 1, note)");
    run("a = h:LocalMove(go, Vector3.New(10, 0, 0), 1, 1, note) i = tip:AddComponent('Image') b = h:Fade(tip, 0, 1, note)");
    frames(3);
    // Takes tip along as a child, so this stops both the move of go and the fade on the image of
    // tip. The parent p lives on, and so does its move.
    run("SceneObject.Destroy(go)");
    frames(2);
    // Two frames after the destruction the handles can still be asked, and they report inactive.
    EXPECT_TRUE(check("not a.isActive and not b.isActive and other.isActive"));
    // A component destroyed on a living object stops the tweens of that component.
    run("q = SceneObject.Create('q') img = q:AddComponent('Image') c = h:Fade(q, 0, 1, note) SceneComponent.Destroy(img)");
    frames(8);
    // The move of p is the sole callback to arrive, 13 frames after its start. The stopped tweens
    // do not report a completion.
    EXPECT_EQ(takeLog(), "(p)");
    EXPECT_TRUE(check("not c.isActive"));
}

TEST_F(TweenHelperScripts, AScriptErrorInACallbackIsLoggedWithItsTracebackAndOthersGoOn) {
    // Declared before the capture, which writes into it by reference, so that it outlives the
    // capture.
    std::vector<std::string> errors;
    LogCapture capture([&](LogLevel level, std::string_view text) {
        if (level == LogLevel::Error) errors.emplace_back(text);
    });
    run(R"(
fresh()
function explode() error("boom in callback") end
h:Empty(0, 0.5, explode)
h:Number(0, 1, 1, function(v) if v > 0.9 then error("boom in update") end end)
h:MoveXYZ(go, Vector3.New(10, 0, 0), 1, 1, note)
)");
    // The callback fails at 0.5 s. The update first fails at 0.7 s, where OutQuad gives 1 - 0.3 *
    // 0.3 = 0.91, so the two kinds of error arrive in a known order.
    frames(10);
    EXPECT_EQ(takeLog(), "(go)");
    // At least two, because the exact number of failed updates is left open. The first and the
    // last entry are enough to see both kinds.
    ASSERT_GE(errors.size(), 2u);
    EXPECT_NE(errors.front().find("boom in callback"), std::string::npos) << errors.front();
    EXPECT_NE(errors.front().find("stack traceback"), std::string::npos) << errors.front();
    EXPECT_NE(errors.back().find("boom in update"), std::string::npos) << errors.back();
}

TEST_F(TweenHelperScripts, KillAllFromInsideACallbackStopsEverything) {
    run(R"(
fresh()
a = h:MoveXYZ(go, Vector3.New(10, 0, 0), 1, 1, note)
b = h:Empty(0, 0.3, function() note('kill') h:KillAll() end)
c = h:Number(0, 1, 2, function(v) last = v end)
)");
    // The tween b ends on the third frame and kills everything from within its own callback, while
    // the manager is still in the middle of that frame.
    frames(3);
    EXPECT_EQ(takeLog(), "(kill)");
    EXPECT_TRUE(check("not a.isActive and not b.isActive and not c.isActive"));
    // Read after the kill and compared as text below, so the slightest further movement would
    // show. Where a had got to at that moment does not matter.
    std::string x = eval("go.position.x");
    frames(10);
    EXPECT_EQ(eval("go.position.x"), x);
    EXPECT_EQ(takeLog(), "");
    // New tweens run after a KillAll.
    run("h:Empty(0, 0.2, function() note('after') end)");
    // Exactly the 0.2 s of the new timer, which shows that KillAll ended the tweens of its time
    // and did not switch off later ones.
    frames(2);
    EXPECT_EQ(takeLog(), "(after)");
}

}  // namespace
}  // namespace tw
