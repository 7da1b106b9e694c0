#pragma once
// Conversions between host values and the Lua stack, one Stack<T> per host type:
//   Stack<T>::get(L, index) -> Stack<T>::Value   (throws ArgError for a value of the wrong kind)
//   Stack<T>::pass(value)   -> what a parameter of type T receives
//   Stack<T>::push(L, v)    -> number of values pushed
// Numbers convert as NumberConversion.h defines: integral parameters wrap to their width, and a
// number with no such value (NaN, an infinity, beyond 64 bits) is an argument error.
// Registered host classes travel as userdata: T* and T& of an engine object are weak (a destroyed
// one is refused); T* of any other class is not owned by Lua (the host keeps it alive);
// std::shared_ptr<T> and classes returned by value are owned by the Lua garbage collector.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "platform/engine/EngineObject.h"
#include "platform/binding/NumberConversion.h"
#include "platform/binding/ScriptError.h"
#include "platform/binding/ScriptRef.h"
#include "platform/binding/ScriptObjects.h"

namespace tw {

// A byte string that scripts see as a Lua string.
struct ScriptBytes {
    std::string data;
    bool operator==(const ScriptBytes&) const = default;
};

inline std::string kindAt(lua_State* L, int index) { return binding::typeNameAt(L, index); }

[[noreturn]] inline void expected(lua_State* L, int index, const std::string& what) {
    // A missing argument is worded alike whatever was expected.
    if (lua_type(L, index) == LUA_TNONE) throw ArgError(index, "value expected, got no value");
    throw ArgError(index, what + " expected, got " + kindAt(L, index));
}
// The same for a fixed wording, kept out of line so that the callers' common path stays short.
[[noreturn, gnu::cold, gnu::noinline]] inline void expected(lua_State* L, int index, const char* what) {
    expected(L, index, std::string(what));
}

template <class T, class = void>
struct Stack;

template <class T>
struct StackDefaults {
    using Value = T;
    static T& pass(T& v) { return v; }
};

template <>
struct Stack<bool> : StackDefaults<bool> {
    static bool get(lua_State* L, int i) {
        if (!lua_isboolean(L, i)) expected(L, i, "boolean");
        return lua_toboolean(L, i) != 0;
    }
    static int push(lua_State* L, bool v) {
        lua_pushboolean(L, v);
        return 1;
    }
};

// The argument error for a number that converts to no value of T (see NumberConversion.h).
template <class T>
[[noreturn, gnu::cold, gnu::noinline]] void numberOutOfRange(lua_State* L, int index) {
    double v = lua_tonumber(L, index);
    char text[32];
    std::snprintf(text, sizeof text, "%.14g", v);
    if constexpr (std::is_floating_point_v<T>)
        throw ArgError(index, std::string("number out of the float range, got ") + text);
    else if (std::isnan(v) || std::isinf(v))
        throw ArgError(index, std::string("integer expected, got ") + text);
    else
        throw ArgError(index, std::string("number out of the 64-bit integer range, got ") + text);
}

// The number at `i` converted to T, or an ArgError.
template <class T>
inline T numberAt(lua_State* L, int i) {
    if (lua_type(L, i) != LUA_TNUMBER) expected(L, i, "number");
    T out;
    if (!convertNumber(static_cast<double>(lua_tonumber(L, i)), out)) [[unlikely]]
        numberOutOfRange<T>(L, i);
    return out;
}

template <class T>
struct Stack<T, std::enable_if_t<std::is_arithmetic_v<T> && !std::is_same_v<T, bool>>> : StackDefaults<T> {
    static T get(lua_State* L, int i) { return numberAt<T>(L, i); }
    static int push(lua_State* L, T v) {
        lua_pushnumber(L, static_cast<lua_Number>(v));
        return 1;
    }
};

// An enum travels as its number; a member name is accepted as well. A number or a name that is not
// a member is an argument error naming the enum (the conversion stored values use too, TypeInfo.h).
[[noreturn, gnu::cold, gnu::noinline]] inline void notEnumMember(lua_State* L, int i, const TypeInfo& info) {
    const std::string shown = lua_type(L, i) == LUA_TNUMBER ? enumNumberText(lua_tonumber(L, i)) : lua_tostring(L, i);
    throw ArgError(i, noEnumMember(info, shown));
}

template <class E>
struct Stack<E, std::enable_if_t<std::is_enum_v<E>>> : StackDefaults<E> {
    static E get(lua_State* L, int i) {
        const TypeInfo& info = TypeRegistry::of<E>();
        if (lua_type(L, i) == LUA_TNUMBER) {
            const double v = lua_tonumber(L, i);
            if (!isEnumMember(info, v)) [[unlikely]]
                notEnumMember(L, i, info);
            return static_cast<E>(static_cast<long long>(v));
        }
        if (lua_type(L, i) == LUA_TSTRING) {
            if (const long long* value = enumMemberNamed(info, lua_tostring(L, i))) return static_cast<E>(*value);
            notEnumMember(L, i, info);
        }
        expected(L, i, "enum member");
    }
    static int push(lua_State* L, E v) {
        lua_pushnumber(L, static_cast<lua_Number>(static_cast<long long>(v)));
        return 1;
    }
};

template <>
struct Stack<std::string> : StackDefaults<std::string> {
    static std::string get(lua_State* L, int i) {
        if (lua_type(L, i) != LUA_TSTRING && lua_type(L, i) != LUA_TNUMBER) expected(L, i, "string");
        size_t len = 0;
        const char* s = lua_tolstring(L, i, &len);
        return std::string(s, len);
    }
    static int push(lua_State* L, const std::string& v) {
        lua_pushlstring(L, v.data(), v.size());
        return 1;
    }
};

template <>
struct Stack<const char*> {
    static int push(lua_State* L, const char* v) {
        if (v)
            lua_pushstring(L, v);
        else
            lua_pushnil(L);
        return 1;
    }
};

// A text that may be absent: nil in Lua.
template <class T>
struct Stack<std::optional<T>> : StackDefaults<std::optional<T>> {
    static std::optional<T> get(lua_State* L, int i) {
        if (lua_isnoneornil(L, i)) return std::nullopt;
        return Stack<T>::get(L, i);
    }
    static int push(lua_State* L, const std::optional<T>& v) {
        if (!v) {
            lua_pushnil(L);
            return 1;
        }
        return Stack<T>::push(L, *v);
    }
};

// The bytes of the Lua string at `i` (not a number): byte strings take strings only.
inline std::string_view luaBytesAt(lua_State* L, int i) {
    if (lua_type(L, i) != LUA_TSTRING) expected(L, i, "string");
    size_t len = 0;
    const char* s = lua_tolstring(L, i, &len);
    return {s, len};
}

template <>
struct Stack<ScriptBytes> : StackDefaults<ScriptBytes> {
    static ScriptBytes get(lua_State* L, int i) { return ScriptBytes{std::string(luaBytesAt(L, i))}; }
    static int push(lua_State* L, const ScriptBytes& v) {
        lua_pushlstring(L, v.data.data(), v.data.size());
        return 1;
    }
};

template <>
struct Stack<ScriptValue> : StackDefaults<ScriptValue> {
    static ScriptValue get(lua_State* L, int i) { return ScriptValue::fromStack(L, i); }
    static int push(lua_State* L, const ScriptValue& v) {
        v.push(L);
        return 1;
    }
};

template <>
struct Stack<ScriptRef> : StackDefaults<ScriptRef> {
    static ScriptRef get(lua_State* L, int i) { return ScriptRef(L, i); }
    static int push(lua_State* L, const ScriptRef& v) {
        v.push(L);
        return 1;
    }
};

template <class E>
struct Stack<std::vector<E>> : StackDefaults<std::vector<E>> {
    static std::vector<E> get(lua_State* L, int i) {
        if (!lua_istable(L, i)) expected(L, i, "table");
        std::vector<E> out;
        int n = static_cast<int>(lua_objlen(L, i));
        out.reserve(static_cast<size_t>(n));
        for (int k = 1; k <= n; ++k) {
            lua_rawgeti(L, i, k);
            int top = lua_gettop(L);
            try {
                auto v = Stack<E>::get(L, top);
                out.push_back(std::move(Stack<E>::pass(v)));
            } catch (const ArgError& e) {
                lua_pop(L, 1);
                throw ArgError(i, "element " + std::to_string(k) + ": " + e.what());
            }
            lua_pop(L, 1);
        }
        return out;
    }
    static int push(lua_State* L, const std::vector<E>& v) {
        lua_createtable(L, static_cast<int>(v.size()), 0);
        for (size_t k = 0; k < v.size(); ++k) {
            Stack<E>::push(L, v[k]);
            lua_rawseti(L, -2, static_cast<int>(k + 1));
        }
        return 1;
    }
};

// ---- host objects ----

template <class T>
const TypeInfo& registeredType(lua_State*, int index) {
    const TypeInfo& info = TypeRegistry::of<T>();
    if (!info.registered()) throw ArgError(index, std::string("host type ") + typeid(T).name() + " is not registered");
    return info;
}

// The logic error of a host type used with no registration, out of line.
[[noreturn, gnu::cold, gnu::noinline]] inline void notRegistered(const std::type_info& type) {
    throw std::logic_error(std::string("host type ") + type.name() + " is not registered");
}

// The registered type of the object `p` points to and its most-derived address: a polymorphic
// object of a registered subclass is handed on as that subclass.
template <class T>
std::pair<const TypeInfo*, void*> mostDerivedOf(T* p) {
    const TypeInfo* info = &TypeRegistry::of<T>();
    void* most = p;
    if constexpr (std::is_polymorphic_v<T>) {
        if (typeid(*p) != typeid(T))
            if (const TypeInfo* dyn = TypeRegistry::findCpp(typeid(*p)); dyn && dyn->registered()) {
                info = dyn;
                most = dynamic_cast<void*>(p);
            }
    }
    return {info, most};
}

// The host object `p` as pushHostPointer pushes it (a null `ptr` for a null pointer).
template <class T>
HostObject hostObjectOf(T* p) {
    if (!p) return {};
    auto [info, most] = mostDerivedOf(p);
    if (!info->registered()) info = nullptr;
    if constexpr (std::is_base_of_v<EngineObject, T>)
        return {most, info, &p->liveness()};
    else
        return {most, info, nullptr};
}

template <class T>
void pushHostPointer(lua_State* L, T* p) {
    if (!p) {
        lua_pushnil(L);
        return;
    }
    auto [info, most] = mostDerivedOf(p);
    if (!info->registered()) throw std::logic_error(std::string("host type ") + typeid(T).name() + " is not registered");
    if constexpr (std::is_base_of_v<EngineObject, T>)
        binding::pushObject(L, info, most, nullptr, p->liveness());
    else
        binding::pushObject(L, info, most, nullptr, nullptr);
}

template <class T>
struct Stack<T*, std::enable_if_t<std::is_class_v<T>>> {
    using Value = T*;
    static T* pass(T* v) { return v; }
    static T* get(lua_State* L, int i) {
        return static_cast<T*>(binding::checkObject(L, i, &registeredType<T>(L, i), true));
    }
    static int push(lua_State* L, T* p) {
        pushHostPointer(L, p);
        return 1;
    }
};

// A const reference parameter converts like its value type.
template <class T>
struct Stack<const T&> : Stack<T> {};

// The receiver of nearly every bound call: a box of exactly this type takes the short way.
template <class T>
inline T* fastSelf(lua_State* L, int i) {
    static const TypeInfo* const info = &TypeRegistry::of<T>();
    if (lua_type(L, i) == LUA_TUSERDATA && lua_objlen(L, i) >= sizeof(ObjectBox)) {
        auto* box = static_cast<ObjectBox*>(lua_touserdata(L, i));
        if (box->marked() && box->is(info) && !box->destroyed()) return static_cast<T*>(box->ptr());
    }
    return static_cast<T*>(binding::checkObject(L, i, &registeredType<T>(L, i), false));
}

template <class T>
struct Stack<T&, std::enable_if_t<std::is_class_v<T> && !std::is_const_v<T>>> {
    using Value = T*;
    static T& pass(T* v) { return *v; }
    static T* get(lua_State* L, int i) { return fastSelf<T>(L, i); }
    static int push(lua_State* L, T& p) {
        pushHostPointer(L, &p);
        return 1;
    }
};

// Objects made by scripts live inside their userdata, right after the box, when Lua's alignment suits
// them and they can be moved to the heap should the host ask to share one (std::shared_ptr
// parameters). The space after the box holds at least a pointer: a moved object leaves there the
// garbage collector's share of its new home.
template <class T>
inline constexpr bool storedInline = alignof(T) <= alignof(double) && std::is_move_constructible_v<T>;
static_assert(sizeof(ObjectBox) % alignof(double) == 0);
template <class T>
inline constexpr std::size_t inlineSize = sizeof(T) < sizeof(void*) ? sizeof(void*) : sizeof(T);

template <class T>
inline const InlineOps inlineOpsOf{
    [](void* object) { static_cast<T*>(object)->~T(); },
    [](ObjectBox& box) {
        auto slot = std::make_unique<std::shared_ptr<void>>();
        T* inside = static_cast<T*>(box.ptr());
        auto moved = std::make_shared<T>(std::move(*inside));
        inside->~T();
        *slot = std::move(moved);
        *reinterpret_cast<std::shared_ptr<void>**>(&box + 1) = slot.release();
        box.setFlags((box.flags() & ~ObjectBox::Inline) | ObjectBox::MovedOut);
    },
    std::is_trivially_destructible_v<T>,
};

// Pushes a new object of T (registered as `info`, stored inline) inside its userdata, built from
// `args`; its metatable is at stack index `metatable`, or looked up when that is 0.
template <class T, class... A>
[[gnu::always_inline]] inline void pushInlineObject(lua_State* L, const TypeInfo& info, int metatable, A&&... args) {
    auto* box = new (lua_newuserdata(L, sizeof(ObjectBox) + inlineSize<T>)) ObjectBox();
    box->typeId = info.id;
    if (metatable)
        lua_pushvalue(L, metatable);
    else
        binding::pushInlineMetatable(L, &info);
    lua_setmetatable(L, -2);
    void* memory = box + 1;
    // Aggregates (Vector2, Color) are built with braces: not every compiler takes parentheses.
    if constexpr (std::is_aggregate_v<T>)
        new (memory) T{std::forward<A>(args)...};
    else
        new (memory) T(std::forward<A>(args)...);
    box->setFlags(ObjectBox::Inline);
}

// Pushes a new object of T owned by the garbage collector, built from `args`; its instance metatable
// is at stack index `metatable`, or looked up when that is 0.
template <class T, class... A>
void pushNewObject(lua_State* L, int metatable, A&&... args) {
    const TypeInfo& info = TypeRegistry::of<T>();
    if (!info.registered()) [[unlikely]]
        notRegistered(typeid(T));
    if constexpr (storedInline<T>) {
        pushInlineObject<T>(L, info, metatable, std::forward<A>(args)...);
    } else {
        std::shared_ptr<T> p;
        if constexpr (std::is_aggregate_v<T>)
            p = std::make_shared<T>(T{std::forward<A>(args)...});
        else
            p = std::make_shared<T>(std::forward<A>(args)...);
        binding::pushObject(L, &info, p.get(), p, nullptr);
    }
}

template <class T>
struct Stack<std::shared_ptr<T>> : StackDefaults<std::shared_ptr<T>> {
    static std::shared_ptr<T> get(lua_State* L, int i) {
        // An object living in its userdata moves to the heap, where the host can share it.
        if (ObjectBox* box = binding::toBox(L, i); box && (box->flags() & ObjectBox::Inline)) {
            box->type()->inlineOps->moveOut(*box);
            // The slot left behind is freed by __gc: the userdata takes the full metatable.
            const int at = i < 0 ? lua_gettop(L) + i + 1 : i;
            binding::pushMetatable(L, box->type());
            lua_setmetatable(L, at);
        }
        T* p = static_cast<T*>(binding::checkObject(L, i, &registeredType<T>(L, i), true));
        if (!p) return nullptr;
        ObjectBox* box = binding::toBox(L, i);
        if (const auto* owner = box->sharedOwner()) return std::shared_ptr<T>(*owner, p);
        throw ArgError(i, "an object owned by scripts expected, got " + box->type()->name + " owned by the host");
    }
    static int push(lua_State* L, const std::shared_ptr<T>& p) {
        if (!p) {
            lua_pushnil(L);
            return 1;
        }
        const TypeInfo& info = TypeRegistry::of<T>();
        if (!info.registered()) throw std::logic_error(std::string("host type ") + typeid(T).name() + " is not registered");
        binding::pushObject(L, &info, p.get(), p, nullptr);
        return 1;
    }
};

template <class T>
struct Stack<Ref<T>> : StackDefaults<Ref<T>> {
    static Ref<T> get(lua_State* L, int i) {
        if (lua_isnoneornil(L, i)) return {};
        ObjectBox* box = binding::toBox(L, i);
        if (box && box->destroyed()) return {};
        return Ref<T>(static_cast<T*>(binding::checkObject(L, i, &registeredType<T>(L, i), true)));
    }
    static int push(lua_State* L, const Ref<T>& r) {
        pushHostPointer(L, r.get());
        return 1;
    }
};

// A member object lent to the scripts for as long as its owner lives: the script holds it weakly,
// like the engine object that owns it (a widget's event, for example).
template <class T>
struct Borrowed {
    T* ptr;
    std::shared_ptr<LivenessCell> ownerLife;
};

template <class T>
struct Stack<Borrowed<T>> {
    static int push(lua_State* L, const Borrowed<T>& b) {
        const TypeInfo& info = TypeRegistry::of<T>();
        if (!info.registered()) throw std::logic_error(std::string("host type ") + typeid(T).name() + " is not registered");
        binding::pushObject(L, &info, b.ptr, nullptr, b.ownerLife);
        return 1;
    }
};

// One of several types, pushed as the one it holds (an operator whose result type depends on its operands).
template <class... V>
struct Stack<std::variant<V...>> {
    static int push(lua_State* L, const std::variant<V...>& v) {
        return std::visit([L](const auto& x) { return Stack<std::decay_t<decltype(x)>>::push(L, x); }, v);
    }
};

template <class T>
struct IsWrapperType : std::false_type {};
template <class... A>
struct IsWrapperType<std::variant<A...>> : std::true_type {};
template <class... A>
struct IsWrapperType<std::vector<A...>> : std::true_type {};
template <class... A>
struct IsWrapperType<std::optional<A...>> : std::true_type {};
template <class... A>
struct IsWrapperType<std::shared_ptr<A...>> : std::true_type {};
template <class... A>
struct IsWrapperType<std::function<A...>> : std::true_type {};
template <class... A>
struct IsWrapperType<std::map<A...>> : std::true_type {};
template <class A>
struct IsWrapperType<Ref<A>> : std::true_type {};
template <class A>
struct IsWrapperType<Borrowed<A>> : std::true_type {};

// A new object of T for the scripts, built in its userdata straight from `arg` (moved from), with no
// temporary T: pushed where a T value would be (a received frame becoming the script's buffer).
template <class T, class A>
struct Emplace {
    A& arg;
};
template <class T, class A>
struct IsWrapperType<Emplace<T, A>> : std::true_type {};
template <class T, class A>
struct Stack<Emplace<T, A>> {
    static int push(lua_State* L, const Emplace<T, A>& e) {
        pushNewObject<T>(L, 0, std::move(e.arg));
        return 1;
    }
};

// A registered class taken or returned by value: a returned value becomes an object owned by the
// garbage collector; a parameter receives the script object's value.
template <class T>
struct Stack<T, std::enable_if_t<std::is_class_v<T> && !IsWrapperType<T>::value && !std::is_base_of_v<EngineObject, T>>> {
    using Value = T*;
    static T& pass(T* v) { return *v; }
    static T* get(lua_State* L, int i) {
        return static_cast<T*>(binding::checkObject(L, i, &registeredType<T>(L, i), false));
    }
    template <class V>
    static int push(lua_State* L, V&& v) {
        pushNewObject<T>(L, 0, std::forward<V>(v));
        return 1;
    }
};

}  // namespace tw

// Dictionaries and pairs (vectors are above).
#include "platform/binding/ContainerConversion.h"
