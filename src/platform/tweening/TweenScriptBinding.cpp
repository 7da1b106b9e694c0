#include "platform/tweening/TweenScriptBinding.h"

#include <string>

#include "platform/binding/ClassBinder.h"
#include "platform/tweening/TweenManager.h"

namespace tw {

int detail::tweenCodeAt(lua_State* L, int index, const char* enumName, int count) {
    const std::string kind = enumName;
    if (lua_type(L, index) == LUA_TNUMBER) {
        double n = lua_tonumber(L, index);
        if (n >= 0 && n < count && n == static_cast<double>(static_cast<int>(n))) return static_cast<int>(n);
        lua_pushvalue(L, index);
        std::string shown = lua_tostring(L, -1);
        lua_pop(L, 1);
        throw ArgError(index, (kind == "TweenEase" ? "ease code " : "loop type code ") + shown + " is not a " + kind + " (0.." +
                                  std::to_string(count - 1) + ")");
    }
    if (lua_type(L, index) == LUA_TSTRING) {
        const std::string name = lua_tostring(L, index);
        for (const auto& [member, value] : TypeRegistry::of<TweenEase>().enumMembers)
            if (kind == "TweenEase" && member == name) return static_cast<int>(value);
        for (const auto& [member, value] : TypeRegistry::of<TweenLoopType>().enumMembers)
            if (kind == "TweenLoopType" && member == name) return static_cast<int>(value);
        throw ArgError(index, "no member " + name + " in enum " + kind);
    }
    expected(L, index, kind + " code");
}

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
