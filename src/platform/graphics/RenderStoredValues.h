#pragma once
// How render assets are authored in stored object files: a material as the name of its shader
// ("UI/Hollow"), a new material per field; a texture as the path of a PNG or JPEG file, relative to
// the stored file's folder unless absolute, loaded when the object is built and shared by every
// object that names the same file while one of them holds it (the texture's name is the resolved
// path, so tools can write it back).
#include <memory>

#include "platform/engine/StoredValue.h"
#include "platform/graphics/RenderAssets.h"

namespace tw {

template <>
struct StoredValue<std::shared_ptr<Material>> {
    static std::string form() { return "a shader name or null"; }
    static std::shared_ptr<Material> decode(const nlohmann::json& j, const StoredObjectIds&) {
        if (j.is_null()) return nullptr;
        if (!j.is_string()) throw StoredObjectError("expected a shader name or null");
        return std::make_shared<Material>(j.get<std::string>());
    }
};

// The texture of the image file at `path` (see above). Throws StoredObjectError naming the path
// when the file cannot be read or decoded.
std::shared_ptr<Texture2D> loadStoredTexture(const std::string& path);

template <>
struct StoredValue<std::shared_ptr<Texture2D>> {
    static std::string form() { return "an image file path or null"; }
    static std::shared_ptr<Texture2D> decode(const nlohmann::json& j, const StoredObjectIds& ids) {
        if (j.is_null()) return nullptr;
        if (!j.is_string()) throw StoredObjectError("expected an image file path or null");
        return loadStoredTexture(ids.resolvePath(j.get<std::string>()));
    }
};

}  // namespace tw
