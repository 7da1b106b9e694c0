#pragma once
// Proxy: the base of widgets that report their own events to the scripts by name. A widget
// declares its event names (initProxy); a script binds a name to one of its functions with the
// table it belongs to (setProxy), or host code binds a callback; firing a name (invokeProxy) runs
// the callback, then calls the function as (table, data, args...). Firing a declared but unbound
// name does nothing; firing an undeclared name is an error. Proxy keeps EventSender's pointer
// forwarding through its inherited script table.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/binding/ScriptObjectValue.h"
#include "script/EventSender.h"

namespace tw {

struct LuaProxy {
    ScriptTable table;
    ScriptFunction function;
    std::function<void()> action;
};

class Proxy : public EventSender {
public:
    void initProxy(const std::vector<std::string>& functionNames);
    void setProxy(ScriptTable self, const std::string& name, ScriptFunction function);
    void setProxy(const std::string& name, std::function<void()> action);
    void invokeProxy(const std::string& name, const ScriptValue& data, const ScriptValues& args);
    // Fires `name` with one of the widget's own objects, or a component, as data; the object
    // reaches the script function as the scripts see that type.
    template <class D>
    void invokeProxy(const std::string& name, const std::shared_ptr<D>& data, const ScriptValues& args) {
        const LuaProxy* record = lookup(name);
        ScriptValue value = record && record->function ? scriptObjectValue(record->function, data) : ScriptValue();
        invokeProxy(name, value, args);
    }
    template <class D>
        requires std::is_base_of_v<EngineObject, D>
    void invokeProxy(const std::string& name, D* data, const ScriptValues& args) {
        const LuaProxy* record = lookup(name);
        ScriptValue value = record && record->function ? scriptObjectValue(record->function, data) : ScriptValue();
        invokeProxy(name, value, args);
    }
    bool declared(const std::string& name) const { return proxys.count(name) > 0; }
    // Whether a script function or a host callback is bound to the name.
    bool bound(const std::string& name) const {
        auto it = proxys.find(name);
        return it != proxys.end() && it->second && (it->second->function || it->second->action);
    }

private:
    // The record bound to `name` (nullptr when declared but unbound); throws for an undeclared name.
    const LuaProxy* lookup(const std::string& name) const;
    std::map<std::string, std::optional<LuaProxy>> proxys;
};

}  // namespace tw
