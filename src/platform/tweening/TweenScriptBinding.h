#pragma once
// The script-facing surface of the tweening library: the Tween handle (class "Tween"), and the
// enums TweenEase and TweenLoopType by member name. Handles reach the scripts as values owned by
// the garbage collector; they own nothing and stay safe after their tween ends.
//
// TweenEaseCode and TweenLoopCode are the parameter types of bound operations that take an ease or
// a loop type from a script: a member number or name, checked on the way in by the enum conversion,
// so a code outside 0..35 (or 0..2) is a clear error to the script and never a truncated or wrong curve.
#include <string>

#include "platform/binding/ScriptTypeName.h"
#include "platform/binding/Stack.h"
#include "platform/tweening/TweenEase.h"

namespace tw {

// Registers Tween, TweenEase and TweenLoopType, and Quaternion when no other binding has. Idempotent.
void bindTweenTypes();

struct TweenEaseCode {
    TweenEase ease = TweenEase::Unset;
    operator TweenEase() const { return ease; }  // NOLINT: a parameter type that converts by design
};
struct TweenLoopCode {
    TweenLoopType type = TweenLoopType::Restart;
    operator TweenLoopType() const { return type; }  // NOLINT
};

template <>
struct Stack<TweenEaseCode> : StackDefaults<TweenEaseCode> {
    static TweenEaseCode get(lua_State* L, int i) {
        return {Stack<TweenEase>::get(L, i)};
    }
};
template <>
struct Stack<TweenLoopCode> : StackDefaults<TweenLoopCode> {
    static TweenLoopCode get(lua_State* L, int i) {
        return {Stack<TweenLoopType>::get(L, i)};
    }
};
template <>
struct ScriptTypeName<TweenEaseCode> {
    static std::string name() { return "TweenEase"; }
};
template <>
struct ScriptTypeName<TweenLoopCode> {
    static std::string name() { return "TweenLoopType"; }
};

}  // namespace tw
