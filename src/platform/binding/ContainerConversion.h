#pragma once
// Conversions of the basic containers between host values and the Lua stack, beside Stack.h's
// (which includes this header at its end, so every conversion is seen wherever Stack<T> is):
//   std::vector<T>                     a sequence table {v1, v2, ...} (Stack.h)
//   std::map<std::string, T>,
//   std::unordered_map<std::string, T> a table with string keys {name = v, ...}; a key of another
//                                      kind is an argument error naming it
//   std::pair<A, B>                    a table {a, b}, taken and returned as one value so that it
//                                      nests (a vector of pairs is {{k1, v1}, {k2, v2}})
// An element of the wrong kind is an argument error naming the element or key.
#include <map>
#include <string>
#include <unordered_map>
#include <utility>

namespace tw {

template <class A, class B>
struct IsWrapperType<std::pair<A, B>> : std::true_type {};
template <class... A>
struct IsWrapperType<std::unordered_map<A...>> : std::true_type {};

namespace binding {

inline int absoluteIndex(lua_State* L, int i) { return i > 0 || i <= LUA_REGISTRYINDEX ? i : lua_gettop(L) + i + 1; }

// Reads a table of string keys into `out` through `insert(key, value)`.
template <class V, class Insert>
void readStringKeyed(lua_State* L, int i, Insert insert) {
    i = absoluteIndex(L, i);
    if (!lua_istable(L, i)) expected(L, i, "table");
    lua_pushnil(L);
    while (lua_next(L, i) != 0) {
        // The key is left as it is (a conversion in place would derail lua_next).
        if (lua_type(L, -2) != LUA_TSTRING) {
            std::string kind = kindAt(L, -2);
            lua_pop(L, 2);
            throw ArgError(i, "string keys expected, got a " + kind + " key");
        }
        size_t length = 0;
        const char* text = lua_tolstring(L, -2, &length);
        std::string key(text, length);
        try {
            auto v = Stack<V>::get(L, lua_gettop(L));
            insert(std::move(key), std::move(Stack<V>::pass(v)));
        } catch (const ArgError& e) {
            lua_pop(L, 2);
            throw ArgError(i, "key " + std::string(text, length) + ": " + e.what());
        }
        lua_pop(L, 1);
    }
}

template <class Map>
int pushStringKeyed(lua_State* L, const Map& m) {
    lua_createtable(L, 0, static_cast<int>(m.size()));
    for (const auto& [key, value] : m) {
        lua_pushlstring(L, key.data(), key.size());
        Stack<typename Map::mapped_type>::push(L, value);
        lua_rawset(L, -3);
    }
    return 1;
}

}  // namespace binding

template <class V, class C>
struct Stack<std::map<std::string, V, C>> : StackDefaults<std::map<std::string, V, C>> {
    static std::map<std::string, V, C> get(lua_State* L, int i) {
        std::map<std::string, V, C> out;
        binding::readStringKeyed<V>(L, i, [&](std::string k, V&& v) { out.insert_or_assign(std::move(k), std::move(v)); });
        return out;
    }
    static int push(lua_State* L, const std::map<std::string, V, C>& m) { return binding::pushStringKeyed(L, m); }
};

template <class V, class H, class E>
struct Stack<std::unordered_map<std::string, V, H, E>> : StackDefaults<std::unordered_map<std::string, V, H, E>> {
    static std::unordered_map<std::string, V, H, E> get(lua_State* L, int i) {
        std::unordered_map<std::string, V, H, E> out;
        binding::readStringKeyed<V>(L, i, [&](std::string k, V&& v) { out.insert_or_assign(std::move(k), std::move(v)); });
        return out;
    }
    static int push(lua_State* L, const std::unordered_map<std::string, V, H, E>& m) { return binding::pushStringKeyed(L, m); }
};

template <class A, class B>
struct Stack<std::pair<A, B>> : StackDefaults<std::pair<A, B>> {
    static std::pair<A, B> get(lua_State* L, int i) {
        i = binding::absoluteIndex(L, i);
        if (!lua_istable(L, i)) expected(L, i, "table {first, second}");
        auto element = [&](int k, auto type) {
            using T = typename decltype(type)::type;
            lua_rawgeti(L, i, k);
            try {
                auto v = Stack<T>::get(L, lua_gettop(L));
                T out = std::move(Stack<T>::pass(v));
                lua_pop(L, 1);
                return out;
            } catch (const ArgError& e) {
                lua_pop(L, 1);
                throw ArgError(i, "element " + std::to_string(k) + ": " + e.what());
            }
        };
        A first = element(1, std::type_identity<A>{});
        B second = element(2, std::type_identity<B>{});
        return {std::move(first), std::move(second)};
    }
    static int push(lua_State* L, const std::pair<A, B>& p) {
        lua_createtable(L, 2, 0);
        Stack<A>::push(L, p.first);
        lua_rawseti(L, -2, 1);
        Stack<B>::push(L, p.second);
        lua_rawseti(L, -2, 2);
        return 1;
    }
};

}  // namespace tw
