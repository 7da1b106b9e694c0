// The binding's core: type metadata, host-object userdata, bound closures and their dispatch, and
// the class tables of exported types.
//
// Lua errors and C++ exceptions never cross each other: bound closures catch every exception and
// raise the Lua error only after all C++ objects of the call are gone; calls into Lua from C++ are
// protected calls whose errors become ScriptError.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <map>
#include <typeindex>

#include "platform/engine/Log.h"
#include "platform/binding/ClassBinder.h"
#include "platform/binding/ScriptFunction.h"
#include "platform/binding/ScriptState.h"
#include "platform/binding/ScriptObjects.h"

namespace tw {
namespace {

char objectsKey, sharedMetaKey, classTablesKey;

void pushRegistryTable(lua_State* L, void* key, const char* weakMode) {
    lua_pushlightuserdata(L, key);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_isnil(L, -1)) return;
    lua_pop(L, 1);
    lua_newtable(L);
    if (weakMode) {
        lua_newtable(L);
        lua_pushstring(L, weakMode);
        lua_setfield(L, -2, "__mode");
        lua_setmetatable(L, -2);
    }
    lua_pushlightuserdata(L, key);
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}


// ---- bound closures ----

int operationThunk(lua_State* L) {
    const auto* op = static_cast<const Operation*>(lua_touserdata(L, lua_upvalueindex(1)));
    return binding::invoke(L, *op);
}

int overloadThunk(lua_State* L) {
    const auto* member = static_cast<const Member*>(lua_touserdata(L, lua_upvalueindex(1)));
    const Operation* op = member->pick(lua_gettop(L));
    if (!op) return luaL_error(L, "invalid arguments to method: %s", member->overloads.front()->name.c_str());
    return binding::invoke(L, *op);
}

// The members of a class by name, for __index and __newindex: an open-addressing table keyed by the
// address of each name's interned Lua string, so that finding a member is a few comparisons of
// pointers and no table lookup. The strings are kept alive by the table that holds the methods'
// closures (the "keeper", an upvalue beside the index): while they live, every string a script makes
// with the same text is the same string, at the same address.
// An empty slot's key: an address no Lua string has, so that a key that is no string (nullptr)
// meets no slot either.
inline const char emptyKeyMark = 0;
inline const char* const EmptyKey = &emptyKeyMark;

struct MemberSlot {
    const char* key = EmptyKey;
    // A data member read and written in place (Operation::fieldKind): the first word of the box of
    // a live object of the type numbered `fieldType` made by a script (ObjectBox::Inline), read
    // whole, and the member's offset in objects of that type.
    std::uint64_t fieldHeader = 0;
    const Operation* accessor = nullptr;  // a property's getter or setter
    // A static getter of a host object (Operation::peek): that userdata's box and, where the
    // getter's same result is the same object, the result it came from; `cache` below.
    const HeldBox* cached = nullptr;
    const void* returned = nullptr;
    int closure = 0;  // a method: the index of its closure in the keeper
    // A static getter of a host object: the userdata it gave last, kept as this upvalue of the
    // class table's __index (0: none kept).
    int cache = 0;
    std::uint32_t fieldOffset = 0;
    std::uint32_t fieldType = 0;
    FieldKind fieldKind = FieldKind::None;
};
struct MemberIndex {
    // The hash of a key is the top bits of its address times `multiplier`, chosen when the index is
    // made so that every member sits in the slot its key hashes to: a hit is one comparison.
    std::uint64_t multiplier = 0;
    unsigned shift = 0;
    std::size_t mask = 0;
    MemberSlot* slots() { return reinterpret_cast<MemberSlot*>(this + 1); }
    const MemberSlot* slots() const { return reinterpret_cast<const MemberSlot*>(this + 1); }
    // The top bits of the product: `shift` leaves as many as the size has.
    std::size_t home(const char* key) const {
        return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(key) * multiplier) >> shift);
    }
    MemberSlot* find(const char* key) {
        MemberSlot* s = slots();
        std::size_t i = home(key);
        if (s[i].key == key) [[likely]]
            return &s[i];
        for (;; i = (i + 1) & mask) {
            if (s[i].key == key) return &s[i];
            if (s[i].key == EmptyKey) return nullptr;
        }
    }
};
static_assert(sizeof(MemberIndex) % alignof(MemberSlot) == 0);
static_assert(sizeof(MemberSlot) == 64, "a slot's address is the index's shifted by six bits");

struct NamedMember {
    std::string name;
    const Member* method = nullptr;
    const Operation* accessor = nullptr;
};

