#include "platform/engine/StoredValue.h"

namespace tw {

SceneObject* resolveStoredReference(const nlohmann::json& j, const StoredObjectIds& ids) {
    if (j.is_null()) return nullptr;
    if (!j.is_object() || !j.contains("ref") || !j["ref"].is_string())
        throw StoredObjectError("expected a reference {\"ref\": id}");
    auto it = ids.find(j["ref"].get<std::string>());
    if (it == ids.end()) throw StoredObjectError("unknown object id " + j["ref"].get<std::string>());
    return it->second;
}

}  // namespace tw
