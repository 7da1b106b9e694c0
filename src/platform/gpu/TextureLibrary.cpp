/*
 * Maps names to regions of shared textures, with a white texel as the fallback. Both add methods
 * check their input before storing, then raise the version so that holders of earlier lookups know
 * to look again.
 */
#include "platform/gpu/TextureLibrary.h"

#include "platform/graphics/RenderError.h"

namespace tw {

TextureLibrary::TextureLibrary(const GlContext& context) {
    PixelImage white = PixelImage::make(1, 1);
    white.set(0, 0, {255, 255, 255, 255});
    white_ = std::make_shared<const Texture>(context, white, false);
    whiteRegion_ = {white_, {{0, 0}, {1, 1}}};
}

void TextureLibrary::addTexture(const std::string& name, std::shared_ptr<const Texture> texture) {
    if (!texture || !*texture) throw RenderError("texture " + name + " is empty");
    // Adding a name again replaces its region in the same map entry, so a reference from find()
    // then shows the new one.
    regions_[name] = {std::move(texture), {{0, 0}, {1, 1}}};
    ++version_;
}

void TextureLibrary::addSprite(const std::string& name, std::shared_ptr<const Texture> texture, int x, int y, int width, int height) {
    if (!texture || !*texture) throw RenderError("sprite " + name + " has no texture");
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || x + width > texture->width() || y + height > texture->height())
        throw RenderError("sprite " + name + " lies outside its " + std::to_string(texture->width()) + "x" +
                          std::to_string(texture->height()) + " texture");
    // In a texture 100 high, a sprite at y = 10 and 20 high spans v = 0.7 to 0.9.
    float w = static_cast<float>(texture->width()), h = static_cast<float>(texture->height());
    // Texture v runs upwards: the top row of the texture is v = 1.
    UiRectArea uv{{static_cast<float>(x) / w, 1.0f - static_cast<float>(y + height) / h},
                  {static_cast<float>(x + width) / w, 1.0f - static_cast<float>(y) / h}};
    regions_[name] = {std::move(texture), uv};
    ++version_;
}

const SpriteRegion& TextureLibrary::find(const std::string& name) const {
    // An empty name skips the map, even if something was registered under it.
    if (!name.empty())
        if (auto it = regions_.find(name); it != regions_.end()) return it->second;
    return whiteRegion_;
}

}  // namespace tw
