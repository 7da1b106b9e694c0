#pragma once
// ClassBinder<T>: the one declaration of a host class, used in one declarative block per class:
//   void bind(ClassBinder<Slider>& c) {
//       c.base<Selectable>()
//        .component()                                     // scene files may name it
//        .property("value", &Slider::value, &Slider::setValue, authoredVia(&Slider::setValueQuietly))
//        .method("SetValueWithoutNotify", &Slider::setValueQuietly, doc("Sets the value, notifying nobody.", {"value"}))
//        .describe("A draggable value between minValue and maxValue.");
//   }
// Instance operations are called with ":" and static ones with "."; properties and fields read and
// write like fields. Registering a name again with other argument counts adds an overload, chosen by
// the number of arguments; the same name with the same counts is refused (RegistrationError).
// Trailing options of a member: defaults(...) gives values for missing trailing arguments, doc(...)
// a line of description and parameter names, and `authored` (or authoredVia(quietSetter)) lets
// scene files set the property under its name, through its setter (or the quiet one).
// meta("__add", fn) and the like give the instances operators.
// Names: the registration strings are the names scripts call, letter for letter, including the
// misspellings shipped games depend on ("SendConect", "DowloadGlobalCfg", "recieve"); the C++
// members they bind are spelled correctly (SendConnect, DownloadGlobalCfg), so those spellings
// appear nowhere but in the strings.
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/engine/SceneComponent.h"
#include "platform/engine/SceneObject.h"
#include "platform/engine/StoredValue.h"
#include "platform/binding/FiniteArguments.h"
#include "platform/binding/ScriptFunction.h"
#include "platform/binding/ScriptTypeName.h"
#include "platform/binding/ScriptObjects.h"

namespace tw {

template <class... D>
struct Defaults {
    std::tuple<D...> values;
};
template <class... D>
Defaults<std::decay_t<D>...> defaults(D&&... values) {
    return {{std::forward<D>(values)...}};
}

// A member's line of description and, optionally, its parameter names, for the API reference.
struct MemberDoc {
    std::string text;
    std::vector<std::string> params;
};
inline MemberDoc doc(std::string text, std::vector<std::string> params = {}) { return {std::move(text), std::move(params)}; }

// Scene files may author the property: loading sets it through its setter.
struct Authored {};
inline constexpr Authored authored{};
// Scene files may author the property: loading sets it through `quiet`, a setter that notifies no
// listeners (a Toggle's isOn, for one, must not fire onValueChanged while a scene loads).
template <class Q>
struct AuthoredVia {
    Q quiet;
};
template <class Q>
AuthoredVia<Q> authoredVia(Q quiet) {
    return {quiet};
}

template <class O>
struct IsMemberOption : std::false_type {};
template <class... D>
struct IsMemberOption<Defaults<D...>> : std::true_type {};
template <>
struct IsMemberOption<MemberDoc> : std::true_type {};
template <>
struct IsMemberOption<Authored> : std::true_type {};
template <class Q>
struct IsMemberOption<AuthoredVia<Q>> : std::true_type {};
template <class O>
inline constexpr bool isMemberOption = IsMemberOption<std::decay_t<O>>::value;
template <class O>
struct IsAuthoredVia : std::false_type {};
template <class Q>
struct IsAuthoredVia<AuthoredVia<Q>> : std::true_type {};
template <class O>
inline constexpr bool authoredOption = std::is_same_v<O, Authored> || IsAuthoredVia<O>::value;

// The result of a constructor: the operation builds a T from its arguments in a new userdata.
template <class T>
struct NewObject {
    using type = T;
};
template <class R>
struct IsNewObject : std::false_type {};
template <class T>
struct IsNewObject<NewObject<T>> : std::true_type {};

template <class... X>
struct FirstOf {
    using type = void;
};
template <class F, class... X>
struct FirstOf<F, X...> {
    using type = F;
};

// A bound callable of signature R(A...); Fn is the callable's own type, so calls inline.
template <class Fn, class R, class... A>
class FunctionOperation final : public Operation {
public:
    FunctionOperation(std::string opName, Fn fn) : fn_(std::move(fn)) {
        name = std::move(opName);
        minArgs = maxArgs = static_cast<int>(sizeof...(A));
        params = {scriptTypeNamer<A>()...};
        if constexpr (IsNewObject<R>::value) {
            result = scriptTypeNamer<typename R::type>();
            constructs = &TypeRegistry::of<typename R::type>();
        }
        else if constexpr (!std::is_void_v<R>)
            result = scriptTypeNamer<R>();
        entry = &FunctionOperation::direct<false>;
        if constexpr (receiverFirst && !IsNewObject<R>::value)
            onReceiver = [](const Operation& op, lua_State* L, void* self, int first) {
                return static_cast<const FunctionOperation&>(op).runOn(L, self, first,
                                                                       std::make_index_sequence<sizeof...(A) - 1>{});
            };
    }
    template <class... D>
    void setDefaults(std::tuple<D...> values) {
        constexpr std::size_t n = sizeof...(A), k = sizeof...(D);
        static_assert(k <= n, "more defaults than parameters");
        assignDefaults<n - k>(values, std::make_index_sequence<k>{});
        minArgs = static_cast<int>(n - k);
    }