// The size (a power of two, at least twice the keys) and multiplier under which no two of `keys`
// share a home slot; where none of the tries manages that, the last one, whose collisions probe.
std::pair<std::size_t, std::uint64_t> collisionFreeHash(const std::vector<const char*>& keys) {
    static constexpr std::uint64_t multipliers[] = {0x9e3779b97f4a7c15, 0xbf58476d1ce4e5b9, 0x94d049bb133111eb,
                                                    0xd6e8feb86659fd93, 0xa0761d6478bd642f, 0xe7037ed1a0b428db,
                                                    0x8ebc6af09c88c6e3, 0x589965cc75374cc3};
    std::size_t size = 4;
    while (size < 2 * keys.size()) size *= 2;
    for (int grow = 0; grow < 4; ++grow, size *= 2)
        for (std::uint64_t m : multipliers) {
            MemberIndex probe;
            probe.multiplier = m;
            probe.shift = 64 - static_cast<unsigned>(std::countr_zero(size));
            probe.mask = size - 1;
            std::vector<bool> taken(size);
            bool clash = false;
            for (const char* key : keys) {
                const std::size_t at = probe.home(key);
                clash = clash || taken[at];
                taken[at] = true;
            }
            if (!clash) return {size, m};
        }
    return {size / 2, multipliers[0]};
}

// The upvalue of a static getter's first kept userdata in the class table's __index, and how many
// getters of a class keep one (the others are called as any operation).
constexpr int FirstCacheUpvalue = 4;
constexpr int CacheUpvalues = 32;

// Pushes the index of `members` and its keeper (a new table): methods' closures go in the keeper's
// array part, and each name is a key of the keeper. With `caches`, static getters of host objects
// keep their userdata in upvalues from FirstCacheUpvalue on, as many as CacheUpvalues; returns how
// many do.
int pushMemberIndex(lua_State* L, const std::vector<NamedMember>& members, bool caches = false) {
    lua_createtable(L, 0, static_cast<int>(members.size()));
    const int keeper = lua_gettop(L);
    std::vector<const char*> keys;
    for (const auto& m : members) {
        lua_pushlstring(L, m.name.data(), m.name.size());
        keys.push_back(lua_tostring(L, -1));
        lua_pushboolean(L, 1);
        lua_rawset(L, keeper);
    }
    const auto [size, multiplier] = collisionFreeHash(keys);
    auto* index = new (lua_newuserdata(L, sizeof(MemberIndex) + size * sizeof(MemberSlot))) MemberIndex();
    index->multiplier = multiplier;
    index->shift = 64 - static_cast<unsigned>(std::countr_zero(size));
    index->mask = size - 1;
    MemberSlot* slots = index->slots();
    for (std::size_t i = 0; i < size; ++i) new (&slots[i]) MemberSlot();
    int closures = 0, cached = 0;
    for (std::size_t k = 0; k < members.size(); ++k) {
        const auto& m = members[k];
        std::size_t at = index->home(keys[k]);
        while (slots[at].key != EmptyKey) at = (at + 1) & index->mask;
        slots[at].key = keys[k];
        if (m.method) {
            binding::pushMember(L, *m.method);
            lua_rawseti(L, keeper, ++closures);
            slots[at].closure = closures;
        } else {
            slots[at].accessor = m.accessor;
            if (m.accessor->fieldKind != FieldKind::None && m.accessor->receiver) {
                slots[at].fieldKind = m.accessor->fieldKind;
                slots[at].fieldOffset = m.accessor->fieldOffset;
                slots[at].fieldType = m.accessor->receiver->id;
                ObjectBox live;
                live.setFlags(ObjectBox::Inline);
                live.typeId = m.accessor->receiver->id;
                static_assert(sizeof live == sizeof slots[at].fieldHeader);
                std::memcpy(&slots[at].fieldHeader, &live, sizeof live);
            }
            if (caches && m.accessor->peek && cached < CacheUpvalues) slots[at].cache = FirstCacheUpvalue + cached++;
        }
    }
    lua_insert(L, -2);  // the index first, then its keeper
    return cached;
}

// Runs a property accessor of __index or __newindex: straight through its own entry when it takes
// the receiver, otherwise as a call of the values after the key (a static property's, whose class
// table is no argument).
inline int runAccessor(lua_State* L, const Operation& accessor, int first, binding::Access access) {
    if (accessor.onIndex) [[likely]]
        return accessor.onIndex(L, accessor, first, access);
    if (access == binding::Access::Get) {
        lua_settop(L, 1);
    } else {
        lua_remove(L, 2);
        if (lua_istable(L, 1)) lua_remove(L, 1);  // a static property: no self
    }
    return binding::invoke(L, accessor, access);
}

// The receiver at index 1 of a data member read or written in place: a live object of exactly the
// member's class, else nullptr (the accessor then runs, and words any error).
inline void* fieldReceiver(lua_State* L, const MemberSlot& slot) {
    auto* box = static_cast<ObjectBox*>(lua_touserdata(L, 1));
    if (!box || lua_objlen(L, 1) < sizeof(ObjectBox)) [[unlikely]]
        return nullptr;
    std::uint64_t header;
    std::memcpy(&header, box, sizeof header);
    if (header == slot.fieldHeader) [[likely]]
        return box + 1;
    if (box->typeId != slot.fieldType) return nullptr;
    return box->marked() && !box->destroyed() ? box->ptr() : nullptr;
}

