#pragma once
// The bound operations behind ClassBinder's declarations, with their code shared per call signature.
// BoundCall<Method, R, A...> converts the arguments A... from the stack, calls the member and pushes
// the R it returns. An instance operation's receiver is not part of its signature: the binding checks
// it against the operation's declared receiver type and hands it on as a void*, so that the getters
// of one value type, say, run the same code in every class. What differs between members is a thunk
// of a line or two (a member function pointer applied to the receiver, a function pointer called
// with it) and the bytes of the pointer it calls; a static function is called straight through its
// pointer. A lambda without captures is bound as its function pointer; a callable with state is kept
// on the heap behind its own thunk.
// ConstructorCall<T, A...> builds a T inside a new userdata from the same argument conversions.
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/binding/FiniteArguments.h"
#include "platform/binding/ScriptObjects.h"
#include "platform/binding/ScriptTypeName.h"
#include "platform/binding/Stack.h"

namespace tw {

namespace binding {
// The receiver at `index` as a pointer to `type`, for a userdata that is not a live object of exactly
// that type: a base's operation on a derived object, or a bad receiver (an ArgError naming it).
[[gnu::noinline]] void* checkReceiver(lua_State* L, int index, const TypeInfo* type);
// The receiver at `index` as a pointer to `type`; a live object of exactly that type is read here.
inline void* receiverAt(lua_State* L, int index, const TypeInfo* type) {
    auto* box = static_cast<ObjectBox*>(lua_touserdata(L, index));
    if (box && lua_objlen(L, index) >= sizeof(ObjectBox) && box->is(type)) [[likely]] {
        if (box->tag == (ObjectBox::Magic | ObjectBox::Inline)) [[likely]]
            return box + 1;
        if (box->marked() && !box->destroyed()) return box->ptr();
    }
    return checkReceiver(L, index, type);
}
}  // namespace binding

// The first parameter of an instance operation: a non-const reference to a class.
template <class P>
inline constexpr bool isReceiver = std::is_lvalue_reference_v<P> && std::is_class_v<std::remove_reference_t<P>> &&
                                   !std::is_const_v<std::remove_reference_t<P>>;

// The parameters A... of an operation: their conversion from the stack, the values of missing
// trailing ones (defaults(...)) and the refusal of non-finite numbers.
template <class... A>
class Arguments {
public:
    using Values = std::tuple<typename Stack<A>::Value...>;

    // Sets the defaults of the last parameters; returns how many parameters remain required.
    template <class... D>
    int setDefaults(const std::tuple<D...>& values) {
        constexpr std::size_t n = sizeof...(A), k = sizeof...(D);
        static_assert(k <= n, "more defaults than parameters");
        assign<n - k>(values, std::make_index_sequence<k>{});
        return static_cast<int>(n - k);
    }

    // Parameter I from stack index first + I (argc is the stack top); `op` words the errors.
    template <std::size_t I>
    auto fetch(const Operation& op, lua_State* L, int first, int argc) const {
        using P = std::tuple_element_t<I, std::tuple<A...>>;
        const int index = first + static_cast<int>(I);
        if (index > argc) [[unlikely]] {
            if constexpr (std::is_same_v<typename Stack<P>::Value, std::decay_t<P>>) {
                if (const auto& d = std::get<I>(defaults_)) return typename Stack<P>::Value(*d);
            }
            throw ArgError(index, "value expected, got no value");
        }
        auto v = Stack<P>::get(L, index);
        if constexpr (finiteChecked<decltype(v)>())
            if (op.finiteArguments && !isFiniteArgument(v)) [[unlikely]]
                binding::refuseNonFinite(L, op, index, static_cast<int>(I));
        return v;
    }

private:
    template <std::size_t Offset, class Tuple, std::size_t... I>
    void assign(const Tuple& values, std::index_sequence<I...>) {
        ((std::get<Offset + I>(defaults_) = std::decay_t<std::tuple_element_t<Offset + I, std::tuple<A...>>>(std::get<I>(values))),
         ...);
    }
    std::tuple<std::optional<std::decay_t<A>>...> defaults_;
};

// Whether the conversion of a parameter refuses a missing value by itself, with the words a missing
// argument gets (a number, a boolean, an enum, a string): an operation of only such parameters and no
// defaults need not read the stack top.
template <class P>
inline constexpr bool refusesNone = std::is_arithmetic_v<std::decay_t<P>> || std::is_enum_v<std::decay_t<P>> ||
                                    std::is_same_v<std::decay_t<P>, std::string>;

// The stack top, where operation `op` of parameters A... needs it to see missing arguments.
template <class... A>
inline int argumentCount(const Operation& op, lua_State* L) {
    if constexpr ((refusesNone<A> && ...))
        if (op.minArgs == op.maxArgs) return std::numeric_limits<int>::max();
    return lua_gettop(L);
}

template <class R>
using PushedResult = std::conditional_t<isReceiver<R>, R, std::decay_t<R>>;

// One bound callable of parameters A... and result R; Method: an instance operation, whose receiver
// (at stack index 1 when called, checked against `receiver`) comes before A.
template <bool Method, class R, class... A>
class BoundCall final : public Operation {
public:
    using Thunk = R (*)(const BoundCall& op, void* self, A... args);
    using Function = R (*)(A...);