    int call(lua_State* L) const override { return run(L, lua_gettop(L), std::index_sequence_for<A...>{}); }

    void requireFiniteArguments() override {
        Operation::requireFiniteArguments();
        if constexpr ((finiteChecked<typename Stack<A>::Value>() || ...)) entry = &FunctionOperation::direct<true>;
    }

    int callOn(lua_State* L, void* self, int first) const override {
        if constexpr (receiverFirst && !IsNewObject<R>::value)
            return runOn(L, self, first, std::make_index_sequence<sizeof...(A) - 1>{});
        else
            return Operation::callOn(L, self, first);
    }

private:
    using First = typename FirstOf<A...>::type;
    // Whether the first parameter is the receiver, so that callOn can take it checked.
    static constexpr bool receiverFirst = sizeof...(A) > 0 && std::is_lvalue_reference_v<First> &&
                                          std::is_class_v<std::remove_reference_t<First>> &&
                                          !std::is_const_v<std::remove_reference_t<First>>;

    // A callable with no state (a captureless lambda, a `fixed` function) is made where it is called:
    // the operation in upvalue 1 is fetched only for missing arguments and for errors.
    static constexpr bool stateless = std::is_empty_v<Fn> && std::is_default_constructible_v<Fn>;

    // The bound closure's C function: the operation from upvalue 1, called without dispatch.
    // Checked: the operation refuses non-finite numbers (the entry of such operations, see
    // requireFiniteArguments), so that other operations do not look for the flag at all.
    template <bool Checked = false>
    static int direct(lua_State* L) {
        if constexpr (stateless) {
            if (sizeof...(A) == 0 || lua_gettop(L) >= static_cast<int>(sizeof...(A))) [[likely]] {
                int results = -1;
                bool located = false;
                try {
                    results = runPresent<Checked>(L, std::index_sequence_for<A...>{});
                } catch (...) {
                    located = binding::pushCaughtError(
                        L, *static_cast<const FunctionOperation*>(lua_touserdata(L, lua_upvalueindex(1))), binding::Access::Call);
                }
                if (results >= 0) [[likely]] return results;
                return binding::raiseCaught(L, located);
            }
        }
        return general(L);
    }
    // direct() with the operation fetched: defaults for missing arguments, and callables with state.
    [[gnu::noinline]] static int general(lua_State* L) {
        const auto& op = *static_cast<const FunctionOperation*>(lua_touserdata(L, lua_upvalueindex(1)));
        int results = -1;
        bool located = false;
        try {
            results = op.run(L, lua_gettop(L), std::index_sequence_for<A...>{});
        } catch (...) {
            located = binding::pushCaughtError(L, op, binding::Access::Call);
        }
        if (results >= 0) [[likely]] return results;
        return binding::raiseCaught(L, located);
    }

