/*
 * Keeps one record per C++ type for the whole process and answers lookups over those records by
 * name, C++ type or number. A record is created on first request and lives in a map keyed by type,
 * while a parallel list gives it its number. Member lookups and pointer casts both climb the chain
 * of base records.
 */
#include "platform/engine/TypeInfo.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <typeindex>

namespace tw {

namespace {

std::map<std::type_index, std::unique_ptr<TypeInfo>>& registry() {
    static std::map<std::type_index, std::unique_ptr<TypeInfo>> types;
    return types;
}

}  // namespace

// Each step converts with the current type's toBase before moving to its base, since a base
// subobject may sit at another address. From C through B to A, two conversions run; an unrelated
// target ends in nullptr.
void* TypeInfo::castTo(void* ptr, const TypeInfo* target) const {
    const TypeInfo* t = this;
    while (t && t != target) {
        if (!t->toBase) return nullptr;
        ptr = t->toBase(ptr);
        t = t->base;
    }
    return t ? ptr : nullptr;
}

// The nearest type wins, so a derived method hides a base method of the same name.
const Member* TypeInfo::findMethod(std::string_view member) const {
    for (const TypeInfo* t = this; t; t = t->base)
        if (auto it = t->methods.find(member); it != t->methods.end()) return &it->second;
    return nullptr;
}

const Property* TypeInfo::findProperty(std::string_view member) const {
    for (const TypeInfo* t = this; t; t = t->base)
        if (auto it = t->properties.find(member); it != t->properties.end()) return &it->second;
    return nullptr;
}

// The result points into a vector, so adding authored fields to that type can invalidate it.
const AuthoredField* TypeInfo::findAuthored(std::string_view member) const {
    for (const TypeInfo* t = this; t; t = t->base)
        for (const auto& field : t->authored)
            if (field.name == member) return &field;
    return nullptr;
}

std::vector<const TypeInfo*>& TypeRegistry::numbered() {
    static std::vector<const TypeInfo*> types{nullptr};  // number 0 is no type
    return types;
}

TypeInfo& TypeRegistry::of(const std::type_info& type) {
    auto& slot = registry()[std::type_index(type)];
    if (!slot) {
        slot = std::make_unique<TypeInfo>();
        slot->cppType = &type;
        // The size is read before the push: the list starts with one null entry, so the first type
        // gets 1 and its number equals its index.
        slot->id = static_cast<std::uint32_t>(numbered().size());
        numbered().push_back(slot.get());
    }
    return *slot;
}

TypeInfo* TypeRegistry::find(std::string_view name) {
    for (auto& [key, info] : registry())
        if (info->name == name) return info.get();
    return nullptr;
}

const TypeInfo* TypeRegistry::findComponent(std::string_view name) {
    const TypeInfo* type = find(name);
    return type && type->component ? type : nullptr;
}

// Unlike of(), this never creates a record for an unknown type.
const TypeInfo* TypeRegistry::findCpp(const std::type_info& type) {
    auto it = registry().find(std::type_index(type));
    return it == registry().end() ? nullptr : it->second.get();
}

std::vector<TypeInfo*> TypeRegistry::all() {
    std::vector<TypeInfo*> out;
    for (auto& [key, info] : registry())
        if (info->registered()) out.push_back(info.get());
    // The map's type_index order is unspecified, so sorting by name gives a repeatable listing.
    std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->name < b->name; });
    return out;
}

// Returning a pointer keeps a member whose value is 0 distinct from no match.
const long long* enumMemberNamed(const TypeInfo& type, std::string_view name) {
    for (const auto& member : type.enumMembers)
        if (member.first == name) return &member.second;
    return nullptr;
}

bool isEnumMember(const TypeInfo& type, double value) {
    for (const auto& member : type.enumMembers)
        if (static_cast<double>(member.second) == value) return true;
    return false;
}

std::string noEnumMember(const TypeInfo& type, std::string_view shown) {
    return "no member " + std::string(shown) + " in enum " + type.name;
}

std::string enumNumberText(double value) {
    // printf may write a NaN with a sign or in another form, so its text is fixed here.
    if (std::isnan(value)) return "nan";
    char text[32];
    std::snprintf(text, sizeof text, "%.14g", value);
    return text;
}

}  // namespace tw
