// Fuzzes ByteBuffer as the scripts see it: a Lua script makes a ByteBuffer from the input through
// the real binding and reads it field by field, each step's read chosen by the byte it reads first.
// Every read returns a value of its script type or raises a Lua error with a message; the position
// stays within the buffer; the state stays usable for the next input.
#include <lua.hpp>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "net/NetBinding.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/binding/ScriptState.h"

namespace {

constexpr const char* Script = R"lua(
local reads = {
  {"ReadByte", "number"}, {"ReadBoolean", "boolean"}, {"ReadShort", "number"}, {"ReadInt", "number"},
  {"ReadLong", "number"}, {"ReadFloat", "number"}, {"ReadDouble", "number"}, {"ReadString", "string"},
  {"ReadUTF", "string"}, {"ReadBytes", "string"}, {"ReadBuffer", "string"}, {"ReadLength", "number"},
}
function readAll(input)
  local b = ByteBuffer.New(input)
  local len = b:GetStreamLen()
  assert(len == #input, "the buffer's length differs from its bytes")
  for step = 1, 64 do
    local ok, op = pcall(b.ReadByte, b)
    if not ok then
      assert(type(op) == "string", "a failed read raised no message")
      return step
    end
    local read = reads[op % #reads + 1]
    local done, v = pcall(b[read[1]], b)
    if done then
      assert(type(v) == read[2] or (read[1] == "ReadUTF" and v == nil), read[1] .. " returned a " .. type(v))
      assert(b.Position <= len, read[1] .. " moved the position past the end")
    else
      assert(type(v) == "string" and #v > 0, read[1] .. " failed without a message")
    end
    if op >= 0xF0 then b.Position = op - 0xF0 end
  end
  local rest = b:ToBytes()
  assert(rest == input, "ToBytes differs from the bytes the buffer was made from")
  b:Close()
  return 64
end
)lua";

struct Host {
    Host() {
        tw::Log::setStderrEnabled(false);
        tw::bindNetClasses();
        state = std::make_unique<tw::ScriptState>();
        state->exportTypes();
        state->doString(Script, "=ByteBufferLuaFuzz");
    }
    tw::Engine engine;
    std::unique_ptr<tw::ScriptState> state;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Host host;
    lua_State* L = host.state->L();
    const int top = lua_gettop(L);
    lua_getglobal(L, "readAll");
    lua_pushlstring(L, reinterpret_cast<const char*>(data), size);
    if (lua_pcall(L, 1, 1, 0) != 0) {
        std::fprintf(stderr, "ByteBuffer Lua fuzz: %s\n", lua_tostring(L, -1));
        std::abort();
    }
    lua_settop(L, top);
    // Everything the input made is freed before it ends, so that libFuzzer's leak check per input
    // (run whenever an input leaves allocations behind) stays quiet and cheap.
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}
