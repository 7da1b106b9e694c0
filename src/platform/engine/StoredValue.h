#pragma once
// StoredValue<F>: how one authored value of type F is read from a stored object file (a scene or a
// template). Numbers, booleans, strings, [x, y, z] vectors, arrays of those, enum members by number,
// and references {"ref": "id"} to an object (or {"ref": "id", "component": "Type"} to its component)
// of the same file. Which fields a component type has, and their setters, is declared once on the
// type's script binding (ClassBinder: .property(..., authored)); specialise StoredValue for further
// field types. Each specialisation also says in form() how the value is written, for the reference.
#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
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
// field, or a value beyond a float's range is an error rather than a silently wrong number.
template <class F>
struct StoredValue<F, std::enable_if_t<std::is_arithmetic_v<F> && !std::is_same_v<F, bool>>> {
    static std::string form() { return std::is_integral_v<F> ? "a whole number" : "a number"; }
    static F decode(const nlohmann::json& j, const StoredObjectIds&) {
        if (!j.is_number()) throw StoredObjectError("expected a number");
        using Limits = std::numeric_limits<F>;
        if constexpr (std::is_integral_v<F>) {
            if (j.is_number_unsigned()) {
                auto u = j.get<std::uint64_t>();
                if (u > static_cast<std::uint64_t>(Limits::max())) throw outOfRange(j);
                return static_cast<F>(u);
            }
            if (j.is_number_integer()) {
                auto i = j.get<std::int64_t>();
                if constexpr (std::is_unsigned_v<F>) {
                    if (i < 0 || static_cast<std::uint64_t>(i) > static_cast<std::uint64_t>(Limits::max())) throw outOfRange(j);
                } else {
                    if (i < static_cast<std::int64_t>(Limits::min()) || i > static_cast<std::int64_t>(Limits::max()))
                        throw outOfRange(j);
                }
                return static_cast<F>(i);
            }
            double d = j.get<double>();
            // Both bounds are powers of two, exact in a double: [min, max + 1).
            if (!(d >= static_cast<double>(Limits::min()) && d < static_cast<double>(Limits::max()) + 1.0)) throw outOfRange(j);
            if (d != std::trunc(d)) throw StoredObjectError("expected a whole number, got " + j.dump());
            return static_cast<F>(d);
        } else {
            double d = j.get<double>();
            if (!std::isfinite(d) || std::fabs(d) > static_cast<double>(Limits::max())) throw outOfRange(j);
            return static_cast<F>(d);
        }
    }

private:
    static StoredObjectError outOfRange(const nlohmann::json& j) {
        return StoredObjectError("number " + j.dump() + " is out of range for this field");
    }
};

// An enumeration member by its script name ("MiddleCenter") or by its number; a number that is not a
// member is refused as the script stack refuses it (TypeInfo.h's enum conversion).
const std::vector<std::pair<std::string, long long>>& storedEnumMembers(const std::type_info& type);
// The member numbered `value` of enum `type`; StoredObjectError naming the enum and the number otherwise.
long long storedEnumNumber(const std::type_info& type, double value);

template <class E>
struct StoredValue<E, std::enable_if_t<std::is_enum_v<E>>> {
    static std::string form() { return "an enum member name or number"; }
    static E decode(const nlohmann::json& j, const StoredObjectIds&) {
        if (j.is_string()) {
            const auto& members = storedEnumMembers(typeid(E));
            const std::string name = j.get<std::string>();
            std::string known;
            for (const auto& [member, value] : members) {
                if (member == name) return static_cast<E>(value);
                known += (known.empty() ? "" : ", ") + member;
            }
            throw StoredObjectError("no enum member named " + name + (known.empty() ? "" : " (" + known + ")"));
        }
        if (!j.is_number()) throw StoredObjectError("expected an enum member name or number");
        return static_cast<E>(storedEnumNumber(typeid(E), j.get<double>()));
    }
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
