/*
 * Bindings live in a map of optionals: a missing key is an undeclared name, an empty optional a
 * declared but unbound one. The setters fill it, and lookup tells the two cases apart for
 * invokeProxy.
 */
#include "ui/Proxy.h"

#include <stdexcept>

namespace tw {

void Proxy::initProxy(const std::vector<std::string>& functionNames) {
    // try_emplace leaves an existing entry alone, so declaring a name again keeps its binding.
    for (const auto& name : functionNames) proxys.try_emplace(name);
}

void Proxy::setProxy(ScriptTable self, const std::string& name, ScriptFunction function) {
    // The whole record is replaced, so a host callback bound earlier is dropped.
    proxys[name] = LuaProxy{std::move(self), std::move(function), nullptr};
}

void Proxy::setProxy(const std::string& name, std::function<void()> action) {
    proxys[name] = LuaProxy{{}, {}, std::move(action)};
}

const LuaProxy* Proxy::lookup(const std::string& name) const {
    auto it = proxys.find(name);
    if (it == proxys.end()) throw std::out_of_range("The given key '" + name + "' was not present in the dictionary.");
    return it->second ? &*it->second : nullptr;
}

void Proxy::invokeProxy(const std::string& name, const ScriptValue& data, const ScriptValues& args) {
    const LuaProxy* found = lookup(name);
    if (!found) return;
    LuaProxy record = *found;  // a handler may rebind the name while it runs
    if (record.action) record.action();
    if (record.function) {
        // An absent table still takes the first place, which keeps data second.
        ScriptValues values{record.table ? ScriptValue(ScriptRef(record.table)) : ScriptValue()};
        values.push_back(data);
        values.insert(values.end(), args.begin(), args.end());
        record.function.callValues(values);
    }
}

}  // namespace tw