// Pushes the data member of `slot` in `self`.
inline int pushField(lua_State* L, const MemberSlot& slot, const void* self) {
    const char* at = static_cast<const char*>(self) + slot.fieldOffset;
    switch (slot.fieldKind) {
        case FieldKind::Int: lua_pushnumber(L, *reinterpret_cast<const int*>(at)); return 1;
        case FieldKind::Double: lua_pushnumber(L, *reinterpret_cast<const double*>(at)); return 1;
        case FieldKind::Float: lua_pushnumber(L, *reinterpret_cast<const float*>(at)); return 1;
        case FieldKind::Bool: lua_pushboolean(L, *reinterpret_cast<const bool*>(at)); return 1;
        case FieldKind::None: break;
    }
    return -1;
}

// Stores the value at index 3 in the data member of `slot` in `self`, converted as the setter's
// parameter is; false, with nothing stored, for a value the setter refuses (it then words the error).
inline bool storeField(lua_State* L, const MemberSlot& slot, void* self) {
    char* at = static_cast<char*>(self) + slot.fieldOffset;
    // One test of the kind: the number kinds check the value's type themselves (a string that reads
    // as a number is refused, as the setter refuses it).
    switch (slot.fieldKind) {
        case FieldKind::Int:
            return lua_type(L, 3) == LUA_TNUMBER && convertNumber(lua_tonumber(L, 3), *reinterpret_cast<int*>(at));
        case FieldKind::Double: {
            if (lua_type(L, 3) != LUA_TNUMBER) return false;
            const double v = lua_tonumber(L, 3);
            if (slot.accessor->finiteArguments && !std::isfinite(v)) return false;
            *reinterpret_cast<double*>(at) = v;
            return true;
        }
        case FieldKind::Float: {
            if (lua_type(L, 3) != LUA_TNUMBER) return false;
            float f;
            if (!convertNumber(lua_tonumber(L, 3), f) || (slot.accessor->finiteArguments && !std::isfinite(f))) return false;
            *reinterpret_cast<float*>(at) = f;
            return true;
        }
        case FieldKind::Bool:
            if (lua_type(L, 3) != LUA_TBOOLEAN) return false;
            *reinterpret_cast<bool*>(at) = lua_toboolean(L, 3) != 0;
            return true;
        case FieldKind::None: break;
    }
    return false;
}

[[noreturn, gnu::cold]] void noMember(lua_State* L, const char* format, int typeName) {
    luaL_error(L, format, lua_tostring(L, 2) ? lua_tostring(L, 2) : "?", lua_tostring(L, lua_upvalueindex(typeName)));
    std::abort();  // luaL_error does not return
}

// __index of instances of classes with properties: upvalues (1) the member index, (2) its keeper,
// (3) type name.
// A state's pooled entry (binding::StateEntries) runs it with the index it was given.
int instanceIndexIn(lua_State* L, void* members) {
    auto* index = static_cast<MemberIndex*>(members);
    const MemberSlot* slot = index->find(lua_tostring(L, 2));
    if (!slot) [[unlikely]]
        noMember(L, "'%s' is not a member of %s", 3);
    if (slot->closure) {
        lua_rawgeti(L, lua_upvalueindex(2), slot->closure);
        return 1;
    }
    if (slot->fieldKind != FieldKind::None)
        if (const void* self = fieldReceiver(L, *slot)) [[likely]]
            return pushField(L, *slot, self);
    return runAccessor(L, *slot->accessor, 2, binding::Access::Get);
}
int instanceIndex(lua_State* L) { return instanceIndexIn(L, lua_touserdata(L, lua_upvalueindex(1))); }

// __index of the operations table, which is the instances' __index where a class has no
// properties: a member it does not have is an error. Upvalue (1) type name.
int unknownMember(lua_State* L) {
    return luaL_error(L, "'%s' is not a member of %s", lua_tostring(L, 2) ? lua_tostring(L, 2) : "?",
                      lua_tostring(L, lua_upvalueindex(1)));
}

// __newindex of instances and class tables: upvalues (1) the index of property setters, (2) its
// keeper, (3) type name.
// A state's pooled entry runs it with the index it was given.
int memberAssignIn(lua_State* L, void* members) {
    auto* index = static_cast<MemberIndex*>(members);
    const MemberSlot* slot = index->find(lua_tostring(L, 2));
    if (!slot) [[unlikely]]
        noMember(L, "cannot set '%s' of %s: no such writable property", 3);
    if (slot->fieldKind != FieldKind::None)
        if (void* self = fieldReceiver(L, *slot); self && storeField(L, *slot, self)) [[likely]]
            return 0;
    return runAccessor(L, *slot->accessor, 3, binding::Access::Set);
}
int memberAssign(lua_State* L) { return memberAssignIn(L, lua_touserdata(L, lua_upvalueindex(1))); }

