// A fixed pool of C functions, one per bound operation that asks for one, so that calling such an
// operation from a script reads nothing from its closure: entry I runs the operation that slot I of
// a process-wide table names, through the operation's own `run`.
//
// The table is an intern table of code, not shared state that changes: a slot is written once,
// under `fillLock`, when its operation is declared, before the function that reads it is handed
// out; it is never written again. The operations named are the type registry's, which live as long
// as the process. Once every slot is taken, operations keep the general entry, which reads the
// operation from upvalue 1 of its closure.
//
// A second pool serves Lua states' member indexes, which live as long as their state: a slot is
// taken when the state makes the index and given back once the state is closed (StateEntries).
#include <array>
#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/binding/ScriptObjects.h"

namespace tw::binding {
namespace {

// The C functions of a pool: entry I runs slot I of `table`.
template <auto& table, std::size_t... I>
constexpr auto entriesOf(std::index_sequence<I...>) {
    return std::array<lua_CFunction, sizeof...(I)>{+[](lua_State* L) { return table[I](L); }...};
}

struct PooledOperation {
    int (*run)(lua_State* L, const Operation& op) = nullptr;
    const Operation* op = nullptr;
    int operator()(lua_State* L) const { return run(L, *op); }
};

PooledOperation slots[PooledEntryCount];
std::mutex fillLock;
std::size_t slotsUsed = 0;  // guarded by fillLock
constexpr auto entries = entriesOf<slots>(std::make_index_sequence<PooledEntryCount>{});

// The state entries' pool: slots are taken when a state makes a member index and given back
// when the state is gone (StateEntries' destructor), all under `stateLock`.
struct StateSlot {
    int (*run)(lua_State* L, void* data) = nullptr;
    void* data = nullptr;
    int operator()(lua_State* L) const { return run(L, data); }
};

StateSlot stateSlots[StateEntryCount];
std::mutex stateLock;
std::vector<std::size_t> freeStateSlots;  // guarded by stateLock
std::size_t stateSlotsMade = 0;           // guarded by stateLock: slots below it were taken once
constexpr auto stateEntryFunctions = entriesOf<stateSlots>(std::make_index_sequence<StateEntryCount>{});

char stateEntriesKey;

}  // namespace

StateEntries::~StateEntries() {
    std::lock_guard lock(stateLock);
    for (std::size_t i : taken_) {
        stateSlots[i] = {};
        freeStateSlots.push_back(i);
    }
}

void StateEntries::install(lua_State* L) {
    lua_pushlightuserdata(L, &stateEntriesKey);
    lua_pushlightuserdata(L, this);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

StateEntries* StateEntries::of(lua_State* L) {
    lua_pushlightuserdata(L, &stateEntriesKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    auto* entries = static_cast<StateEntries*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return entries;
}

lua_CFunction StateEntries::take(int (*run)(lua_State* L, void* data), void* data) {
    std::lock_guard lock(stateLock);
    std::size_t i;
    if (!freeStateSlots.empty()) {
        i = freeStateSlots.back();
        freeStateSlots.pop_back();
    } else if (stateSlotsMade < StateEntryCount) {
        i = stateSlotsMade++;
    } else {
        return nullptr;
    }
    stateSlots[i] = {run, data};
    taken_.push_back(i);
    return stateEntryFunctions[i];
}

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
