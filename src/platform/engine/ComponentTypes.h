/*
 * Registers component types by name and decodes their authored fields from JSON. define fills a
 * Type entry, and each field call adds a setter that picks its StoredValue decoder at compile time
 * from the member's type. A loader can then look up the entry with find, create the component with
 * make and run the setters by field name. Setters resolve references through the ids they are
 * given, so the objects a file refers to must be in that map before its fields are set.
 */
#pragma once
// ComponentTypes: the registry of component types that stored object hierarchies can name. A type is
// declared once with its authored fields; scene files and templates then build it by name:
//   ComponentTypes::define<Spinner>("Spinner").field("speed", &Spinner::speed).field("target", &Spinner::target);
// Field values come from JSON: numbers, booleans, strings, [x, y, z] vectors, arrays of those, and
// references {"ref": "id"} to an object (or {"ref": "id", "component": "Type"} to its component) of
// the same file.
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/engine/EngineObject.h"
#include "platform/engine/Math.h"
#include "platform/engine/SceneComponent.h"
#include "platform/engine/SceneObject.h"

namespace tw {

struct StoredObjectError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Objects of one file by their "id", for resolving references.
using StoredObjectIds = std::map<std::string, SceneObject*, std::less<>>;

class ComponentTypes {
public:
    using FieldSetter = std::function<void(SceneComponent&, const nlohmann::json&, const StoredObjectIds&)>;
    struct Type {
        std::string name;
        std::function<std::unique_ptr<SceneComponent>()> make;
        unsigned hooks = 0;
        std::map<std::string, FieldSetter, std::less<>> fields;
        std::function<SceneComponent*(const SceneObject&)> findOn;
    };

    template <class T>
    class Builder {
    public:
        // Keeps a reference into the registry. Entries of a std::map do not move, so it stays
        // valid while other types are being defined.
        explicit Builder(Type& type) : type_(type) {}
        template <class F, class C>
        Builder& field(const std::string& name, F C::*member);

    private:
        Type& type_;
    };

    template <class T>
    static Builder<T> define(const std::string& name) {
        // A second define under the same name replaces make, hooks and findOn but keeps the fields
        // already registered. One T defined under two names can be created by both, while nameOf
        // reports the later one.
        Type& t = types()[name];
        t.name = name;
        t.make = [] { return std::make_unique<T>(); };
        t.hooks = SceneComponent::hooksOf<T>();
        t.findOn = [](const SceneObject& o) -> SceneComponent* { return o.getComponent<T>(); };
        byType()[std::type_index(typeid(T))] = name;
        return Builder<T>(t);
    }
    static const Type* find(std::string_view name);
    static std::string nameOf(const std::type_info& type);

private:
    static std::map<std::string, Type, std::less<>>& types();
    static std::map<std::type_index, std::string>& byType();
};

// Decoding of one authored value; specialise for further field types.
template <class F, class = void>
struct StoredValue;

template <>
struct StoredValue<bool> {
    static bool decode(const nlohmann::json& j, const StoredObjectIds&) {
        if (!j.is_boolean()) throw StoredObjectError("expected a boolean");
        return j.get<bool>();
    }
};
// bool counts as arithmetic in C++, so it is excluded here to leave its own specialisation in
// charge. The number is converted to F: 2.7 read into an int field becomes 2.
template <class F>
struct StoredValue<F, std::enable_if_t<std::is_arithmetic_v<F> && !std::is_same_v<F, bool>>> {
    static F decode(const nlohmann::json& j, const StoredObjectIds&) {
        if (!j.is_number()) throw StoredObjectError("expected a number");
        return j.get<F>();
    }
};
template <class E>
struct StoredValue<E, std::enable_if_t<std::is_enum_v<E>>> {
    // Fractions are refused, but the number is not compared with the members that E declares.
    static E decode(const nlohmann::json& j, const StoredObjectIds&) {
        if (!j.is_number_integer()) throw StoredObjectError("expected an enum member number");
        return static_cast<E>(j.get<long long>());
    }
};

template <>
struct StoredValue<std::string> {
    static std::string decode(const nlohmann::json& j, const StoredObjectIds&) {
        if (!j.is_string()) throw StoredObjectError("expected a string");
        return j.get<std::string>();
    }
};
template <>
struct StoredValue<Vec3> {
    static Vec3 decode(const nlohmann::json& j, const StoredObjectIds&) {
        // The size is tested before the elements are indexed, so a short array ends in the error
        // and not in an invalid access.
        if (!j.is_array() || j.size() != 3 || !j[0].is_number() || !j[1].is_number() || !j[2].is_number())
            throw StoredObjectError("expected [x, y, z]");
        return {j[0].get<float>(), j[1].get<float>(), j[2].get<float>()};
    }
};
template <class E>
struct StoredValue<std::vector<E>> {
    static std::vector<E> decode(const nlohmann::json& j, const StoredObjectIds& ids) {
        if (!j.is_array()) throw StoredObjectError("expected an array");
        std::vector<E> out;
        // Each element uses the decoder of E and gets the same ids, so arrays of references work
        // too. One bad element throws and the whole array is dropped.
        for (const auto& e : j) out.push_back(StoredValue<E>::decode(e, ids));
        return out;
    }
};

SceneObject* resolveStoredReference(const nlohmann::json& j, const StoredObjectIds& ids);

template <class C>
struct StoredValue<Ref<C>> {
    static Ref<C> decode(const nlohmann::json& j, const StoredObjectIds& ids) {
        SceneObject* object = resolveStoredReference(j, ids);
        // A null reference leaves the field empty. An object that exists but lacks the component
        // is an error instead.
        if (!object) return {};
        if constexpr (std::is_same_v<C, SceneObject>) {
            return Ref<C>(object);
        } else {
            C* component = object->getComponent<C>();
            if (!component) throw StoredObjectError("object " + object->name() + " has no such component");
            return Ref<C>(component);
        }
    }
};

template <class T>
template <class F, class C>
ComponentTypes::Builder<T>& ComponentTypes::Builder<T>::field(const std::string& name, F C::*member) {
    static_assert(std::is_base_of_v<C, T>, "the field must belong to the component type or a base");
    // The cast to T is unchecked, so a setter may only be given a component of the type it was
    // registered for. If decoding throws, the assignment has not happened and the member keeps its
    // former value.
    type_.fields[name] = [member](SceneComponent& c, const nlohmann::json& j, const StoredObjectIds& ids) {
        static_cast<T&>(c).*member = StoredValue<F>::decode(j, ids);
    };
    return *this;
}

}  // namespace tw
