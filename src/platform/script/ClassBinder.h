#pragma once
// ClassBinder<T>: the registration API for host classes, used in one declarative block per class:
//   void bind(ClassBinder<ByteBuffer>& c) {
//       c.constructor<>().constructor<const ScriptBytes&>()
//        .method("WriteInt", &ByteBuffer::WriteInt)
//        .property("Position", &ByteBuffer::position, &ByteBuffer::setPosition);
//   }
// Instance operations are called with ":" and static ones with "."; properties and fields read and
// write like fields. Registering a name again with other argument counts adds an overload, chosen by
// the number of arguments; defaults(...) gives values for missing trailing arguments.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/script/ScriptFunction.h"
#include "platform/script/TypeInfo.h"

namespace tw {

template <class... D>
struct Defaults {
    std::tuple<D...> values;
};
template <class... D>
Defaults<std::decay_t<D>...> defaults(D&&... values) {
    return {{std::forward<D>(values)...}};
}

// A bound callable of signature R(A...); Fn is the callable's own type, so calls inline.
template <class Fn, class R, class... A>
class FunctionOperation final : public Operation {
public:
    FunctionOperation(std::string opName, Fn fn) : fn_(std::move(fn)) {
        name = std::move(opName);
        minArgs = maxArgs = static_cast<int>(sizeof...(A));
    }
    template <class... D>
    void setDefaults(std::tuple<D...> values) {
        constexpr std::size_t n = sizeof...(A), k = sizeof...(D);
        static_assert(k <= n, "more defaults than parameters");
        assignDefaults<n - k>(values, std::make_index_sequence<k>{});
        minArgs = static_cast<int>(n - k);
    }

    int call(lua_State* L) const override { return run(L, lua_gettop(L), std::index_sequence_for<A...>{}); }

private:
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
        return Stack<P>::get(L, index);
    }

    template <std::size_t... I>
    int run([[maybe_unused]] lua_State* L, [[maybe_unused]] int argc, std::index_sequence<I...>) const {
        std::tuple<typename Stack<A>::Value...> args{fetch<I>(L, argc)...};
        if constexpr (std::is_void_v<R>) {
            fn_(Stack<A>::pass(std::get<I>(args))...);
            return 0;
        } else {
            using Pushed = std::conditional_t<std::is_lvalue_reference_v<R> && std::is_class_v<std::remove_reference_t<R>> &&
                                                  !std::is_const_v<std::remove_reference_t<R>>,
                                              R, std::decay_t<R>>;
            return Stack<Pushed>::push(L, fn_(Stack<A>::pass(std::get<I>(args))...));
        }
    }

    Fn fn_;
    std::tuple<std::optional<std::decay_t<A>>...> defaults_;
};