// Pushes the closure of an instance metatable's __index or __newindex over the member index, its
// keeper and the type name on the stack: the state's own pooled entry where it has one to give,
// which finds the index without reading the upvalue, else `fallback`.
void pushIndexClosure(lua_State* L, int (*run)(lua_State*, void*), lua_CFunction fallback) {
    lua_CFunction entry = nullptr;
    if (binding::StateEntries* entries = binding::StateEntries::of(L)) entry = entries->take(run, lua_touserdata(L, -3));
    lua_pushcclosure(L, entry ? entry : fallback, 3);
}

// Pushes the host object a static getter returned (`result`, as Operation::peek gives it): the
// userdata given last time when it is still that live object, otherwise the object's userdata,
// which becomes the one kept.
int pushPeeked(lua_State* L, MemberSlot& slot, void* result) {
    const HostObject object = slot.accessor->describe(result);
    // The kept userdata is a HeldBox (host objects are pushed by pointer), weak where it has a cell.
    if (const HeldBox* box = slot.cached; box && box->object == object.ptr && object.type && box->is(object.type) &&
                                          box->life.get() == (object.life ? object.life->get() : nullptr) &&
                                          (!box->life || box->life->alive)) {
        slot.returned = slot.accessor->peekRepeats ? result : nullptr;
        lua_pushvalue(L, lua_upvalueindex(slot.cache));
        return 1;
    }
    slot.returned = nullptr;
    if (!object.ptr) {
        lua_pushnil(L);
        return 1;
    }
    if (!object.type) {
        // Not registered: the getter's own path raises the error (calling it once more).
        lua_settop(L, 0);
        return slot.accessor->call(L);
    }
    binding::pushObject(L, object.type, object.ptr, nullptr, object.life ? *object.life : nullptr);
    lua_pushvalue(L, -1);
    lua_replace(L, lua_upvalueindex(slot.cache));
    const ObjectBox* box = binding::toBox(L, -1);
    slot.cached = box && (box->flags() & ObjectBox::Held) ? static_cast<const HeldBox*>(box) : nullptr;
    if (slot.cached && slot.accessor->peekRepeats) slot.returned = result;
    return 1;
}

// __index of class tables: upvalues (1) the index of static getters, (2) its keeper, (3) type name,
// (4...) the userdata static getters of host objects gave last.
int staticIndex(lua_State* L) {
    auto* index = static_cast<MemberIndex*>(lua_touserdata(L, lua_upvalueindex(1)));
    MemberSlot* slot = index->find(lua_tostring(L, 2));
    if (!slot) [[unlikely]]
        noMember(L, "'%s' is not a static member of %s", 3);
    const Operation& getter = *slot->accessor;
    if (!slot->cache) {
        lua_settop(L, 0);
        return binding::invoke(L, getter, binding::Access::Get);
    }
    int results = -1;
    bool located = false;
    try {
        void* result = getter.peek(getter);
        // The same result as last time, whose userdata is still live, is the same object.
        if (result == slot->returned && result && !slot->cached->destroyed()) [[likely]] {
            lua_pushvalue(L, lua_upvalueindex(slot->cache));
            return 1;
        }
        results = pushPeeked(L, *slot, result);
    } catch (...) {
        located = binding::pushCaughtError(L, getter, binding::Access::Get);
    }
    if (results >= 0) [[likely]] return results;
    return binding::raiseCaught(L, located);
}

int objectGc(lua_State* L) {
    // As toBox: only a userdata of the binding's is freed (scripts can call the metamethod by hand).
    auto* box = static_cast<ObjectBox*>(lua_touserdata(L, 1));
    if (box && lua_objlen(L, 1) >= sizeof(ObjectBox) && box->marked()) {
        if (box->flags() & ObjectBox::Inline)
            box->type()->inlineOps->destroy(box->ptr());
        else if (box->flags() & ObjectBox::MovedOut)
            delete *reinterpret_cast<std::shared_ptr<void>**>(box + 1);
        else if (box->flags() & ObjectBox::Held)
            static_cast<HeldBox*>(box)->~HeldBox();
        box->setFlags(0);  // a second call (the metamethod called by hand) finds nothing to free
    }
    return 0;
}

int objectEq(lua_State* L) {
    ObjectBox* a = binding::toBox(L, 1);
    ObjectBox* b = binding::toBox(L, 2);
    lua_pushboolean(L, a && b && a->ptr() == b->ptr() && !a->destroyed() && !b->destroyed());
    return 1;
}

