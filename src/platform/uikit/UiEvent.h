#pragma once
// UiEvent<Args...>: a widget's event with listeners that can be added, removed and all removed.
// Host listeners are plain callbacks; script listeners keep their function so that removing the
// same function finds them. Listeners added while the event fires run from the next firing on.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/binding/ScriptFunction.h"

namespace tw {

template <class... Args>
class UiEvent {
public:
    using Listener = std::function<void(Args...)>;

    std::uint64_t AddListener(Listener fn) {
        entries_.push_back({++lastId_, std::move(fn), {}});
        return lastId_;
    }
    void AddScriptListener(const ScriptFunction& fn) {
        entries_.push_back({++lastId_, [fn](Args... args) { fn.call(args...); }, fn});
    }
    void RemoveListener(std::uint64_t id) {
        std::erase_if(entries_, [&](const Entry& e) { return e.id == id; });
    }
    void RemoveScriptListener(const ScriptFunction& fn) {
        std::erase_if(entries_, [&](const Entry& e) { return e.script.valid() && e.script == fn; });
    }
    void RemoveAllListeners() { entries_.clear(); }
    std::size_t listenerCount() const { return entries_.size(); }

    void Invoke(Args... args) {
        std::vector<Entry> snapshot = entries_;
        for (auto& e : snapshot) e.fn(args...);
    }

private:
    struct Entry {
        std::uint64_t id;
        Listener fn;
        ScriptRef script;
    };
    std::vector<Entry> entries_;
    std::uint64_t lastId_ = 0;
};

}  // namespace tw
