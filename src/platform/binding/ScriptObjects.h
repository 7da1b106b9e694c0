#pragma once
// The script binding's half of type information: bound operations (Lua C calls with their argument
// counts and API-reference types), how objects live inside Lua userdata (ObjectBox, InlineOps) and the
// binding's primitives for pushing and checking host objects. The language-free half (names, bases,
// enum members, authored fields, factories, the registry) is the engine's TypeInfo.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/engine/EngineObject.h"
#include "platform/engine/TypeInfo.h"
#include "platform/binding/LuaApi.h"

namespace tw {

// A bad argument from a script; the calling operation's name is added when it is reported.
struct ArgError : std::runtime_error {
    ArgError(int index, const std::string& problem) : std::runtime_error(problem), index(index) {}
    int index;
};

// The script type of a parameter or result as the API reference writes it ("number", "Slider",
// "string[]"), looked up when the reference is made so that every class name is known by then.
using TypeNamer = std::string (*)();

// A host object as the binding pushes it by pointer: its address as its dynamic type, that type
// (null when it is not registered) and, for engine objects, its liveness cell.
struct HostObject {
    void* ptr = nullptr;
    const struct TypeInfo* type = nullptr;
    const std::shared_ptr<LivenessCell>* life = nullptr;
};

namespace binding {
// How an operation was reached: a call, or a property read or assignment (worded in its errors).
enum class Access { Call, Get, Set };
}  // namespace binding

// The data members __index and __newindex read and write in place (ClassBinder::field).
enum class FieldKind : unsigned char { None, Int, Double, Float, Bool };

// One bound callable. Its Lua arguments are at stack positions 1..top (self first for instance
// operations); it pushes its results and returns their count.
class Operation {
public:
    virtual ~Operation();
    virtual int call(lua_State* L) const = 0;
    // A property accessor as __index (first = 2, nothing to read) and __newindex (first = 3, the
    // value) run it, with no dispatch in between: the receiver at stack index 1 is checked here, and
    // errors are raised as Lua errors worded for `access`. Set by operations whose first parameter is
    // the receiver; the others are run through the general path.
    int (*onIndex)(lua_State* L, const Operation& op, int first, binding::Access access) = nullptr;
    // A C function running this operation with no dispatch in between (its upvalue 1 is the
    // operation); bound closures use it when set.
    lua_CFunction entry = nullptr;
    // The operation's whole call, given the operation: set by operations that can be entered with no
    // upvalue read (binding::takePooledEntry); their closures run it from `entry` when the pool has
    // one for them, else from upvalue 1.
    int (*run)(lua_State* L, const Operation& op) = nullptr;
    // The accessors of a data member of one of the FieldKinds, declared on the receiver's own class:
    // the member's kind and offset in the object, which __index and __newindex read and write
    // themselves when the receiver is an object of exactly that class.
    FieldKind fieldKind = FieldKind::None;
    std::uint32_t fieldOffset = 0;
    // Static getters of a host object by pointer, so that a class table can give the userdata it
    // gave last time without looking the object up: `peek` calls the getter and gives its result
    // as is, not pushed; `describe` gives that result as pushHostPointer pushes it. peekRepeats: the
    // same result twice is the same object while the userdata made for it stays live (an engine
    // object, which a destroyed one's userdata says, or a class without virtual functions, which a
    // pointer holds as one type only).
    void* (*peek)(const Operation& op) = nullptr;
    HostObject (*describe)(void* result) = nullptr;
    bool peekRepeats = false;
    const struct TypeInfo* receiver = nullptr;  // instance operations: the receiver's declared type
    // Constructors: the type made. Their closures hold the instance metatable as upvalue 2.
    const struct TypeInfo* constructs = nullptr;
    std::string name;  // "Class.Member", for error messages
    int minArgs = 0;
    int maxArgs = 0;
    // For the API reference: the parameter types (the receiver first, for instance operations),
    // the result type (none for void), optional parameter names and a line of description.
    std::vector<TypeNamer> params;
    TypeNamer result = nullptr;
    bool variadic = false;  // takes any number of values after the listed parameters
    // Refuses NaN and infinities in its number and value-type parameters (FiniteArguments.h).
    bool finiteArguments = false;
    virtual void requireFiniteArguments() { finiteArguments = true; }
    std::vector<std::string> paramNames;
    std::string description;
};

struct ObjectBox;
// How the binding handles an object stored inside its userdata, right after the box: destroying it
// when the userdata is collected, and moving it to the heap when the host asks to share it.
struct InlineOps {
    void (*destroy)(void* object);
    void (*moveOut)(ObjectBox& box);
    // Nothing to run when such an object is collected: its userdata get a metatable without __gc
    // (binding::pushInlineMetatable) until the object moves to the heap.
    bool trivial;
};

// The payload of every host-object userdata: a word holding a mark and the kind of box, and the
// number of the object's type (TypeInfo::id). Objects made by scripts (Class.New, values returned by
// value) live in the same userdata right after it, so that each costs one allocation of one pointer
// more than the object; host objects pushed by pointer or shared have a HeldBox, which adds the
// object's address, the garbage collector's share and the liveness cell.
struct ObjectBox {
    static constexpr std::uint32_t Magic = 0x74774f60;  // the tag's mark; its low four bits are flags
    enum Flag : std::uint32_t {
        Inline = 1,    // the object lives right after the box (its type's inlineOps destroy it)
        MovedOut = 2,  // an inline object moved to the heap: a std::shared_ptr<void>* follows the box
        Held = 4,      // the box is a HeldBox
        Weak = 8,      // a HeldBox with a liveness cell
    };
    std::uint32_t tag = Magic;  // Magic | flags; none left once the object is freed
    std::uint32_t typeId = 0;   // the object's dynamic type
    bool marked() const { return (tag & ~0xfu) == Magic; }
    std::uint32_t flags() const { return tag & 0xfu; }
    void setFlags(std::uint32_t flags) { tag = Magic | flags; }
    const TypeInfo* type() const { return TypeRegistry::byId(typeId); }
    bool is(const TypeInfo* t) const { return typeId == t->id; }
    // The object, as a pointer to its type; nullptr once freed.
    inline void* ptr() const;
    inline bool destroyed() const;
    // The garbage collector's share of the object, or nullptr when the host owns it.
    inline const std::shared_ptr<void>* sharedOwner() const;
    inline const LivenessCell* liveness() const;
};
struct HeldBox : ObjectBox {
    void* object = nullptr;              // the object, as a pointer to its type
    std::shared_ptr<void> owner;         // set when the Lua garbage collector shares ownership
    std::shared_ptr<LivenessCell> life;  // set for scene objects and components: held weakly
};
static_assert(sizeof(ObjectBox) == sizeof(void*));
void* ObjectBox::ptr() const {
    const std::uint32_t f = flags();
    if (f & Inline) return const_cast<ObjectBox*>(this + 1);
    if (f & Held) return static_cast<const HeldBox*>(this)->object;
    if (f & MovedOut) return (*reinterpret_cast<std::shared_ptr<void>* const*>(this + 1))->get();
    return nullptr;
}
// A freed object (its __gc called by hand) counts as destroyed.
bool ObjectBox::destroyed() const {
    const std::uint32_t f = flags();
    return f == 0 || ((f & Weak) && !static_cast<const HeldBox*>(this)->life->alive);
}
const std::shared_ptr<void>* ObjectBox::sharedOwner() const {
    if (flags() & Held) {
        const auto& owner = static_cast<const HeldBox*>(this)->owner;
        return owner ? &owner : nullptr;
    }
    if (flags() & MovedOut) return *reinterpret_cast<std::shared_ptr<void>* const*>(this + 1);
    return nullptr;
}
const LivenessCell* ObjectBox::liveness() const { return (flags() & Weak) ? static_cast<const HeldBox*>(this)->life.get() : nullptr; }

namespace binding {
// Pushes the userdata of a host object; the same live object pushed twice gives the same userdata.
void pushObject(lua_State* L, const TypeInfo* type, void* ptr, std::shared_ptr<void> owner,
                std::shared_ptr<LivenessCell> life);
ObjectBox* toBox(lua_State* L, int index);
// Pushes the instance metatable of `type`, made on first use in this state.
void pushMetatable(lua_State* L, const TypeInfo* type);
// The metatable of objects of `type` made by scripts inside their userdata: the instance metatable,
// or where their destruction does nothing (InlineOps::trivial) a copy of it without __gc.
void pushInlineMetatable(lua_State* L, const TypeInfo* type);
// The object at `index` as a pointer to `expected`; nullptr for nil when allowed. Throws ArgError.
void* checkObject(lua_State* L, int index, const TypeInfo* expected, bool allowNil);
std::string typeNameAt(lua_State* L, int index);
// Invokes an operation the way a bound closure does: errors become Lua errors that begin with the
// calling script's file and line.
int invoke(lua_State* L, const Operation& op, Access access = Access::Call);
// For entry points: called inside a catch block, pushes the message of the exception being handled
// as invoke words it, and says whether it already names where the error happened; raiseCaught then
// raises it, outside the catch block, as a Lua error.
bool pushCaughtError(lua_State* L, const Operation& op, Access access);
int raiseCaught(lua_State* L, bool located);
void pushOperation(lua_State* L, const Operation& op);
// The pool of C functions that each run one operation (Operation::run) without reading upvalues:
// takePooledEntry gives `op` one of its own for the rest of the process, or nullptr when `op` has no
// `run` or every entry is taken. Thread-safe. runFromUpvalue runs upvalue 1's operation the same way.
inline constexpr std::size_t PooledEntryCount = 512;
lua_CFunction takePooledEntry(const Operation& op);
int runFromUpvalue(lua_State* L);
// A Lua state's pooled entries: C functions that each run one of the state's member indexes (its
// instances' __index and __newindex) without reading an upvalue. The state's owner keeps this
// record and gives the entries back when it has closed the state, so no script can end an entry
// while a closure still runs it. Taking and giving back are thread-safe; an entry's slot is read only
// by its own state.
inline constexpr std::size_t StateEntryCount = 1024;
class StateEntries {
public:
    StateEntries() = default;
    StateEntries(const StateEntries&) = delete;
    StateEntries& operator=(const StateEntries&) = delete;
    ~StateEntries();  // runs after lua_close: gives every entry back

    // Makes this the record of `L`, which it must outlive.
    void install(lua_State* L);
    // The record of `L`, or nullptr for a state without one (its indexes read their upvalues).
    static StateEntries* of(lua_State* L);
    // An entry that runs `run(L, data)`, or nullptr when every entry is taken.
    lua_CFunction take(int (*run)(lua_State* L, void* data), void* data);

private:
    std::vector<std::size_t> taken_;
};
void pushMember(lua_State* L, const Member& member);
// Creates or fills the global class table (or enum table) of `type`.
void exportType(lua_State* L, const TypeInfo& type);
// The type whose class table is at `index`, or nullptr for any other value.
const TypeInfo* classOf(lua_State* L, int index);
// Installs the global `reflection` table.
void installReflection(lua_State* L);
}  // namespace binding

}  // namespace tw