    template <std::size_t I>
    using Param = std::tuple_element_t<I, std::tuple<A...>>;

    template <std::size_t... I>
    int runOn(lua_State* L, void* self, int first, std::index_sequence<I...>) const {
        auto& receiver = *static_cast<std::remove_reference_t<First>*>(self);
        [[maybe_unused]] const int argc = lua_gettop(L);
        std::tuple<typename Stack<Param<I + 1>>::Value...> args{fetchAt<I + 1>(L, first + static_cast<int>(I), argc)...};
        if constexpr (std::is_void_v<R>) {
            fn_(receiver, Stack<Param<I + 1>>::pass(std::get<I>(args))...);
            return 0;
        } else {
            return Stack<Pushed>::push(L, fn_(receiver, Stack<Param<I + 1>>::pass(std::get<I>(args))...));
        }
    }
    template <std::size_t I>
    auto fetchAt(lua_State* L, int index, int argc) const {
        using P = Param<I>;
        if (index > argc) throw ArgError(static_cast<int>(I) + 1, "value expected, got no value");
        auto v = Stack<P>::get(L, index);
        checkFinite<I>(*this, L, index, v);
        return v;
    }

    // The parameter's name is counted after the receiver of an instance operation.
    template <std::size_t I, class V>
    static void checkFinite([[maybe_unused]] const Operation& op, [[maybe_unused]] lua_State* L, [[maybe_unused]] int index,
                            [[maybe_unused]] const V& v) {
        if constexpr (finiteChecked<V>())
            if (op.finiteArguments && !isFiniteArgument(v)) [[unlikely]]
                binding::refuseNonFinite(L, op, index, static_cast<int>(I) - (receiverFirst ? 1 : 0));
    }

    template <class P>
    using Slot = std::optional<typename Stack<P>::Value>;

    template <std::size_t Offset, class Tuple, std::size_t... I>
    void assignDefaults(const Tuple& values, std::index_sequence<I...>) {
        (assignDefault<Offset + I>(std::get<I>(values)), ...);
    }
    template <std::size_t Index, class V>
    void assignDefault(const V& v) {
        using P = std::tuple_element_t<Index, std::tuple<A...>>;
        std::get<Index>(defaults_) = std::decay_t<P>(v);
    }

    template <std::size_t I>
    auto fetch(lua_State* L, int argc) const {
        using P = std::tuple_element_t<I, std::tuple<A...>>;
        const int index = static_cast<int>(I) + 1;
        if (index > argc) {
            if constexpr (std::is_same_v<typename Stack<P>::Value, std::decay_t<P>>) {
                if (const auto& d = std::get<I>(defaults_)) return typename Stack<P>::Value(*d);
            }
            throw ArgError(index, "value expected, got no value");
        }
        auto v = Stack<P>::get(L, index);
        checkFinite<I>(*this, L, index, v);
        return v;
    }

    // What a result of type R is pushed as: a non-const reference to a class stays a reference.
    using Pushed = std::conditional_t<std::is_lvalue_reference_v<R> && std::is_class_v<std::remove_reference_t<R>> &&
                                          !std::is_const_v<std::remove_reference_t<R>>,
                                      R, std::decay_t<R>>;

    template <std::size_t... I>
    int run([[maybe_unused]] lua_State* L, [[maybe_unused]] int argc, std::index_sequence<I...>) const {
        std::tuple<typename Stack<A>::Value...> args{fetch<I>(L, argc)...};
        if constexpr (IsNewObject<R>::value) {
            // Reached through its own closure (see exportType), the constructor has the instance
            // metatable as upvalue 2.
            const bool own = lua_touserdata(L, lua_upvalueindex(1)) == this && lua_istable(L, lua_upvalueindex(2));
            pushNewObject<typename R::type>(L, own ? lua_upvalueindex(2) : 0, Stack<A>::pass(std::get<I>(args))...);
            return 1;
        } else if constexpr (std::is_void_v<R>) {
            fn_(Stack<A>::pass(std::get<I>(args))...);
            return 0;
        } else {
            return Stack<Pushed>::push(L, fn_(Stack<A>::pass(std::get<I>(args))...));
        }
    }

