#pragma once
// scriptObjectValue: a ScriptValue that refers to a host object, made in the state of an existing
// reference, so that host code can pass its own objects among run-time argument lists
// (ScriptFunction::callValues) without touching the Lua stack.
#include <memory>

#include "platform/binding/ScriptRef.h"
#include "platform/binding/Stack.h"

namespace tw {

// The object as the scripts see it, in the state `sameState` belongs to; nil when that state is gone.
template <class T>
ScriptValue scriptObjectValue(const ScriptRef& sameState, const std::shared_ptr<T>& object) {
    lua_State* L = sameState.state();
    if (!L || !object) return {};
    Stack<std::shared_ptr<T>>::push(L, object);
    ScriptRef ref(L, -1);
    lua_pop(L, 1);
    return ScriptValue(std::move(ref));
}

// An engine object (a component) as the scripts see it; nil when the state or the object is gone.
template <class T>
ScriptValue scriptObjectValue(const ScriptRef& sameState, T* object) {
    lua_State* L = sameState.state();
    if (!L || !object) return {};
    Stack<T*>::push(L, object);
    ScriptRef ref(L, -1);
    lua_pop(L, 1);
    return ScriptValue(std::move(ref));
}

}  // namespace tw