// An instance operation taking any number of script values after the receiver.
template <class T>
class VariadicOperation final : public Operation {
public:
    using Fn = std::function<void(T&, const ScriptValues&)>;
    VariadicOperation(std::string opName, Fn fn) : fn_(std::move(fn)) {
        name = std::move(opName);
        minArgs = 1;
        maxArgs = 1 << 20;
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

    // An aggregate (Vec2, Color) is made with braces, any other class through its constructor.
    template <class... A>
    static std::shared_ptr<T> makeShared(A&&... args) {
        if constexpr (std::is_aggregate_v<T>)
            return std::make_shared<T>(T{std::forward<A>(args)...});
        else
            return std::make_shared<T>(std::forward<A>(args)...);
    }

    // Class.New(args...) makes an object owned by the garbage collector.
    template <class... A>
    ClassBinder& constructor() {
        info_.constructors.add(detail::makeOperation<std::shared_ptr<T>, A...>(
            info_.name + ".New", [](A... args) { return makeShared(std::forward<A>(args)...); }));
        return *this;
    }
    template <class... A, class... D>
    ClassBinder& constructor(Defaults<D...> d) {
        auto make = [](A... args) { return makeShared(std::forward<A>(args)...); };
        auto op = std::make_shared<FunctionOperation<decltype(make), std::shared_ptr<T>, A...>>(info_.name + ".New", make);
        op->setDefaults(d.values);
        info_.constructors.add(op);
        return *this;
    }

    // An instance operation: a member function, or a function object whose first parameter is T&.
    template <class F, class... D>
    ClassBinder& method(const std::string& name, F f, Defaults<D...> d = {}) {
        auto op = detail::operationFor<T>(info_.name + "." + name, f);
        if constexpr (sizeof...(D) > 0) op->setDefaults(d.values);
        info_.methods[name].add(op);
        return *this;
    }

    // An instance operation that takes the values after the receiver as one list.
    ClassBinder& variadicMethod(const std::string& name, std::function<void(T&, const ScriptValues&)> fn) {
        info_.methods[name].add(std::make_shared<VariadicOperation<T>>(info_.name + "." + name, std::move(fn)));
        return *this;
    }

    template <class F, class... D>
    ClassBinder& staticMethod(const std::string& name, F f, Defaults<D...> d = {}) {
        auto op = detail::operationFor<T>(info_.name + "." + name, f);
        if constexpr (sizeof...(D) > 0) op->setDefaults(d.values);
        info_.statics[name].add(op);
        return *this;
    }

    // A property from a getter (member function or function object of T&) and an optional setter.
    template <class G>
    ClassBinder& property(const std::string& name, G getter) {
        info_.properties[name].setGetter(detail::operationFor<T>(info_.name + "." + name, getter));
        return *this;
    }
    template <class G, class S>
    ClassBinder& property(const std::string& name, G getter, S setter) {
        property(name, getter);
        info_.properties[name].setSetter(detail::operationFor<T>(info_.name + "." + name, setter));
        return *this;
    }

    // A data member, read and written as a property.
    template <class V>
    ClassBinder& field(const std::string& name, V T::*member) {
        info_.properties[name].setGetter(
            detail::makeOperation<V, T&>(info_.name + "." + name, [member](T& self) -> V { return self.*member; }));
        info_.properties[name].setSetter(detail::makeOperation<void, T&, V>(
            info_.name + "." + name, [member](T& self, V v) { self.*member = std::move(v); }));
        return *this;
    }

    template <class G>
    ClassBinder& staticProperty(const std::string& name, G getter) {
        info_.staticProperties[name].setGetter(detail::operationFor<T>(info_.name + "." + name, getter));
        return *this;
    }
    template <class G, class S>
    ClassBinder& staticProperty(const std::string& name, G getter, S setter) {
        staticProperty(name, getter);
        info_.staticProperties[name].setSetter(detail::operationFor<T>(info_.name + "." + name, setter));
        return *this;
    }

private:
    TypeInfo& info_;
};

template <class E>
class EnumBinder {
public:
    explicit EnumBinder(TypeInfo& info) : info_(info) {}
    EnumBinder& value(const std::string& name, E v) {
        for (auto& [n, existing] : info_.enumMembers)
            if (n == name) {
                existing = static_cast<long long>(v);
                return *this;
            }
        info_.enumMembers.emplace_back(name, static_cast<long long>(v));
        return *this;
    }

private:
    TypeInfo& info_;
};

// Registers T under `name` (idempotent) and returns its binder. `exported` types get a global class
// table in every state started afterwards; the others are reachable through reflection only.
template <class T>
ClassBinder<T> defineClass(const std::string& name, bool exported = true) {
    TypeInfo& info = TypeRegistry::of<T>();
    info.name = name;
    info.exported = info.exported || exported;
    return ClassBinder<T>(info);
}

template <class E>
EnumBinder<E> defineEnum(const std::string& name) {
    TypeInfo& info = TypeRegistry::of<E>();
    info.name = name;
    info.exported = true;
    info.isEnum = true;
    return EnumBinder<E>(info);
}

}  // namespace tw
