/*
 * Turns single JSON values into range-checked numbers, enum values, and object or component
 * pointers, throwing StoredObjectError for what does not fit. The StoredValue templates make the
 * final cast to the field's type, so the limits they pass in must be that type's own. A reference
 * takes two steps: resolveStoredReference finds the object by id, then resolveNamedComponent may
 * pick a component on it.
 */
#include "platform/engine/StoredValue.h"

#include <cmath>
#include <filesystem>

#include "platform/engine/SceneObject.h"
#include "platform/engine/TypeInfo.h"

namespace tw {

std::string StoredObjectIds::resolvePath(const std::string& path) const {
    std::filesystem::path p(path);
    // An empty folder leaves the path untouched. Otherwise the join is tidied as text, without
    // looking at the disk: "../a.png" in folder "ui/icons" becomes "ui/a.png".
    if (p.is_absolute() || folder.empty()) return path;
    return (std::filesystem::path(folder) / p).lexically_normal().string();
}

namespace {

StoredObjectError outOfRange(const nlohmann::json& j) {
    return StoredObjectError("number " + j.dump() + " is out of range for this field");
}

// A whole number within [min, max + 1) given as a double: both bounds of every integer type are
// powers of two, exact in a double.
double storedWhole(const nlohmann::json& j, double min, double maxPlusOne) {
    double d = j.get<double>();
    // The negated test also refuses NaN, which fails both comparisons. For an 8-bit signed field
    // 127.5 lies below 128, so it passes here and is refused as a fraction.
    if (!(d >= min && d < maxPlusOne)) throw outOfRange(j);
    if (d != std::trunc(d)) throw StoredObjectError("expected a whole number, got " + j.dump());
    return d;
}

}  // namespace

std::int64_t storedSigned(const nlohmann::json& j, std::int64_t min, std::int64_t max) {
    if (!j.is_number()) throw StoredObjectError("expected a number");
    // Unsigned is tested first because is_number_integer is also true for unsigned values, and
    // reading one above the int64 maximum as signed would turn it negative.
    if (j.is_number_unsigned()) {
        auto u = j.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(max)) throw outOfRange(j);
        return static_cast<std::int64_t>(u);
    }
    if (j.is_number_integer()) {
        auto i = j.get<std::int64_t>();
        if (i < min || i > max) throw outOfRange(j);
        return i;
    }
    // For int64 the maximum rounds up to 2^63 as a double and adding 1.0 leaves it there, so the
    // exclusive bound still holds; for int8 it is 128.
    return static_cast<std::int64_t>(storedWhole(j, static_cast<double>(min), static_cast<double>(max) + 1.0));
}

std::uint64_t storedUnsigned(const nlohmann::json& j, std::uint64_t max) {
    if (!j.is_number()) throw StoredObjectError("expected a number");
    if (j.is_number_unsigned()) {
        auto u = j.get<std::uint64_t>();
        if (u > max) throw outOfRange(j);
        return u;
    }
    if (j.is_number_integer()) {
        auto i = j.get<std::int64_t>();
        // The sign test must precede the cast, since -1 would become 2^64 - 1 and pass for a
        // 64-bit field.
        if (i < 0 || static_cast<std::uint64_t>(i) > max) throw outOfRange(j);
        return static_cast<std::uint64_t>(i);
    }
    return static_cast<std::uint64_t>(storedWhole(j, 0.0, static_cast<double>(max) + 1.0));
}

double storedReal(const nlohmann::json& j, double max) {
    if (!j.is_number()) throw StoredObjectError("expected a number");
    double d = j.get<double>();
    // For a float field max is float's largest value, so 1e39 is refused here, before the caller's
    // cast.
    if (!std::isfinite(d) || std::fabs(d) > max) throw outOfRange(j);
    return d;
}

long long storedEnumValue(const std::type_info& type, const nlohmann::json& j) {
    if (j.is_string()) {
        const auto& members = storedEnumMembers(type);
        const std::string name = j.get<std::string>();
        std::string known;
        for (const auto& [member, value] : members) {
            if (member == name) return value;
            known += (known.empty() ? "" : ", ") + member;
        }
        throw StoredObjectError("no enum member named " + name + (known.empty() ? "" : " (" + known + ")"));
    }
    if (!j.is_number()) throw StoredObjectError("expected an enum member name or number");
    return storedEnumNumber(type, j.get<double>());
}

SceneObject* resolveStoredReference(const nlohmann::json& j, const StoredObjectIds& ids) {
    if (j.is_null()) return nullptr;
    if (!j.is_object() || !j.contains("ref") || !j["ref"].is_string())
        throw StoredObjectError("expected a reference {\"ref\": id}");
    auto it = ids.find(j["ref"].get<std::string>());
    if (it == ids.end()) throw StoredObjectError("unknown object id " + j["ref"].get<std::string>());
    return it->second;
}

SceneComponent* resolveNamedComponent(const nlohmann::json& j, const SceneObject& object) {
    auto it = j.find("component");
    if (it == j.end()) return nullptr;
    if (!it->is_string()) throw StoredObjectError("a reference's \"component\" is a type name");
    const std::string& name = it->get_ref<const std::string&>();
    const TypeInfo* type = TypeRegistry::findComponent(name);
    if (!type || !type->component || !type->component->findOn) throw StoredObjectError("unknown component type " + name);
    SceneComponent* component = type->component->findOn(object);
    if (!component) throw StoredObjectError("object " + object.name() + " has no component " + name);
    return component;
}

std::string storedTypeName(const std::type_info& type) {
    const TypeInfo* info = TypeRegistry::findCpp(type);
    // A type with no registered script name falls back to type_info's name, whose spelling depends
    // on the compiler.
    return info && info->registered() ? info->name : type.name();
}

}  // namespace tw
