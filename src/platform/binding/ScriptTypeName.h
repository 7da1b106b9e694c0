#pragma once
// ScriptTypeName<T>::name(): the script type of a host parameter or result as the generated API
// reference writes it, in the Lua language server's notation: "boolean", "integer", "number",
// "string", "function", "table", "any", a registered class or enum name, "T[]", "T|nil" and
// "fun(arg1: A): R". Names are looked up when called, once every class is registered.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/engine/EngineObject.h"
#include "platform/binding/ScriptFunction.h"
#include "platform/binding/Stack.h"
#include "platform/binding/ScriptObjects.h"

namespace tw {

namespace detail {
// The registered script name of `type`, or `fallback` (ApiReference.cpp holds both).
std::string registeredNameOr(const std::type_info& type, const char* fallback);
// "A|B[]" would read as A|(B[]): a union element of an array is parenthesised.
std::string arrayOf(const std::string& element);
}  // namespace detail

template <class T, class = void>
struct ScriptTypeName {
    static std::string name() {
        if constexpr (std::is_class_v<T>)
            return detail::registeredNameOr(typeid(T), "any");
        else
            return "any";
    }
};

template <class T>
struct ScriptTypeName<const T> : ScriptTypeName<T> {};
template <class T>
struct ScriptTypeName<T&> : ScriptTypeName<T> {};
template <class T>
struct ScriptTypeName<T&&> : ScriptTypeName<T> {};

template <>
struct ScriptTypeName<void> {
    static std::string name() { return "nil"; }
};
template <>
struct ScriptTypeName<bool> {
    static std::string name() { return "boolean"; }
};
template <class T>
struct ScriptTypeName<T, std::enable_if_t<std::is_arithmetic_v<T> && !std::is_same_v<T, bool>>> {
    static std::string name() { return std::is_integral_v<T> ? "integer" : "number"; }
};
template <class E>
struct ScriptTypeName<E, std::enable_if_t<std::is_enum_v<E>>> {
    static std::string name() { return detail::registeredNameOr(typeid(E), "integer"); }
};
template <>
struct ScriptTypeName<std::string> {
    static std::string name() { return "string"; }
};
template <>
struct ScriptTypeName<const char*> {
    static std::string name() { return "string|nil"; }
};
template <>
struct ScriptTypeName<ScriptBytes> {
    static std::string name() { return "string"; }
};
template <>
struct ScriptTypeName<ScriptValue> {
    static std::string name() { return "any"; }
};
template <>
struct ScriptTypeName<ScriptRef> {
    static std::string name() { return "any"; }
};
template <>
struct ScriptTypeName<ScriptFunction> {
    static std::string name() { return "function"; }
};
template <>
struct ScriptTypeName<ScriptTable> {
    static std::string name() { return "table"; }
};
template <class T>
struct ScriptTypeName<std::optional<T>> {
    static std::string name() { return ScriptTypeName<T>::name() + "|nil"; }
};
template <class E>
struct ScriptTypeName<std::vector<E>> {
    static std::string name() { return detail::arrayOf(ScriptTypeName<E>::name()); }
};
template <class K, class V, class C>
struct ScriptTypeName<std::map<K, V, C>> {
    static std::string name() {
        std::string registered = detail::registeredNameOr(typeid(std::map<K, V, C>), "");
        if (!registered.empty()) return registered;
        return "table<" + ScriptTypeName<K>::name() + ", " + ScriptTypeName<V>::name() + ">";
    }
};
template <class K, class V, class H, class E>
struct ScriptTypeName<std::unordered_map<K, V, H, E>> {
    static std::string name() { return "table<" + ScriptTypeName<K>::name() + ", " + ScriptTypeName<V>::name() + ">"; }
};
// A pair is a two-element table: the language server's tuple.
template <class A, class B>
struct ScriptTypeName<std::pair<A, B>> {
    static std::string name() { return "[" + ScriptTypeName<A>::name() + ", " + ScriptTypeName<B>::name() + "]"; }
};
template <class T>
struct ScriptTypeName<T*> {
    static std::string name() { return ScriptTypeName<T>::name() + "|nil"; }
};
template <class T>
struct ScriptTypeName<std::shared_ptr<T>> {
    static std::string name() { return ScriptTypeName<T>::name() + "|nil"; }
};
template <class T>
struct ScriptTypeName<Ref<T>> {
    static std::string name() { return ScriptTypeName<T>::name() + "|nil"; }
};
template <class T>
struct ScriptTypeName<Borrowed<T>> : ScriptTypeName<T> {};
template <class R, class... A>
struct ScriptTypeName<std::function<R(A...)>> {
    static std::string name() {
        std::string out = "fun(";
        int i = 0;
        [[maybe_unused]] auto add = [&](const std::string& type) {
            if (i > 0) out += ", ";
            out += "arg" + std::to_string(++i) + ": " + type;
        };
        (add(ScriptTypeName<A>::name()), ...);
        out += ")";
        if constexpr (!std::is_void_v<R>) out += ": " + ScriptTypeName<R>::name();
        return out;
    }
};

template <class T>
TypeNamer scriptTypeNamer() {
    return &ScriptTypeName<T>::name;
}

}  // namespace tw