int objectToString(lua_State* L) {
    ObjectBox* box = binding::toBox(L, 1);
    if (!box) return 0;
    if (box->destroyed())
        lua_pushfstring(L, "%s (destroyed)", box->type()->name.c_str());
    else
        lua_pushfstring(L, "%s: %p", box->type()->name.c_str(), box->ptr());
    return 1;
}

void collectMembers(const TypeInfo* type, std::map<std::string, const Member*>& methods,
                    std::map<std::string, const Operation*>& getters, std::map<std::string, const Operation*>& setters) {
    if (type->base) collectMembers(type->base, methods, getters, setters);
    for (const auto& [name, member] : type->methods)
        if (!member.overloads.empty()) methods[name] = &member;
    for (const auto& [name, property] : type->properties) {
        if (property.get) getters[name] = property.get.get();
        if (property.set) setters[name] = property.set.get();
    }
}

// Pushes the keeper and the index of property accessors.
void pushAccessorIndex(lua_State* L, const std::map<std::string, const Operation*>& accessors) {
    std::vector<NamedMember> members;
    for (const auto& [name, op] : accessors) members.push_back({name, nullptr, op});
    pushMemberIndex(L, members);
}

void pushSharedMetamethod(lua_State* L, const char* name, lua_CFunction fn) {
    pushRegistryTable(L, &sharedMetaKey, nullptr);
    lua_getfield(L, -1, name);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        lua_pushcfunction(L, fn);
        lua_pushvalue(L, -1);
        lua_setfield(L, -3, name);
    }
    lua_remove(L, -2);
}

}  // namespace

// A class's metatables are kept in the registry itself, keyed by its TypeInfo's address (the
// instance metatable) and that address plus one (the one without __gc): one lookup per push.
void binding::pushMetatable(lua_State* L, const TypeInfo* type) {
    lua_pushlightuserdata(L, const_cast<TypeInfo*>(type));
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_isnil(L, -1)) return;
    lua_pop(L, 1);
    std::map<std::string, const Member*> methods;
    std::map<std::string, const Operation*> getters, setters;
    collectMembers(type, methods, getters, setters);

    // The metatable, sized for its entries so that it never rehashes: __index and __gc (looked up
    // twice per collected object) go in first and so sit at the heads of their hash chains.
    int metaEntries = 9;  // 16 slots: there "__index" and "__gc" have main positions of their own
    for (const TypeInfo* t = type; t; t = t->base) metaEntries += static_cast<int>(t->metamethods.size());
    lua_createtable(L, 0, metaEntries);
    lua_newtable(L);  // operations
    for (const auto& [name, member] : methods) {
        binding::pushMember(L, *member);
        lua_setfield(L, -2, name.c_str());
    }
    if (getters.empty()) {
        // No properties: the operations table itself is __index, and its own __index reports
        // unknown members.
        lua_newtable(L);
        lua_pushstring(L, type->name.c_str());
        lua_pushcclosure(L, unknownMember, 1);
        lua_setfield(L, -2, "__index");
        lua_setmetatable(L, -2);
    } else {
        // Methods and getters in one index: a method of a name wins over a property of it.
        lua_pop(L, 1);
        std::vector<NamedMember> members;
        for (const auto& [name, member] : methods) members.push_back({name, member, nullptr});
        for (const auto& [name, op] : getters)
            if (!methods.count(name)) members.push_back({name, nullptr, op});
        pushMemberIndex(L, members);
        lua_pushstring(L, type->name.c_str());
        pushIndexClosure(L, instanceIndexIn, instanceIndex);
    }
    lua_setfield(L, -2, "__index");
    pushSharedMetamethod(L, "__gc", objectGc);
    lua_setfield(L, -2, "__gc");
    pushAccessorIndex(L, setters);
    lua_pushstring(L, type->name.c_str());
    pushIndexClosure(L, memberAssignIn, memberAssign);
    lua_setfield(L, -2, "__newindex");
    pushSharedMetamethod(L, "__eq", objectEq);
    lua_setfield(L, -2, "__eq");
    pushSharedMetamethod(L, "__tostring", objectToString);
    lua_setfield(L, -2, "__tostring");
    lua_pushstring(L, type->name.c_str());
    lua_setfield(L, -2, "__name");
    // The class's own metamethods, a base's first so that a derived class can replace them.
    std::vector<const TypeInfo*> chain;
    for (const TypeInfo* t = type; t; t = t->base) chain.insert(chain.begin(), t);
    for (const TypeInfo* t : chain)
        for (const auto& [name, member] : t->metamethods)
            if (!member.overloads.empty()) {
                binding::pushMember(L, member);
                lua_setfield(L, -2, name.c_str());
            }

    lua_pushlightuserdata(L, const_cast<TypeInfo*>(type));
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

