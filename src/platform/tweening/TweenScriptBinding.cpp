/*
 * Publishes the tweening library to scripts as two enums, a handle class and a maker of sequences.
 * Binding happens in a single pass guarded by a process-wide flag, and each bound operation is a
 * thin forwarder to the C++ handle. Ease and loop arguments arrive through checked wrapper types
 * that convert to the enums. Sequences have no handle class of their own: the maker returns the
 * same handle as an ordinary tween, so options, callbacks and timeline operations all sit on one
 * class.
 */
#include "platform/tweening/TweenScriptBinding.h"

#include <string>

#include "platform/binding/ClassBinder.h"
#include "platform/engine/Engine.h"
#include "platform/tweening/TweenManager.h"

namespace tw {

namespace {
// The script-facing maker of sequences: static operations only.
struct TweenSequences {};
}  // namespace

void bindTweenTypes() {
    static bool bound = false;  // registrations are final: once per process
    if (bound) return;
    // Set before the registrations, so a nested call returns at once instead of registering twice.
    bound = true;

    auto ease = defineEnum<TweenEase>("TweenEase");
    // Names come from the library's own table, so scripts and C++ can't drift apart; codes run
    // from 0 to TweenEaseCount - 1.
    for (int code = 0; code < TweenEaseCount; ++code) {
        TweenEase e = tweenEaseFromCode(code);
        ease.value(std::string(tweenEaseName(e)), e);
    }
    ease.describe("The 36 easing curves by code (0..35); Unset evaluates as OutQuad.");
    // These names are listed by hand, so a new loop type stays unknown to scripts until it is
    // added here. In a sequence, Yoyo runs odd-numbered plays backwards, counting from 0: two
    // loops end at the start of the timeline, three at its end.
    defineEnum<TweenLoopType>("TweenLoopType")
        .value("Restart", TweenLoopType::Restart)
        .value("Yoyo", TweenLoopType::Yoyo)
        .value("Incremental", TweenLoopType::Incremental)
        .describe("How the plays of a looping tween follow each other.");

    // Callbacks capture the script function by value, so the closure keeps its own copy after the
    // bound call returns. A leg's length is taken when it is added, as delay + duration * loops,
    // so those options belong before Append: a delay of 0.5, a duration of 2 and 3 loops take 6.5
    // seconds. Join uses the start of the last appended tween, even after an interval: append 2 s,
    // append 3 s, join 4 s gives spans 0..2, 2..5 and 2..6, and the next Append starts at 6.
    defineClass<Tween>("Tween").finiteNumbers()
        .property("isActive", &Tween::isActive, doc("True until the tween completes, is killed or loses its target."))
        .property("isPlaying", &Tween::isPlaying, doc("Active and not paused."))
        .property("elapsed", &Tween::elapsed, doc("Seconds played since the first play began, over all loops."))
        .property("duration", &Tween::duration, doc("Seconds of one play."))
        .method("Kill", [](Tween& t, bool complete) { t.kill(complete); }, defaults(false),
                doc("Stops the tween; with complete, it first jumps to its end and calls its callbacks.", {"complete"}))
        .method("Complete", [](Tween& t) { t.complete(); }, doc("Jumps to the end, calls the callbacks and ends the tween."))
        .method("Pause", [](Tween& t) { t.pause(); })
        .method("Play", [](Tween& t) { t.play(); }, doc("Resumes a paused tween."))
        // Options: each returns the tween, so they chain.
        .method("SetEase", [](Tween& t, TweenEaseCode e) { return t.setEase(e); }, doc("The curve of every play.", {"ease"}))
        .method("SetLoops", [](Tween& t, int loops, TweenLoopCode type) { return t.setLoops(loops, type); },
                defaults(TweenLoopCode{}),
                doc("Number of plays (each way of a Yoyo counts one; 0 plays once, negative loops without end).", {"loops", "loopType"}))
        .method("SetDelay", [](Tween& t, double seconds) { return t.setDelay(seconds); },
                doc("Seconds to wait before the first play.", {"delay"}))
        .method("SetUpdate", [](Tween& t, bool unscaled) { return t.setUnscaled(unscaled); },
                doc("With true, runs on unscaled (real) time instead of the game's scaled time.", {"isIndependentUpdate"}))
        .method("From", [](Tween& t) { return t.from(); },
                doc("Jumps to the end value now and runs back to the value read (before the first play; not for sequences)."))
        .method("OnComplete", [](Tween& t, ScriptFunction fn) { return t.onComplete([fn] { fn.call(); }); },
                doc("action() once, after the last play.", {"action"}))
        .method("OnUpdate", [](Tween& t, ScriptFunction fn) { return t.onUpdate([fn] { fn.call(); }); },
                doc("action() after every change of the value.", {"action"}))
        // Sequences: legs are tweens that have not begun to play.
        .method("Append", [](Tween& t, const Tween& leg) { return t.append(leg); },
                doc("Sequences: adds the tween at the end of the timeline.", {"tween"}))
        .method("Join", [](Tween& t, const Tween& leg) { return t.join(leg); },
                doc("Sequences: adds the tween at the start of the previously appended one.", {"tween"}))
        .method("Insert", [](Tween& t, double at, const Tween& leg) { return t.insert(at, leg); },
                doc("Sequences: adds the tween at `atPosition` seconds.", {"atPosition", "tween"}))
        .method("AppendInterval", [](Tween& t, double seconds) { return t.appendInterval(seconds); },
                doc("Sequences: adds a pause at the end of the timeline.", {"interval"}))
        .method("AppendCallback", [](Tween& t, ScriptFunction fn) { return t.appendCallback([fn] { fn.call(); }); },
                doc("Sequences: callback() whenever play passes this point going forward.", {"callback"}))
        .describe("A handle to a running tween or sequence; it does nothing once it has ended. The options chain.");

    // The manager is looked up on each call to New, not while binding. Legs must be added before
    // the sequence first steps: later additions throw, and an empty sequence with finite loops
    // finishes at that first step.
    defineClass<TweenSequences>("Sequence")
        .staticMethod("New", [] { return Engine::current().service<TweenManager>().sequence(); },
                      doc("An empty sequence: build its timeline with Append, Join, Insert, AppendInterval and AppendCallback."))
        .describe("Makes sequences: tweens played as legs of one timeline, with loops and callbacks of their own.");
}

}  // namespace tw