    // run() for a stateless callable with every argument present, reached through its own closure
    // (direct): a constructor's upvalue 2 is then the instance metatable (see pushOperation).
    template <bool Checked, std::size_t... I>
    static int runPresent([[maybe_unused]] lua_State* L, std::index_sequence<I...>) {
        std::tuple<typename Stack<A>::Value...> args{present<Checked, I>(L)...};
        if constexpr (IsNewObject<R>::value) {
            pushNewObject<typename R::type>(L, lua_upvalueindex(2), Stack<A>::pass(std::get<I>(args))...);
            return 1;
        } else if constexpr (std::is_void_v<R>) {
            Fn{}(Stack<A>::pass(std::get<I>(args))...);
            return 0;
        } else {
            return Stack<Pushed>::push(L, Fn{}(Stack<A>::pass(std::get<I>(args))...));
        }
    }

    template <bool Checked, std::size_t I>
    static auto present(lua_State* L) {
        auto v = Stack<Param<I>>::get(L, static_cast<int>(I) + 1);
        if constexpr (Checked && finiteChecked<decltype(v)>())
            checkFinite<I>(*static_cast<const FunctionOperation*>(lua_touserdata(L, lua_upvalueindex(1))), L,
                           static_cast<int>(I) + 1, v);
        return v;
    }

    Fn fn_;
    std::tuple<std::optional<std::decay_t<A>>...> defaults_;
};

// A function or member function known at compile time, bound as a callable without state so that
// its calls fetch no pointer: c.staticMethod("Twice", fixed<&Probe::Twice>).
template <auto F>
struct Fixed;
template <class R, class... A, R (*F)(A...)>
struct Fixed<F> {
    R operator()(A... args) const { return F(std::forward<A>(args)...); }
};
template <auto F>
inline constexpr Fixed<F> fixed{};

// An instance operation taking any number of script values after the receiver.
template <class T>
class VariadicOperation final : public Operation {
public:
    using Fn = std::function<void(T&, const ScriptValues&)>;
    VariadicOperation(std::string opName, Fn fn) : fn_(std::move(fn)) {
        name = std::move(opName);
        minArgs = 1;
        maxArgs = 1 << 20;
        params = {scriptTypeNamer<T&>()};
        variadic = true;
    }
    int call(lua_State* L) const override {
        T& self = *Stack<T&>::get(L, 1);
        ScriptValues rest;
        for (int i = 2; i <= lua_gettop(L); ++i) rest.push_back(ScriptValue::fromStack(L, i));
        fn_(self, rest);
        return 0;
    }

private:
    Fn fn_;
};

namespace detail {

template <class R, class... A, class F>
std::shared_ptr<Operation> makeOperation(std::string name, F&& f) {
    using Fn = std::decay_t<F>;
    return std::make_shared<FunctionOperation<Fn, R, A...>>(std::move(name), Fn(std::forward<F>(f)));
}

template <class F>
struct Callable;
template <class R, class... A>
struct Callable<R (*)(A...)> {
    template <class F>
    static auto make(std::string name, F f) {
        return std::make_shared<FunctionOperation<F, R, A...>>(std::move(name), f);
    }
};
template <class C, class R, class... A>
struct Callable<R (C::*)(A...)> {
    template <class T>
    static auto make(std::string name, R (C::*f)(A...)) {
        auto call = [f](T& self, A... args) -> R { return (self.*f)(std::forward<A>(args)...); };
        return std::make_shared<FunctionOperation<decltype(call), R, T&, A...>>(std::move(name), call);
    }
};
template <class C, class R, class... A>
struct Callable<R (C::*)(A...) const> {
    template <class T>
    static auto make(std::string name, R (C::*f)(A...) const) {
        auto call = [f](T& self, A... args) -> R { return (self.*f)(std::forward<A>(args)...); };
        return std::make_shared<FunctionOperation<decltype(call), R, T&, A...>>(std::move(name), call);
    }
};
// Lambdas and other function objects: their call operator's signature.
template <class F>
struct LambdaSignature : LambdaSignature<decltype(&F::operator())> {};
template <class C, class R, class... A>
struct LambdaSignature<R (C::*)(A...) const> {
    template <class F>
    static auto make(std::string name, F f) {
        return std::make_shared<FunctionOperation<F, R, A...>>(std::move(name), std::move(f));
    }
};

// The value parameter of a setter: a member function taking the value, or a function object taking
// the receiver and the value.
template <class S>
struct SetterValue : SetterValue<decltype(&S::operator())> {};
template <class C, class R, class V>
struct SetterValue<R (C::*)(V)> {
    using type = std::decay_t<V>;
};
template <class L, class R, class Self, class V>
struct SetterValue<R (L::*)(Self, V) const> {
    using type = std::decay_t<V>;
};
template <class L, class R, class Self, class V>
struct SetterValue<R (L::*)(Self, V)> {
    using type = std::decay_t<V>;
};

template <class T, class F>
auto operationFor(std::string name, F f) {
    if constexpr (std::is_member_function_pointer_v<F>)
        return Callable<F>::template make<T>(std::move(name), f);
    else if constexpr (std::is_pointer_v<F>)
        return Callable<F>::make(std::move(name), f);
    else
        return LambdaSignature<F>::make(std::move(name), std::move(f));
}

}  // namespace detail

template <class T>
class ClassBinder {
public:
    explicit ClassBinder(TypeInfo& info) : info_(info) {}
    TypeInfo& info() { return info_; }