void binding::pushInlineMetatable(lua_State* L, const TypeInfo* type) {
    if (!type->inlineOps || !type->inlineOps->trivial) {
        pushMetatable(L, type);
        return;
    }
    // Keyed apart from the instance metatable: the address one past the type's first byte.
    void* key = const_cast<char*>(reinterpret_cast<const char*>(type) + 1);
    lua_pushlightuserdata(L, key);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_isnil(L, -1)) return;
    lua_pop(L, 1);
    pushMetatable(L, type);
    const int full = lua_gettop(L);
    lua_createtable(L, 0, 16);
    lua_getfield(L, full, "__index");  // first, to sit at the head of its hash chain
    lua_setfield(L, -2, "__index");
    lua_pushnil(L);
    while (lua_next(L, full)) {
        if (lua_type(L, -2) == LUA_TSTRING &&
            (std::strcmp(lua_tostring(L, -2), "__gc") == 0 || std::strcmp(lua_tostring(L, -2), "__index") == 0)) {
            lua_pop(L, 1);
            continue;
        }
        lua_pushvalue(L, -2);
        lua_insert(L, -2);
        lua_rawset(L, -4);
    }
    lua_remove(L, full);
    lua_pushlightuserdata(L, key);
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

namespace {
using binding::pushMetatable;

// Finds or makes the table at a dotted global path, leaving it on the stack.
void pushGlobalTablePath(lua_State* L, const std::string& path) {
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    size_t start = 0;
    while (start <= path.size()) {
        size_t dot = path.find('.', start);
        std::string part = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        lua_getfield(L, -1, part.c_str());
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            lua_newtable(L);
            lua_pushvalue(L, -1);
            lua_setfield(L, -3, part.c_str());
        }
        lua_remove(L, -2);
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
}

}  // namespace

const TypeInfo* binding::classOf(lua_State* L, int index) {
    if (!lua_istable(L, index)) return nullptr;
    index = index < 0 ? lua_gettop(L) + index + 1 : index;
    pushRegistryTable(L, &classTablesKey, "k");
    lua_pushvalue(L, index);
    lua_rawget(L, -2);
    const auto* type = static_cast<const TypeInfo*>(lua_touserdata(L, -1));
    lua_pop(L, 2);
    return type;
}

void binding::exportType(lua_State* L, const TypeInfo& type) {
    pushGlobalTablePath(L, type.name);
    pushRegistryTable(L, &classTablesKey, "k");
    lua_pushvalue(L, -2);
    lua_pushlightuserdata(L, const_cast<TypeInfo*>(&type));
    lua_rawset(L, -3);
    lua_pop(L, 1);
    if (type.isEnum) {
        for (const auto& [name, value] : type.enumMembers) {
            lua_pushnumber(L, static_cast<lua_Number>(value));
            lua_setfield(L, -2, name.c_str());
        }
        lua_pop(L, 1);
        return;
    }
    for (const auto& [name, member] : type.statics)
        if (!member.overloads.empty()) {
            binding::pushMember(L, member);
            lua_setfield(L, -2, name.c_str());
        }
    if (!type.constructors.overloads.empty()) {
        // A single constructor keeps the instance metatable as its upvalue 2 (see pushOperation).
        binding::pushMember(L, type.constructors);
        lua_setfield(L, -2, "New");
    }
    if (!type.staticProperties.empty()) {
        lua_newtable(L);  // metatable
        std::map<std::string, const Operation*> getters, setters;
        for (const auto& [name, property] : type.staticProperties) {
            if (property.get) getters[name] = property.get.get();
            if (property.set) setters[name] = property.set.get();
        }
        std::vector<NamedMember> members;
        for (const auto& [name, op] : getters) members.push_back({name, nullptr, op});
        const int caches = pushMemberIndex(L, members, true);
        lua_pushstring(L, type.name.c_str());
        for (int i = 0; i < caches; ++i) lua_pushnil(L);
        lua_pushcclosure(L, staticIndex, FirstCacheUpvalue - 1 + caches);
        lua_setfield(L, -2, "__index");
        pushAccessorIndex(L, setters);
        lua_pushstring(L, type.name.c_str());
        lua_pushcclosure(L, memberAssign, 3);
        lua_setfield(L, -2, "__newindex");
        lua_setmetatable(L, -2);
    }
    lua_pop(L, 1);
}

// ---- TypeInfo and registry ----

void detail::nameType(TypeInfo& info, const std::string& name) {
    if (info.registered() && info.name != name)
        throw RegistrationError("a host type registered as " + info.name + " cannot be registered again as " + name);
    if (const TypeInfo* other = TypeRegistry::find(name); other && other != &info)
        throw RegistrationError("two host types are registered as " + name);
    info.name = name;
}

std::string detail::memberName(const TypeInfo& info, const std::string& member) { return info.name + "." + member; }

