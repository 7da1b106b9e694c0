#pragma once
// Host-held references to Lua values, kept in the state's registry. Copies share one registry slot,
// released when the last copy goes; a reference outliving its state pushes nil and releases nothing.
//   ScriptRef       any value (userdata, table, function...)
//   ScriptFunction  a function: calling it runs it in protected mode; a script error comes back as ScriptError
//   ScriptTable     a table: call(name, ...) looks the field up at each call and skips a non-function
//   ScriptValue     a converted value: nil, boolean, number, string, or a reference to anything else
// All of them are main-thread only.
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/binding/LuaApi.h"

namespace tw {

struct StateLife {
    lua_State* L = nullptr;
    bool alive = true;
    int errorHandlerRef = LUA_NOREF;  // registry slot of the traceback handler of protected calls
};

class ScriptRef {
public:
    ScriptRef() = default;
    // References the value at `index` (nil gives an empty reference).
    ScriptRef(lua_State* L, int index);
    bool valid() const { return holder_ && holder_->life->alive; }
    explicit operator bool() const { return valid(); }
    // Pushes the value, or nil when empty or when the state is gone.
    void push(lua_State* L) const;
    lua_State* state() const { return valid() ? holder_->life->L : nullptr; }
    // The registry slot of the value; only meaningful while valid().
    int registrySlot() const { return holder_->ref; }
    const StateLife& stateLife() const { return *holder_->life; }
    bool operator==(const ScriptRef& other) const;

private:
    struct Holder {
        std::shared_ptr<StateLife> life;
        int ref;
        Holder(std::shared_ptr<StateLife> l, int r) : life(std::move(l)), ref(r) {}
        Holder(const Holder&) = delete;
        Holder& operator=(const Holder&) = delete;
        ~Holder();
    };
    std::shared_ptr<Holder> holder_;
};

class ScriptFunction;
class ScriptTable;

struct ScriptValue {
    std::variant<std::monostate, bool, double, std::string, ScriptRef> value;

    ScriptValue() = default;
    ScriptValue(bool b) : value(b) {}  // NOLINT
    ScriptValue(double d) : value(d) {}  // NOLINT
    ScriptValue(int i) : value(static_cast<double>(i)) {}  // NOLINT
    ScriptValue(std::string s) : value(std::move(s)) {}  // NOLINT
    ScriptValue(const char* s) : value(std::string(s)) {}  // NOLINT
    ScriptValue(ScriptRef r) : value(std::move(r)) {}  // NOLINT

    bool isNil() const { return std::holds_alternative<std::monostate>(value); }
    static ScriptValue fromStack(lua_State* L, int index);
    void push(lua_State* L) const;
};

using ScriptValues = std::vector<ScriptValue>;

}  // namespace tw