    // A static operation: a function called straight through its pointer, or one with a thunk.
    BoundCall(std::string opName, Function f) : BoundCall(std::move(opName), nullptr, nullptr) {
        function = f;
        if constexpr (!Method) run = &BoundCall::runWhole<true, true>;
    }
    explicit BoundCall(std::string opName) : BoundCall(std::move(opName), nullptr, nullptr) {
        if constexpr (!Method) run = &BoundCall::runWhole<true, false>;
    }
    // An instance operation on objects of `self`, named `selfName` in the API reference.
    BoundCall(std::string opName, TypeNamer selfName, const TypeInfo* self) {
        name = std::move(opName);
        receiver = self;
        minArgs = maxArgs = static_cast<int>(sizeof...(A)) + (Method ? 1 : 0);
        if constexpr (Method) {
            params = {selfName, scriptTypeNamer<A>()...};
            onIndex = &BoundCall::enterIndex;
        } else {
            params = {scriptTypeNamer<A>()...};
        }
        if constexpr (!std::is_void_v<R>) result = scriptTypeNamer<R>();
        // A static operation is entered through a pooled C function of its own where one is left
        // (its `run`, set by the constructors above).
        if constexpr (Method) entry = &BoundCall::enter;
        if constexpr (!Method && sizeof...(A) == 0 && std::is_pointer_v<R> && std::is_class_v<std::remove_pointer_t<R>>) {
            using Object = std::remove_pointer_t<R>;
            peek = [](const Operation& op) {
                return const_cast<void*>(static_cast<const void*>(static_cast<const BoundCall&>(op).invoke(nullptr)));
            };
            describe = [](void* result) { return hostObjectOf(static_cast<R>(result)); };
            peekRepeats = !std::is_polymorphic_v<Object> || std::is_base_of_v<EngineObject, Object>;
        }
    }

    template <class... D>
    void setDefaults(const std::tuple<D...>& values) {
        minArgs = arguments_.setDefaults(values) + (Method ? 1 : 0);
        if constexpr (!Method) run = function ? &BoundCall::runWhole<false, true> : &BoundCall::runWhole<false, false>;
    }

    int call(lua_State* L) const override {
        if constexpr (Method)
            return runOn<false, false>(L, binding::receiverAt(L, 1, receiver), 2, std::index_sequence_for<A...>{});
        else
            return runOn<false, false>(L, nullptr, 1, std::index_sequence_for<A...>{});
    }

    // Keeps the pointer the thunk calls (a function or member pointer) and reads it back.
    template <class P>
    void keep(P p) {
        static_assert(sizeof(P) <= sizeof target_ && std::is_trivially_copyable_v<P>);
        std::memcpy(target_, &p, sizeof p);
    }
    template <class P>
    P kept() const {
        P p;
        std::memcpy(&p, target_, sizeof p);
        return p;
    }

    Thunk thunk = nullptr;        // the member's own code; unset for a static function called directly
    Function function = nullptr;  // that static function
    std::shared_ptr<const void> state;  // a callable with state, called by its thunk

private:
    // The bound closure's C function: the operation is upvalue 1.
    static int enter(lua_State* L) {
        return runWhole<false, false>(L, *static_cast<const BoundCall*>(lua_touserdata(L, lua_upvalueindex(1))));
    }
    // The whole call, errors raised as Lua errors (Operation::run). Fixed: the operation has no
    // defaults, so that parameters which refuse a missing value need no stack top; Direct: a static
    // operation whose `function` is set.
    template <bool Fixed, bool Direct>
    static int runWhole(lua_State* L, const Operation& base) {
        const auto& op = static_cast<const BoundCall&>(base);
        int results = -1;
        bool located = false;
        try {
            if constexpr (Method)
                results = op.template runOn<false, false>(L, binding::receiverAt(L, 1, op.receiver), 2,
                                                          std::index_sequence_for<A...>{});
            else
                results = op.template runOn<Fixed, Direct>(L, nullptr, 1, std::index_sequence_for<A...>{});
        } catch (...) {
            located = binding::pushCaughtError(L, op, binding::Access::Call);
        }
        if (results >= 0) [[likely]] return results;
        return binding::raiseCaught(L, located);
    }

