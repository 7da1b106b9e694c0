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
#include <bit>
#include <cstddef>
#include <functional>
#include <map>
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
#include "platform/binding/BoundCall.h"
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

// The declarations' common work, out of line so that each member declared costs little code.
// "Class.member", the name errors give the operation.
std::string memberName(const TypeInfo& info, const std::string& member);
// The operation as the class keeps it: following the class's rule for non-finite numbers.
std::shared_ptr<Operation> adopt(const TypeInfo& info, std::unique_ptr<Operation> op);
// Adds the overload `op` of `name` (RegistrationError when one takes the same argument counts).
void addMember(const TypeInfo& info, std::map<std::string, Member, std::less<>>& members, const std::string& name,
               std::unique_ptr<Operation> op);
// Sets the accessors of property `name` (the setter may be null); RegistrationError when one is set.
Property& addProperty(const TypeInfo& info, std::map<std::string, Property, std::less<>>& properties,
                      const std::string& name, std::unique_ptr<Operation> get, std::unique_ptr<Operation> set);

// How __index and __newindex handle a data member of type V in place.
template <class V>
constexpr FieldKind fieldKindOf() {
    if constexpr (std::is_same_v<V, int>)
        return FieldKind::Int;
    else if constexpr (std::is_same_v<V, double>)
        return FieldKind::Double;
    else if constexpr (std::is_same_v<V, float>)
        return FieldKind::Float;
    else if constexpr (std::is_same_v<V, bool>)
        return FieldKind::Bool;
    else
        return FieldKind::None;
}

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
        auto op = std::make_unique<ConstructorCall<T, A...>>(info_.name + ".New");
        applyOptions(*op, options...);
        info_.constructors.add(detail::adopt(info_, std::move(op)));
        return *this;
    }

    // An instance operation: a member function, or a function object whose first parameter is T&.
    template <class F, class... O>
    ClassBinder& method(const std::string& name, F f, const O&... options) {
        static_assert((isMemberOption<O> && ...));
        auto op = detail::operationFor<T>(detail::memberName(info_, name), f);
        applyOptions(*op, options...);
        detail::addMember(info_, info_.methods, name, std::move(op));
        return *this;
    }

    // An instance operation that takes the values after the receiver as one list.
    ClassBinder& variadicMethod(const std::string& name, std::function<void(T&, const ScriptValues&)> fn,
                                const MemberDoc& about = {}) {
        auto op = std::make_unique<VariadicOperation<T>>(detail::memberName(info_, name), std::move(fn));
        applyOption(*op, about);
        detail::addMember(info_, info_.methods, name, std::move(op));
        return *this;
    }

    template <class F, class... O>
    ClassBinder& staticMethod(const std::string& name, F f, const O&... options) {
        static_assert((isMemberOption<O> && ...));
        auto op = detail::operationFor<T>(detail::memberName(info_, name), f);
        applyOptions(*op, options...);
        detail::addMember(info_, info_.statics, name, std::move(op));
        return *this;
    }

    // A read-only property from a getter: a member function or a function object of T&.
    template <class G, class... O, std::enable_if_t<(isMemberOption<O> && ...), int> = 0>
    ClassBinder& property(const std::string& name, G getter, const O&... options) {
        static_assert(!(authoredOption<O> || ...), "an authored property needs a setter");
        Property& p = detail::addProperty(info_, info_.properties, name,
                                          detail::operationFor<T>(detail::memberName(info_, name), getter), nullptr);
        (describeProperty(p, options), ...);
        return *this;
    }
    // A property from a getter and a setter (a member function taking the value, or a function
    // object taking T& and the value).
    template <class G, class S, class... O, std::enable_if_t<!isMemberOption<S> && (isMemberOption<O> && ...), int> = 0>
    ClassBinder& property(const std::string& name, G getter, S setter, const O&... options) {
        const std::string qualified = detail::memberName(info_, name);
        Property& p = detail::addProperty(info_, info_.properties, name, detail::operationFor<T>(qualified, getter),
                                          detail::operationFor<T>(qualified, setter));
        (describeProperty(p, options), ...);
        (authorIf(name, setter, options), ...);
        return *this;
    }

    // A data member of T (or of a base), read and written as a property.
    template <class V, class C, class... O>
    ClassBinder& field(const std::string& name, V C::*member, const O&... options) {
        static_assert(std::is_base_of_v<C, T>, "the field must belong to the class or a base");
        static_assert((isMemberOption<O> && ...));
        const std::string qualified = detail::memberName(info_, name);
        auto get = std::make_unique<BoundCall<true, V>>(qualified, scriptTypeNamer<T&>(), &info_);
        get->keep(member);
        get->thunk = &detail::getField<T, V, C>;
        auto set = std::make_unique<BoundCall<true, void, V>>(qualified, scriptTypeNamer<T&>(), &info_);
        set->keep(member);
        set->thunk = &detail::setField<T, V, C>;
        if constexpr (std::is_same_v<C, T> && detail::fieldKindOf<V>() != FieldKind::None &&
                      sizeof(V C::*) == sizeof(std::ptrdiff_t)) {
            // A data member pointer holds the member's offset (the C++ ABI of GCC and clang).
            const auto offset = std::bit_cast<std::ptrdiff_t>(member);
            for (Operation* op : {static_cast<Operation*>(get.get()), static_cast<Operation*>(set.get())}) {
                op->fieldKind = detail::fieldKindOf<V>();
                op->fieldOffset = static_cast<std::uint32_t>(offset);
            }
        }
        Property& p = detail::addProperty(info_, info_.properties, name, std::move(get), std::move(set));
        (describeProperty(p, options), ...);
        if constexpr ((authoredOption<O> || ...))
            (authorIf(name, [member](T& self, V v) { self.*member = std::move(v); }, options), ...);
        return *this;
    }

    // A metamethod of the instances, such as "__add" or "__tostring", from a function (object) whose
    // parameters say what each operand must be. __index, __newindex and __gc belong to the binding.
    template <class F>
    ClassBinder& meta(const std::string& name, F f) {
        if (name == "__index" || name == "__newindex" || name == "__gc")
            throw std::logic_error(info_.name + ": " + name + " is the binding's own metamethod");
        detail::addMember(info_, info_.metamethods, name, detail::operationFor<T>(detail::memberName(info_, name), f));
        return *this;
    }

    template <class G, class... O, std::enable_if_t<(isMemberOption<O> && ...), int> = 0>
    ClassBinder& staticProperty(const std::string& name, G getter, const O&... options) {
        Property& p = detail::addProperty(info_, info_.staticProperties, name,
                                          detail::operationFor<T>(detail::memberName(info_, name), getter), nullptr);
        (describeProperty(p, options), ...);
        return *this;
    }
    template <class G, class S, class... O, std::enable_if_t<!isMemberOption<S> && (isMemberOption<O> && ...), int> = 0>
    ClassBinder& staticProperty(const std::string& name, G getter, S setter, const O&... options) {
        const std::string qualified = detail::memberName(info_, name);
        Property& p = detail::addProperty(info_, info_.staticProperties, name, detail::operationFor<T>(qualified, getter),
                                          detail::operationFor<T>(qualified, setter));
        (describeProperty(p, options), ...);
        return *this;
    }

private:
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
