#include "platform/tweening/TweenScriptBinding.h"

#include <string>

#include "platform/binding/ClassBinder.h"
#include "platform/tweening/TweenManager.h"

namespace tw {

void bindTweenTypes() {
    static bool bound = false;  // registrations are final: once per process
    if (bound) return;
    bound = true;

    auto ease = defineEnum<TweenEase>("TweenEase");
    for (int code = 0; code < TweenEaseCount; ++code) {
        TweenEase e = tweenEaseFromCode(code);
        ease.value(std::string(tweenEaseName(e)), e);
    }
    ease.describe("The 36 easing curves by code (0..35); Unset evaluates as OutQuad.");
    defineEnum<TweenLoopType>("TweenLoopType")
        .value("Restart", TweenLoopType::Restart)
        .value("Yoyo", TweenLoopType::Yoyo)
        .value("Incremental", TweenLoopType::Incremental)
        .describe("How the plays of a looping tween follow each other.");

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
        .describe("A handle to a running tween; it does nothing once the tween has ended.");
}

}  // namespace tw