    template <class B>
    ClassBinder& base() {
        static_assert(std::is_base_of_v<B, T>);
        info_.base = &TypeRegistry::of<B>();
        info_.toBase = [](void* p) -> void* { return static_cast<B*>(static_cast<T*>(p)); };
        return *this;
    }

    // The class's line of description in the API reference.
    ClassBinder& describe(std::string text) {
        info_.description = std::move(text);
        return *this;
    }

    // Scene files and SceneObject:AddComponent may name this component type.
    ClassBinder& component() {
        static_assert(std::is_base_of_v<SceneComponent, T> && std::is_default_constructible_v<T>,
                      "a named component type derives from SceneComponent and is default-constructible");
        info_.component = std::make_shared<const ComponentFactory>(ComponentFactory{
            +[]() -> std::unique_ptr<SceneComponent> { return std::make_unique<T>(); },
            SceneComponent::hooksOf<T>(),
            +[](SceneComponent& c) -> void* { return static_cast<T*>(&c); },
            +[](const SceneObject& o) -> SceneComponent* { return o.getComponent<T>(); },
        });
        return *this;
    }

    // Every operation of the class, those declared before this line and after it, refuses NaN and
    // infinities in its number and value-type parameters (FiniteArguments.h).
    ClassBinder& finiteNumbers() {
        info_.finiteNumbers = true;
        auto mark = [](Member& m) {
            for (auto& op : m.overloads) op->requireFiniteArguments();
        };
        for (auto* members : {&info_.methods, &info_.statics, &info_.metamethods})
            for (auto& [name, m] : *members) mark(m);
        mark(info_.constructors);
        for (auto* props : {&info_.properties, &info_.staticProperties})
            for (auto& [name, p] : *props)
                if (p.set) p.set->requireFiniteArguments();
        return *this;
    }

    // Class.New(args...) makes an object owned by the garbage collector.
    template <class... A, class... O>
    ClassBinder& constructor(const O&... options) {
        static_assert((isMemberOption<O> && ...));
        // The arguments go straight to T's constructor inside the new userdata (see pushNewObject).
        auto make = [](A...) { return NewObject<T>{}; };
        auto op = std::make_shared<FunctionOperation<decltype(make), NewObject<T>, A...>>(info_.name + ".New", make);
        applyOptions(*op, options...);
        info_.constructors.add(adopt(op));
        return *this;
    }