    // A property accessor's entry from __index and __newindex (Operation::onIndex).
    static int enterIndex(lua_State* L, const Operation& base, int first, binding::Access access) {
        const auto& op = static_cast<const BoundCall&>(base);
        int results = -1;
        bool located = false;
        try {
            results = op.template runOn<false, false>(L, binding::receiverAt(L, 1, op.receiver), first,
                                                      std::index_sequence_for<A...>{});
        } catch (...) {
            located = binding::pushCaughtError(L, op, access);
        }
        if (results >= 0) [[likely]] return results;
        return binding::raiseCaught(L, located);
    }

    template <bool Fixed, bool Direct, std::size_t... I>
    int runOn(lua_State* L, [[maybe_unused]] void* self, [[maybe_unused]] int first, std::index_sequence<I...>) const {
        [[maybe_unused]] int argc = 0;
        if constexpr (sizeof...(A) > 0) {
            if constexpr (Fixed && (refusesNone<A> && ...))
                argc = std::numeric_limits<int>::max();
            else
                argc = argumentCount<A...>(*this, L);
        }
        [[maybe_unused]] typename Arguments<A...>::Values args{arguments_.template fetch<I>(*this, L, first, argc)...};
        if constexpr (std::is_void_v<R>) {
            invoke<Direct>(self, Stack<A>::pass(std::get<I>(args))...);
            return 0;
        } else {
            return Stack<PushedResult<R>>::push(L, invoke<Direct>(self, Stack<A>::pass(std::get<I>(args))...));
        }
    }
    template <bool Direct = false, class... P>
    R invoke(void* self, P&&... args) const {
        if constexpr (!Method) {
            if constexpr (Direct)
                return function(std::forward<P>(args)...);
            else if (function)
                return function(std::forward<P>(args)...);
        }
        return thunk(*this, self, std::forward<P>(args)...);
    }

    Arguments<A...> arguments_;
    alignas(void*) unsigned char target_[2 * sizeof(void*)] = {};
};

// The result of a constructor: the operation builds a T from its arguments in a new userdata.
template <class T, class... A>
class ConstructorCall final : public Operation {
public:
    explicit ConstructorCall(std::string opName) {
        name = std::move(opName);
        minArgs = maxArgs = static_cast<int>(sizeof...(A));
        params = {scriptTypeNamer<A>()...};
        result = scriptTypeNamer<T>();
        constructs = &TypeRegistry::of<T>();
        entry = &ConstructorCall::enter;
    }
    template <class... D>
    void setDefaults(const std::tuple<D...>& values) {
        minArgs = arguments_.setDefaults(values);
    }
    int call(lua_State* L) const override { return build(L, 0, std::index_sequence_for<A...>{}); }

private:
    // Its own closure holds the instance metatable as upvalue 2 (see binding::pushOperation).
    // Without parameters the operation itself is needed only to word an error.
    static int enter(lua_State* L) {
        int results = -1;
        bool located = false;
        try {
            if constexpr (sizeof...(A) == 0 && storedInline<T>) {
                // The class is registered: its class table holds this constructor.
                pushInlineObject<T>(L, TypeRegistry::of<T>(), lua_upvalueindex(2));
                results = 1;
            } else if constexpr (sizeof...(A) == 0) {
                pushNewObject<T>(L, lua_upvalueindex(2));
                results = 1;
            } else {
                const auto& op = *static_cast<const ConstructorCall*>(lua_touserdata(L, lua_upvalueindex(1)));
                results = op.build(L, lua_upvalueindex(2), std::index_sequence_for<A...>{});
            }
        } catch (...) {
            located = binding::pushCaughtError(
                L, *static_cast<const ConstructorCall*>(lua_touserdata(L, lua_upvalueindex(1))), binding::Access::Call);
        }
        if (results >= 0) [[likely]] return results;
        return binding::raiseCaught(L, located);
    }
    template <std::size_t... I>
    int build(lua_State* L, int metatable, std::index_sequence<I...>) const {
        [[maybe_unused]] const int argc = sizeof...(A) > 0 ? argumentCount<A...>(*this, L) : 0;
        [[maybe_unused]] typename Arguments<A...>::Values args{arguments_.template fetch<I>(*this, L, 1, argc)...};
        pushNewObject<T>(L, metatable, Stack<A>::pass(std::get<I>(args))...);
        return 1;
    }

