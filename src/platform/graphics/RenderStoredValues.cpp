#include "platform/graphics/RenderStoredValues.h"

#include <map>

#include "platform/engine/FileIo.h"

namespace tw {

std::shared_ptr<Texture2D> loadStoredTexture(const std::string& path) {
    // Textures stay shared while anyone holds them; a path no one holds any more is read again.
    static std::map<std::string, std::weak_ptr<Texture2D>> loaded;
    if (auto texture = loaded[path].lock()) return texture;
    std::string bytes;
    try {
        bytes = readWholeFile(path);
    } catch (const std::exception& e) {
        throw StoredObjectError("texture " + path + ": " + e.what());
    }
    std::shared_ptr<Texture2D> texture;
    try {
        texture = std::make_shared<Texture2D>(decodeImage(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), path));
    } catch (const std::exception& e) {
        throw StoredObjectError("texture " + path + ": " + e.what());
    }
    texture->name = path;
    std::erase_if(loaded, [](const auto& entry) { return entry.second.expired(); });
    loaded[path] = texture;
    return texture;
}

}  // namespace tw