namespace {
// One deleter for every kind of operation: shared pointers to operations share one control block type.
struct DeleteOperation {
    void operator()(Operation* op) const { delete op; }
};
}  // namespace

std::shared_ptr<Operation> detail::adopt(const TypeInfo& info, std::unique_ptr<Operation> op) {
    if (info.finiteNumbers) op->requireFiniteArguments();
    return std::shared_ptr<Operation>(op.release(), DeleteOperation{});
}

void detail::addMember(const TypeInfo& info, std::map<std::string, Member, std::less<>>& members, const std::string& name,
                       std::unique_ptr<Operation> op) {
    std::shared_ptr<Operation> adopted = adopt(info, std::move(op));
    Member& member = members[name];
    member.add(adopted);
    // Only a member kept, which lives as long as the registry, takes an entry of the pool.
    if (!adopted->entry) adopted->entry = binding::takePooledEntry(*adopted);
}

Property& detail::addProperty(const TypeInfo& info, std::map<std::string, Property, std::less<>>& properties,
                              const std::string& name, std::unique_ptr<Operation> get, std::unique_ptr<Operation> set) {
    Property& p = properties[name];
    // A getter refuses nothing: only the setter follows the class's rule for numbers.
    p.setGetter(std::shared_ptr<Operation>(get.release(), DeleteOperation{}));
    if (set) p.setSetter(adopt(info, std::move(set)));
    return p;
}

Operation::~Operation() = default;

void Member::add(std::shared_ptr<Operation> op) {
    for (const auto& existing : overloads)
        if (existing->minArgs == op->minArgs && existing->maxArgs == op->maxArgs)
            throw RegistrationError(op->name + " is registered twice with the same number of arguments");
    overloads.push_back(std::move(op));
}

void Property::setGetter(std::shared_ptr<Operation> op) {
    if (get) throw RegistrationError(op->name + " is registered twice");
    get = std::move(op);
}

void Property::setSetter(std::shared_ptr<Operation> op) {
    if (set) throw RegistrationError(op->name + " is registered twice");
    set = std::move(op);
}

const Operation* Member::pick(int argc) const {
    for (const auto& op : overloads)
        if (argc >= op->minArgs && argc <= op->maxArgs) return op.get();
    return nullptr;
}

// ---- binding primitives ----

ObjectBox* binding::toBox(lua_State* L, int index) {
    // Light userdata have no length (0): only a full userdata of at least a box's size that begins
    // with the mark is read as one, so other libraries' userdata are left alone.
    auto* box = static_cast<ObjectBox*>(lua_touserdata(L, index));
    return box && lua_objlen(L, index) >= sizeof(ObjectBox) && box->marked() && box->type() ? box : nullptr;
}

std::string binding::typeNameAt(lua_State* L, int index) {
    if (ObjectBox* box = toBox(L, index)) return box->destroyed() ? "destroyed " + box->type()->name : box->type()->name;
    return lua_type(L, index) == LUA_TNONE ? "no value" : luaL_typename(L, index);
}

void* binding::checkObject(lua_State* L, int index, const TypeInfo* expected, bool allowNil) {
    ObjectBox* box = toBox(L, index);
    if (!box) {
        if (allowNil && lua_isnoneornil(L, index)) return nullptr;
        throw ArgError(index, expected->name + " expected, got " + typeNameAt(L, index));
    }
    const TypeInfo* type = box->type();
    if (box->destroyed()) throw ArgError(index, "the " + type->name + " has been destroyed");
    void* p = type == expected ? box->ptr() : type->castTo(box->ptr(), expected);
    if (!p) throw ArgError(index, expected->name + " expected, got " + type->name);
    return p;
}

void* binding::checkReceiver(lua_State* L, int index, const TypeInfo* type) {
    if (!type->registered()) throw ArgError(index, std::string("host type ") + type->cppType->name() + " is not registered");
    return checkObject(L, index, type, false);
}

namespace {
HeldBox* newHeldBox(lua_State* L, const TypeInfo* type, void* ptr, std::shared_ptr<void> owner,
                    std::shared_ptr<LivenessCell> life) {
    auto* box = new (lua_newuserdata(L, sizeof(HeldBox))) HeldBox();
    box->setFlags(ObjectBox::Held | (life ? ObjectBox::Weak : 0u));
    box->typeId = type->id;
    box->object = ptr;
    box->owner = std::move(owner);
    box->life = std::move(life);
    pushMetatable(L, type);
    lua_setmetatable(L, -2);
    return box;
}
}  // namespace