    // An instance operation: a member function, or a function object whose first parameter is T&.
    template <class F, class... O>
    ClassBinder& method(const std::string& name, F f, const O&... options) {
        static_assert((isMemberOption<O> && ...));
        auto op = detail::operationFor<T>(info_.name + "." + name, f);
        applyOptions(*op, options...);
        info_.methods[name].add(adopt(op));
        return *this;
    }

    // An instance operation that takes the values after the receiver as one list.
    ClassBinder& variadicMethod(const std::string& name, std::function<void(T&, const ScriptValues&)> fn,
                                const MemberDoc& about = {}) {
        auto op = std::make_shared<VariadicOperation<T>>(info_.name + "." + name, std::move(fn));
        applyOption(*op, about);
        info_.methods[name].add(adopt(op));
        return *this;
    }

    template <class F, class... O>
    ClassBinder& staticMethod(const std::string& name, F f, const O&... options) {
        static_assert((isMemberOption<O> && ...));
        auto op = detail::operationFor<T>(info_.name + "." + name, f);
        applyOptions(*op, options...);
        info_.statics[name].add(adopt(op));
        return *this;
    }

    // A read-only property from a getter: a member function or a function object of T&.
    template <class G, class... O, std::enable_if_t<(isMemberOption<O> && ...), int> = 0>
    ClassBinder& property(const std::string& name, G getter, const O&... options) {
        static_assert(!(authoredOption<O> || ...), "an authored property needs a setter");
        Property& p = info_.properties[name];
        p.setGetter(accessor(detail::operationFor<T>(info_.name + "." + name, getter)));
        (describeProperty(p, options), ...);
        return *this;
    }
    // A property from a getter and a setter (a member function taking the value, or a function
    // object taking T& and the value).
    template <class G, class S, class... O, std::enable_if_t<!isMemberOption<S> && (isMemberOption<O> && ...), int> = 0>
    ClassBinder& property(const std::string& name, G getter, S setter, const O&... options) {
        Property& p = info_.properties[name];
        p.setGetter(accessor(detail::operationFor<T>(info_.name + "." + name, getter)));
        p.setSetter(accessor(detail::operationFor<T>(info_.name + "." + name, setter)));
        (describeProperty(p, options), ...);
        (authorIf(name, setter, options), ...);
        return *this;
    }

    // A data member of T (or of a base), read and written as a property.
    template <class V, class C, class... O>
    ClassBinder& field(const std::string& name, V C::*member, const O&... options) {
        static_assert(std::is_base_of_v<C, T>, "the field must belong to the class or a base");
        static_assert((isMemberOption<O> && ...));
        auto set = [member](T& self, V v) { self.*member = std::move(v); };
        Property& p = info_.properties[name];
        p.setGetter(accessor(detail::makeOperation<V, T&>(info_.name + "." + name, [member](T& self) -> V { return self.*member; })));
        p.setSetter(accessor(detail::makeOperation<void, T&, V>(info_.name + "." + name, set)));
        (describeProperty(p, options), ...);
        (authorIf(name, set, options), ...);
        return *this;
    }

    // A metamethod of the instances, such as "__add" or "__tostring", from a function (object) whose
    // parameters say what each operand must be. __index, __newindex and __gc belong to the binding.
    template <class F>
    ClassBinder& meta(const std::string& name, F f) {
        if (name == "__index" || name == "__newindex" || name == "__gc")
            throw std::logic_error(info_.name + ": " + name + " is the binding's own metamethod");
        info_.metamethods[name].add(adopt(detail::operationFor<T>(info_.name + "." + name, f)));
        return *this;
    }

