#pragma once
// The networking classes' script side: registers ByteBuffer, EProtocolType and CNetworkManager, and
// says how their byte arrays cross to Lua. The domain classes know nothing of the Lua stack.
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/binding/Stack.h"

namespace tw {

// Byte arrays (ByteBuffer's Bytes) travel to and from the scripts as Lua strings, not tables. A
// binding file that exposes Bytes includes this header so that every one of them agrees.
template <>
struct Stack<std::vector<std::uint8_t>> : StackDefaults<std::vector<std::uint8_t>> {
    static std::vector<std::uint8_t> get(lua_State* L, int i) {
        std::string_view s = luaBytesAt(L, i);
        return std::vector<std::uint8_t>(s.begin(), s.end());
    }
    static int push(lua_State* L, const std::vector<std::uint8_t>& v) {
        lua_pushlstring(L, reinterpret_cast<const char*>(v.data()), v.size());
        return 1;
    }
};

// Registers ByteBuffer, EProtocolType and CNetworkManager for the scripts.
void bindNetClasses();

}  // namespace tw
