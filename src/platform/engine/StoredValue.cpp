#include "platform/engine/StoredValue.h"

#include <filesystem>

#include "platform/engine/SceneObject.h"
#include "platform/engine/TypeInfo.h"

namespace tw {

std::string StoredObjectIds::resolvePath(const std::string& path) const {
    std::filesystem::path p(path);
    if (p.is_absolute() || folder.empty()) return path;
    return (std::filesystem::path(folder) / p).lexically_normal().string();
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
    return info && info->registered() ? info->name : type.name();
}

}  // namespace tw