    Arguments<A...> arguments_;
};

namespace detail {

// The thunks: how each kind of target is called with the checked receiver.
// `self` points to a Self, the class the receiver was checked against; the target takes an S, Self
// itself or a base of it.
template <class Self, class S, class R, class... A>
R callPointer(const BoundCall<true, R, A...>& op, void* self, A... args) {
    return op.template kept<R (*)(S&, A...)>()(*static_cast<S*>(static_cast<Self*>(self)), std::forward<A>(args)...);
}
template <class T, class F, class R, class... A>
R callMember(const BoundCall<true, R, A...>& op, void* self, A... args) {
    return (static_cast<T*>(self)->*op.template kept<F>())(std::forward<A>(args)...);
}
template <class F, class Self, class S, class R, class... A>
R callWithState(const BoundCall<!std::is_void_v<S>, R, A...>& op, [[maybe_unused]] void* self, A... args) {
    const F& f = *static_cast<const F*>(op.state.get());
    if constexpr (std::is_void_v<S>)
        return f(std::forward<A>(args)...);
    else
        return f(*static_cast<S*>(static_cast<Self*>(self)), std::forward<A>(args)...);
}

// The class an instance operation of class T whose target takes an S checks its receiver against:
// T where S is T or a base of it (a base need not be registered), else S.
template <class T, class S>
using ReceiverClass = std::conditional_t<std::is_base_of_v<S, T>, T, S>;
template <class T, class V, class C>
V getField(const BoundCall<true, V>& op, void* self) {
    return static_cast<T*>(self)->*op.template kept<V C::*>();
}
template <class T, class V, class C>
void setField(const BoundCall<true, void, V>& op, void* self, V v) {
    static_cast<T*>(self)->*op.template kept<V C::*>() = std::move(v);
}

// A function pointer (or a lambda without captures, as one).
template <class T, class R, class S, class... A>
auto pointerMethod(std::string name, R (*f)(S&, A...)) {
    using Self = ReceiverClass<T, S>;
    auto op = std::make_unique<BoundCall<true, R, A...>>(std::move(name), scriptTypeNamer<S&>(), &TypeRegistry::of<Self>());
    op->keep(f);
    op->thunk = &callPointer<Self, S, R, A...>;
    return op;
}
template <class T, class R, class... A>
auto pointerOperation(std::string name, R (*f)(A...)) {
    using First = std::tuple_element_t<0, std::tuple<A..., void>>;
    if constexpr (sizeof...(A) > 0 && isReceiver<First>) {
        return pointerMethod<T>(std::move(name), f);
    } else {
        return std::make_unique<BoundCall<false, R, A...>>(std::move(name), f);
    }
}

// A callable with state (a lambda with captures, a std::function).
template <class T, class F, class R, class S, class... A>
auto stateMethod(std::string name, F f, R (*)(S&, A...)) {
    using Self = ReceiverClass<T, S>;
    auto op = std::make_unique<BoundCall<true, R, A...>>(std::move(name), scriptTypeNamer<S&>(), &TypeRegistry::of<Self>());
    op->state = std::make_shared<const F>(std::move(f));
    op->thunk = &callWithState<F, Self, S, R, A...>;
    return op;
}
template <class T, class F, class R, class... A>
auto stateOperation(std::string name, F f) {
    using First = std::tuple_element_t<0, std::tuple<A..., void>>;
    if constexpr (sizeof...(A) > 0 && isReceiver<First>) {
        return stateMethod<T>(std::move(name), std::move(f), static_cast<R (*)(A...)>(nullptr));
    } else {
        auto op = std::make_unique<BoundCall<false, R, A...>>(std::move(name));
        op->state = std::make_shared<const F>(std::move(f));
        op->thunk = &callWithState<F, void, void, R, A...>;
        return op;
    }
}

template <class Call>
struct CallOperator;
template <class L, class R, class... A>
struct CallOperator<R (L::*)(A...) const> {
    template <class T, class F>
    static auto make(std::string name, F f) {
        if constexpr (std::is_convertible_v<F, R (*)(A...)>)
            return pointerOperation<T>(std::move(name), static_cast<R (*)(A...)>(f));
        else
            return stateOperation<T, F, R, A...>(std::move(name), std::move(f));
    }
};

// A member function of T or of a base, called on the receiver as a T.
template <class T, class F>
struct MemberPointer;
template <class T, class C, class R, class... A>
struct MemberPointer<T, R (C::*)(A...)> {
    template <class F>
    static auto make(std::string name, F f) {
        auto op = std::make_unique<BoundCall<true, R, A...>>(std::move(name), scriptTypeNamer<T&>(), &TypeRegistry::of<T>());
        op->keep(f);
        op->thunk = &callMember<T, F, R, A...>;
        return op;
    }
};
template <class T, class C, class R, class... A>
struct MemberPointer<T, R (C::*)(A...) const> : MemberPointer<T, R (C::*)(A...)> {};

// The operation of a member function, function pointer or function object bound on class T.
template <class T, class F>
auto operationFor(std::string name, F f) {
    if constexpr (std::is_member_function_pointer_v<F>)
        return MemberPointer<T, F>::make(std::move(name), f);
    else if constexpr (std::is_pointer_v<F>)
        return pointerOperation<T>(std::move(name), f);
    else
        return CallOperator<decltype(&F::operator())>::template make<T>(std::move(name), std::move(f));
}

}  // namespace detail

}  // namespace tw