    template <class G, class... O, std::enable_if_t<(isMemberOption<O> && ...), int> = 0>
    ClassBinder& staticProperty(const std::string& name, G getter, const O&... options) {
        Property& p = info_.staticProperties[name];
        p.setGetter(detail::operationFor<T>(info_.name + "." + name, getter));
        (describeProperty(p, options), ...);
        return *this;
    }
    template <class G, class S, class... O, std::enable_if_t<!isMemberOption<S> && (isMemberOption<O> && ...), int> = 0>
    ClassBinder& staticProperty(const std::string& name, G getter, S setter, const O&... options) {
        Property& p = info_.staticProperties[name];
        p.setGetter(detail::operationFor<T>(info_.name + "." + name, getter));
        p.setSetter(adopt(detail::operationFor<T>(info_.name + "." + name, setter)));
        (describeProperty(p, options), ...);
        return *this;
    }

private:
    // An instance property's accessor: __index and __newindex check its receiver once and pass it on.
    template <class Op>
    std::shared_ptr<Op> accessor(std::shared_ptr<Op> op) {
        op->receiver = &info_;
        return adopt(std::move(op));
    }
    // An operation of this class follows the class's rule for non-finite numbers.
    template <class Op>
    std::shared_ptr<Op> adopt(std::shared_ptr<Op> op) {
        if (info_.finiteNumbers) op->requireFiniteArguments();
        return op;
    }

    template <class Op, class... O>
    static void applyOptions(Op& op, const O&... options) {
        (applyOption(op, options), ...);
    }
    template <class Op, class... D>
    static void applyOption(Op& op, const Defaults<D...>& d) {
        if constexpr (sizeof...(D) > 0) op.setDefaults(d.values);
    }
    template <class Op>
    static void applyOption(Op& op, const MemberDoc& about) {
        op.description = about.text;
        op.paramNames = about.params;
    }
    template <class Op>
    static void applyOption(Op&, const Authored&) {}
    template <class Op, class Q>
    static void applyOption(Op&, const AuthoredVia<Q>&) {}

    template <class O>
    static void describeProperty(Property& p, const O& option) {
        if constexpr (std::is_same_v<O, MemberDoc>) p.description = option.text;
    }

    template <class S, class O>
    void authorIf(const std::string& name, const S& setter, const O& option) {
        if constexpr (std::is_same_v<O, Authored>)
            addAuthored(name, setter);
        else if constexpr (IsAuthoredVia<O>::value)
            addAuthored(name, option.quiet);
    }

    template <class S>
    void addAuthored(const std::string& name, S setter) {
        using V = typename detail::SetterValue<S>::type;
        for (const auto& existing : info_.authored)
            if (existing.name == name) throw RegistrationError(info_.name + "." + name + " is authored twice");
        AuthoredField f;
        f.name = name;
        f.form = StoredValue<V>::form();
        f.load = [setter](void* self, const nlohmann::json& j, const StoredObjectIds& ids) {
            std::invoke(setter, *static_cast<T*>(self), StoredValue<V>::decode(j, ids));
        };
        info_.authored.push_back(std::move(f));
    }

    TypeInfo& info_;
};

template <class E>
class EnumBinder {
public:
    explicit EnumBinder(TypeInfo& info) : info_(info) {}
    EnumBinder& value(const std::string& name, E v) {
        for (const auto& member : info_.enumMembers)
            if (member.first == name) throw RegistrationError(info_.name + "." + name + " is registered twice");
        info_.enumMembers.emplace_back(name, static_cast<long long>(v));
        return *this;
    }
    EnumBinder& describe(std::string text) {
        info_.description = std::move(text);
        return *this;
    }

private:
    TypeInfo& info_;
};

namespace detail {
// Names `info`; a name already given to another type, or another name for this one, is refused.
void nameType(TypeInfo& info, const std::string& name);
}  // namespace detail

// Registers T under `name` and returns its binder. `exported` types get a global class table in every
// state started afterwards; the others are reachable through reflection only.
template <class T>
ClassBinder<T> defineClass(const std::string& name, bool exported = true) {
    TypeInfo& info = TypeRegistry::of<T>();
    detail::nameType(info, name);
    info.exported = info.exported || exported;
    if constexpr (storedInline<T>) info.inlineOps = &inlineOpsOf<T>;
    return ClassBinder<T>(info);
}

template <class E>
EnumBinder<E> defineEnum(const std::string& name) {
    TypeInfo& info = TypeRegistry::of<E>();
    detail::nameType(info, name);
    info.exported = true;
    info.isEnum = true;
    return EnumBinder<E>(info);
}

}  // namespace tw
