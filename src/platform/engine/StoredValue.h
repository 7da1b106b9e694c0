#pragma once
// StoredValue<F>: how one authored value of type F is read from a stored object file (a scene or a
// template). Numbers, booleans, strings, [x, y, z] vectors, arrays of those, enum members by number,
// and references {"ref": "id"} to an object (or {"ref": "id", "component": "Type"} to its component)
// of the same file. Which fields a component type has, and their setters, is declared once on the
// type's script binding (ClassBinder: .property(..., authored)); specialise StoredValue for further
// field types. Each specialisation also says in form() how the value is written, for the reference.
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "platform/engine/Json.h"

#include "platform/engine/EngineObject.h"
#include "platform/engine/Math.h"
#include "platform/engine/SceneComponent.h"
#include "platform/engine/SceneObject.h"

namespace tw {

struct StoredObjectError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Objects of one file by their "id", for resolving references, and the folder of the file: a
// relative file path in a field (a texture's image file) names a file beside the stored file, so a
// template reads the same wherever the program runs.
struct StoredObjectIds : std::map<std::string, SceneObject*, std::less<>> {
    std::string folder;  // empty: the working directory
    // An absolute `path` as it is; a relative one inside `folder`.
    std::string resolvePath(const std::string& path) const;
};

template <class F, class = void>
struct StoredValue;

template <>
struct StoredValue<bool> {
    static std::string form() { return "true or false"; }
    static bool decode(const nlohmann::json& j, const StoredObjectIds&) {
        if (!j.is_boolean()) throw StoredObjectError("expected a boolean");
        return j.get<bool>();
    }
};

// A number must fit the field: a value outside an integer field's range, a fraction for an integer
// field, or a value beyond a float's range is an error rather than a silently wrong number. The
// checks live in StoredValue.cpp, once for every field type.
std::int64_t storedSigned(const nlohmann::json& j, std::int64_t min, std::int64_t max);
std::uint64_t storedUnsigned(const nlohmann::json& j, std::uint64_t max);
double storedReal(const nlohmann::json& j, double max);

template <class F>
struct StoredValue<F, std::enable_if_t<std::is_arithmetic_v<F> && !std::is_same_v<F, bool>>> {
    static std::string form() { return std::is_integral_v<F> ? "a whole number" : "a number"; }
    static F decode(const nlohmann::json& j, const StoredObjectIds&) {
        using Limits = std::numeric_limits<F>;
        if constexpr (std::is_integral_v<F> && std::is_unsigned_v<F>)
            return static_cast<F>(storedUnsigned(j, Limits::max()));
        else if constexpr (std::is_integral_v<F>)
            return static_cast<F>(storedSigned(j, Limits::min(), Limits::max()));
        else
            return static_cast<F>(storedReal(j, static_cast<double>(Limits::max())));
    }
};

// An enumeration member by its script name ("MiddleCenter") or by its number; a number that is not a
// member is refused as the script stack refuses it (TypeInfo.h's enum conversion).
const std::vector<std::pair<std::string, long long>>& storedEnumMembers(const std::type_info& type);
// The member numbered `value` of enum `type`; StoredObjectError naming the enum and the number otherwise.
long long storedEnumNumber(const std::type_info& type, double value);
// The number of the member of enum `type` that `j` names or numbers.
long long storedEnumValue(const std::type_info& type, const nlohmann::json& j);

template <class E>
struct StoredValue<E, std::enable_if_t<std::is_enum_v<E>>> {
    static std::string form() { return "an enum member name or number"; }
    static E decode(const nlohmann::json& j, const StoredObjectIds&) { return static_cast<E>(storedEnumValue(typeid(E), j)); }
};

template <>
struct StoredValue<std::string> {
    static std::string form() { return "a string"; }
    static std::string decode(const nlohmann::json& j, const StoredObjectIds&) {
        if (!j.is_string()) throw StoredObjectError("expected a string");
        return j.get<std::string>();
    }
};
template <>
struct StoredValue<Vec3> {
    static std::string form() { return "[x, y, z]"; }
    static Vec3 decode(const nlohmann::json& j, const StoredObjectIds& ids) {
        if (!j.is_array() || j.size() != 3 || !j[0].is_number() || !j[1].is_number() || !j[2].is_number())
            throw StoredObjectError("expected [x, y, z]");
        return {StoredValue<float>::decode(j[0], ids), StoredValue<float>::decode(j[1], ids), StoredValue<float>::decode(j[2], ids)};
    }
};
template <>
struct StoredValue<Vec4> {
    static std::string form() { return "[x, y, z, w]"; }
    static Vec4 decode(const nlohmann::json& j, const StoredObjectIds& ids) {
        if (!j.is_array() || j.size() != 4) throw StoredObjectError("expected [x, y, z, w]");
        for (const auto& v : j)
            if (!v.is_number()) throw StoredObjectError("expected [x, y, z, w]");
        auto at = [&](std::size_t i) { return StoredValue<float>::decode(j[i], ids); };
        return {at(0), at(1), at(2), at(3)};
    }
};
template <class E>
struct StoredValue<std::vector<E>> {
    static std::string form() { return "an array of " + StoredValue<E>::form(); }
    static std::vector<E> decode(const nlohmann::json& j, const StoredObjectIds& ids) {
        if (!j.is_array()) throw StoredObjectError("expected an array");
        std::vector<E> out;
        for (const auto& e : j) out.push_back(StoredValue<E>::decode(e, ids));
        return out;
    }
};

SceneObject* resolveStoredReference(const nlohmann::json& j, const StoredObjectIds& ids);
// The component a reference names with "component" on `object`, or nullptr when it names none.
// Throws StoredObjectError when the name is not a component type or the object has no such component.
SceneComponent* resolveNamedComponent(const nlohmann::json& j, const SceneObject& object);
// The name scripts and scene files know a C++ type by, for error messages.
std::string storedTypeName(const std::type_info& type);

template <class C>
struct StoredValue<Ref<C>> {
    static std::string form() {
        return "{\"ref\": id} or null";
    }
    static Ref<C> decode(const nlohmann::json& j, const StoredObjectIds& ids) {
        SceneObject* object = resolveStoredReference(j, ids);
        if (!object) return {};
        SceneComponent* named = resolveNamedComponent(j, *object);  // checked even where an object is wanted
        if constexpr (std::is_same_v<C, SceneObject>) {
            return Ref<C>(object);
        } else {
            if (named) {
                C* component = dynamic_cast<C*>(named);
                if (!component)
                    throw StoredObjectError("component " + j["component"].get<std::string>() + " of object " + object->name() +
                                            " is not a " + storedTypeName(typeid(C)));
                return Ref<C>(component);
            }
            C* component = object->getComponent<C>();
            if (!component) throw StoredObjectError("object " + object->name() + " has no component " + storedTypeName(typeid(C)));
            return Ref<C>(component);
        }
    }
};

// A pointer field or setter parameter is authored as a reference, like Ref<C>.
template <class C>
struct StoredValue<C*, std::enable_if_t<std::is_class_v<C>>> {
    static std::string form() { return StoredValue<Ref<C>>::form(); }
    static C* decode(const nlohmann::json& j, const StoredObjectIds& ids) { return StoredValue<Ref<C>>::decode(j, ids).get(); }
};

}  // namespace tw