void binding::pushObject(lua_State* L, const TypeInfo* type, void* ptr, std::shared_ptr<void> owner,
                         std::shared_ptr<LivenessCell> life) {
    if (owner) {
        // Objects shared with the garbage collector need no identity cache: each userdata holds its
        // own share, and __eq compares the objects.
        newHeldBox(L, type, ptr, std::move(owner), std::move(life));
        return;
    }
    pushRegistryTable(L, &objectsKey, "v");
    lua_pushlightuserdata(L, ptr);
    lua_rawget(L, -2);
    if (ObjectBox* cached = toBox(L, -1); cached && cached->is(type) && !cached->destroyed() &&
                                          !cached->sharedOwner() && cached->liveness() == life.get()) {
        lua_remove(L, -2);
        return;
    }
    lua_pop(L, 1);
    newHeldBox(L, type, ptr, nullptr, std::move(life));
    lua_pushlightuserdata(L, ptr);
    lua_pushvalue(L, -2);
    lua_rawset(L, -4);
    lua_remove(L, -2);
}

namespace {

// Whether the running C function was called with ":" (its first argument is the receiver).
bool calledAsMethod(lua_State* L) {
    lua_Debug ar;
    return lua_getstack(L, 0, &ar) && lua_getinfo(L, "n", &ar) && ar.namewhat && std::strcmp(ar.namewhat, "method") == 0;
}

// Pushes the message of a bad argument the way Lua's own functions word it: for a ":" call the
// receiver is not counted, so the first argument after it is #1.
void pushArgumentError(lua_State* L, const Operation& op, binding::Access access, const ArgError& e) {
    switch (access) {
        case binding::Access::Get: lua_pushfstring(L, "cannot get %s: %s", op.name.c_str(), e.what()); return;
        case binding::Access::Set: lua_pushfstring(L, "cannot set %s: %s", op.name.c_str(), e.what()); return;
        case binding::Access::Call: break;
    }
    int index = e.index;
    if (calledAsMethod(L) && --index == 0) {
        lua_pushfstring(L, "calling '%s' on bad self (%s)", op.name.c_str(), e.what());
        return;
    }
    lua_pushfstring(L, "bad argument #%d to '%s' (%s)", index, op.name.c_str(), e.what());
}

}  // namespace

bool binding::pushCaughtError(lua_State* L, const Operation& op, Access access) {
    try {
        throw;
    } catch (const ArgError& e) {
        pushArgumentError(L, op, access, e);
    } catch (const ScriptError& e) {
        // A script error from a call back into the scripts carries the position of its own raise.
        lua_pushlstring(L, e.message().data(), e.message().size());
        return true;
    } catch (const std::exception& e) {
        lua_pushstring(L, e.what());
    } catch (...) {
        lua_pushfstring(L, "%s: an unknown exception", op.name.c_str());
    }
    return false;
}

int binding::raiseCaught(lua_State* L, bool located) {
    if (!located) {
        // The caller's file and line, as luaL_error gives them.
        luaL_where(L, 1);
        lua_insert(L, -2);
        lua_concat(L, 2);
    }
    return lua_error(L);
}

int binding::invoke(lua_State* L, const Operation& op, Access access) {
    int results = -1;
    bool located = false;  // the message already says where the error happened
    try {
        results = op.call(L);
    } catch (...) {
        located = pushCaughtError(L, op, access);
    }
    if (results >= 0) return results;
    return raiseCaught(L, located);
}

void binding::refuseNonFinite(lua_State* L, const Operation& op, int index, int param) {
    std::string name = param >= 0 && static_cast<std::size_t>(param) < op.paramNames.size() ? op.paramNames[param] : "";
    std::string shown;
    if (lua_type(L, index) == LUA_TNUMBER) {
        char text[32];
        std::snprintf(text, sizeof text, "%.14g", static_cast<double>(lua_tonumber(L, index)));
        shown = text;
    } else if (luaL_callmeta(L, index, "__tostring")) {
        if (const char* text = lua_tostring(L, -1)) shown = text;
        lua_pop(L, 1);
    }
    if (shown.empty()) shown = "a " + typeNameAt(L, index) + " holding a NaN or an infinity";
    throw ArgError(index, (name.empty() ? "" : name + ": ") + "finite numbers expected, got " + shown);
}

void binding::pushOperation(lua_State* L, const Operation& op) {
    lua_pushlightuserdata(L, const_cast<Operation*>(&op));
    if (op.constructs && op.entry) {
        pushInlineMetatable(L, op.constructs);
        lua_pushcclosure(L, op.entry, 2);
        return;
    }
    lua_pushcclosure(L, op.entry ? op.entry : op.run ? binding::runFromUpvalue : operationThunk, 1);
}

void binding::pushMember(lua_State* L, const Member& member) {
    if (member.overloads.size() == 1) {
        pushOperation(L, *member.overloads.front());
        return;
    }
    lua_pushlightuserdata(L, const_cast<Member*>(&member));
    lua_pushcclosure(L, overloadThunk, 1);
}

}  // namespace tw
