/*
 * Holds the two registries, name to type and C++ type to name, and turns stored references into
 * objects. Both maps are created on first use, so types can be registered before main in any file
 * order.
 */
#include "platform/engine/ComponentTypes.h"

namespace tw {

std::map<std::string, ComponentTypes::Type, std::less<>>& ComponentTypes::types() {
    static std::map<std::string, Type, std::less<>> registry;
    return registry;
}

std::map<std::type_index, std::string>& ComponentTypes::byType() {
    static std::map<std::type_index, std::string> registry;
    return registry;
}

const ComponentTypes::Type* ComponentTypes::find(std::string_view name) {
    auto it = types().find(name);
    return it == types().end() ? nullptr : &it->second;
}

std::string ComponentTypes::nameOf(const std::type_info& type) {
    auto it = byType().find(std::type_index(type));
    return it == byType().end() ? std::string() : it->second;
}

// A JSON null means no object and gives nullptr, while an id that is not in ids is an error.
SceneObject* resolveStoredReference(const nlohmann::json& j, const StoredObjectIds& ids) {
    if (j.is_null()) return nullptr;
    if (!j.is_object() || !j.contains("ref") || !j["ref"].is_string())
        throw StoredObjectError("expected a reference {\"ref\": id}");
    auto it = ids.find(j["ref"].get<std::string>());
    if (it == ids.end()) throw StoredObjectError("unknown object id " + j["ref"].get<std::string>());
    return it->second;
}

}  // namespace tw
