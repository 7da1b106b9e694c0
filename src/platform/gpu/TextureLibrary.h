#pragma once
// TextureLibrary: the textures and sprites that the host registers for UI graphics to name (the
// game's own named sprites live on the engine, Engine::sprites, and are looked up first). A texture
// is registered under a name; a sprite names a region of a texture (an atlas entry), so many sprites
// share one texture and draw in one batch. Unknown or empty names resolve to a 1x1 white texture.
// The library owns its textures (shared with whoever else holds them) for as long as it lives.
#include <cstdint>
#include <unordered_map>
#include <memory>
#include <string>

#include "platform/gpu/Texture.h"
#include "platform/engine/Math.h"

namespace tw {

struct SpriteRegion {
    std::shared_ptr<const Texture> texture;
    UiRectArea uv{{0, 0}, {1, 1}};  // the region in texture coordinates
};

class TextureLibrary {
public:
    explicit TextureLibrary(const GlContext& context);

    void addTexture(const std::string& name, std::shared_ptr<const Texture> texture);
    // A sprite: the pixel rectangle (x, y from the texture's top-left, width, height) of a texture.
    void addSprite(const std::string& name, std::shared_ptr<const Texture> texture, int x, int y, int width, int height);
    // The sprite or the whole texture of that name; the white texture when neither exists.
    const SpriteRegion& find(const std::string& name) const;
    bool contains(const std::string& name) const { return regions_.count(name) > 0; }
    const std::shared_ptr<const Texture>& white() const { return white_; }
    // Bumped by every addition: a region found before stays valid while it stands.
    std::uint64_t version() const { return version_; }

private:
    std::shared_ptr<const Texture> white_;
    SpriteRegion whiteRegion_;
    std::unordered_map<std::string, SpriteRegion> regions_;
    std::uint64_t version_ = 0;
};

}  // namespace tw
