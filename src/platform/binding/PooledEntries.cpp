// A fixed pool of C functions, one per bound operation that asks for one, so that calling such an
// operation from a script reads nothing from its closure: entry I runs the operation that slot I of
// a process-wide table names, through the operation's own `run`.
//
// The table is an intern table of code, not shared state that changes: a slot is written once,
// under `fillLock`, when its operation is declared, before the function that reads it is handed
// out; it is never written again. The operations named are the type registry's, which live as long
// as the process. Once every slot is taken, operations keep the general entry, which reads the
// operation from upvalue 1 of its closure.
#include <array>
#include <cstddef>
#include <mutex>
#include <utility>

#include "platform/binding/ScriptObjects.h"

namespace tw::binding {
namespace {

struct PooledOperation {
    int (*run)(lua_State* L, const Operation& op) = nullptr;
    const Operation* op = nullptr;
};

PooledOperation slots[PooledEntryCount];
std::mutex fillLock;
std::size_t slotsUsed = 0;  // guarded by fillLock

template <std::size_t I>
int pooledEntry(lua_State* L) {
    const PooledOperation& slot = slots[I];
    return slot.run(L, *slot.op);
}

template <std::size_t... I>
constexpr std::array<lua_CFunction, sizeof...(I)> pooledEntries(std::index_sequence<I...>) {
    return {&pooledEntry<I>...};
}
constexpr auto entries = pooledEntries(std::make_index_sequence<PooledEntryCount>{});

}  // namespace

lua_CFunction takePooledEntry(const Operation& op) {
    if (!op.run) return nullptr;
    std::lock_guard lock(fillLock);
    if (slotsUsed == PooledEntryCount) return nullptr;
    slots[slotsUsed] = {op.run, &op};
    return entries[slotsUsed++];
}

int runFromUpvalue(lua_State* L) {
    const auto& op = *static_cast<const Operation*>(lua_touserdata(L, lua_upvalueindex(1)));
    return op.run(L, op);
}

}  // namespace tw::binding
