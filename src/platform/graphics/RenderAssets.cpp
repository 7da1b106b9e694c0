/*
 * Holds the checks and pixel arithmetic behind the texture, sprite, material and quality values
 * that scripts use. Sizes and settings are tested before they are stored, and a bad one raises
 * RenderError. Callers count y from the bottom while PixelImage stores its top row first, so the
 * pixel methods of Texture2D flip y on the way in and out. A pixel write alone does not tell the
 * renderer anything: the version must rise too, through Apply. Shader lookup depends on the
 * current engine's backend and falls back to the fixed list of names.
 */
#include "platform/graphics/RenderAssets.h"

#include <algorithm>
#include <cstdlib>
#include <cmath>

#include "platform/engine/Engine.h"
#include "platform/graphics/RenderError.h"

namespace tw {
namespace {

// The test v > 0 sends negatives and NaN to 0 before lround sees them. Values above 1 clamp to
// 255, and halves round up: 0.5 gives 127.5, stored as 128.
std::uint8_t toByte(float v) { return v > 0 ? static_cast<std::uint8_t>(std::lround(clamp01(v) * 255.0f)) : 0; }

void checkSide(int width, int height, const char* what) {
    if (width < 1 || height < 1 || width > PixelImage::MaxSide || height > PixelImage::MaxSide)
        throw RenderError(std::string(what) + " of " + std::to_string(width) + "x" + std::to_string(height) +
                          ": each side must lie in 1.." + std::to_string(PixelImage::MaxSide));
    // Both sides can be legal and the area still too large: 16384x1024 is exactly 16777216 pixels
    // and passes, 16384x1025 is refused.
    if (std::int64_t{width} * height > PixelImage::MaxPixels)
        throw RenderError(std::string(what) + " of " + std::to_string(width) + "x" + std::to_string(height) + " is more than the " +
                          std::to_string(PixelImage::MaxPixels) + "-pixel limit");
}

}  // namespace

// Textures and render textures draw from this one counter, so their ids never coincide. The first
// id is 1. The increment is not synchronised, hence the main-thread rule.
std::uint64_t nextRenderAssetId() {
    static std::uint64_t counter = 0;
    return ++counter;
}

Texture2D::Texture2D(int width, int height) {
    checkSide(width, height, "Texture2D");
    pixels_ = PixelImage::make(width, height);
}

Texture2D::Texture2D(PixelImage pixels) {
    checkSide(pixels.width, pixels.height, "Texture2D");
    if (pixels.format != PixelFormat::RGBA8) throw RenderError("Texture2D: only RGBA8 pixels");
    pixels_ = std::move(pixels);
}

Color Texture2D::GetPixel(int x, int y) const {
    // std::clamp needs a low bound no greater than the high one, which holds because the
    // constructors refuse sides below 1.
    x = std::clamp(x, 0, width() - 1);
    y = std::clamp(y, 0, height() - 1);
    // In an image 4 rows high, y = 0 reads stored row 3 and y = 3 reads row 0.
    Rgba8 p = pixels_.at(x, height() - 1 - y);
    return {p.r / 255.0f, p.g / 255.0f, p.b / 255.0f, p.a / 255.0f};
}

// Leaves version_ alone, so many pixels can be set for the cost of a single upload after Apply.
void Texture2D::SetPixel(int x, int y, Color c) {
    if (x < 0 || y < 0 || x >= width() || y >= height()) return;
    pixels_.set(x, height() - 1 - y, {toByte(c.r), toByte(c.g), toByte(c.b), toByte(c.a)});
}

// A pixel coordinate from a float, cut toward zero; NaN and values far outside any image are errors.
int pixelCoordinate(float v, const char* what) {
    // The limit is 65536 either way, well inside int, so the cast below is always defined.
    constexpr float limit = 4.0f * PixelImage::MaxSide;
    // Written as a negated range test because NaN fails every comparison and so lands in the
    // throw.
    if (!(v >= -limit && v <= limit)) throw RenderError(std::string(what) + ": " + std::to_string(v) + " is not a pixel coordinate");
    return static_cast<int>(v);
}

// A negative or zero rectangle size copies nothing, since the loops do not run. As with SetPixel,
// the caller must call Apply afterwards.
void Texture2D::ReadPixels(const PixelImage& image, UiRectArea rect, int destX, int destY) {
    if (image.format != PixelFormat::RGBA8) throw RenderError("Texture2D.ReadPixels: only RGBA8 pixels");
    int x0 = pixelCoordinate(rect.min.x, "Texture2D.ReadPixels"), y0 = pixelCoordinate(rect.min.y, "Texture2D.ReadPixels");
    int w = pixelCoordinate(rect.size().x, "Texture2D.ReadPixels"), h = pixelCoordinate(rect.size().y, "Texture2D.ReadPixels");
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int sx = x0 + x, sy = y0 + y, dx = destX + x, dy = destY + y;
            // Skipped source pixels still use up their place: with x0 = -2 and w = 4, only x = 2
            // and 3 are copied, to destX + 2 and destX + 3.
            if (sx < 0 || sy < 0 || sx >= image.width || sy >= image.height) continue;
            if (dx < 0 || dy < 0 || dx >= width() || dy >= height()) continue;
            pixels_.set(dx, height() - 1 - dy, image.at(sx, image.height - 1 - sy));
        }
}

void Texture2D::LoadImage(const std::vector<std::uint8_t>& encoded) {
    // Decoding into a local keeps the old pixels intact if decodeImage throws; the member is
    // replaced only after success.
    PixelImage decoded = decodeImage(encoded, name.empty() ? "Texture2D.LoadImage" : name);
    pixels_ = std::move(decoded);
    Apply();
}

void SpriteNames::add(const std::string& name, std::shared_ptr<Sprite> sprite) {
    if (name.empty()) throw RenderError("TextureLibrary: a sprite needs a name");
    if (!sprite || !sprite->texture) throw RenderError("TextureLibrary: sprite " + name + " has no texture");
    // Replacing a name drops the library's share of the old sprite; other holders keep theirs
    // alive.
    sprites_[name] = std::move(sprite);
    ++version_;
}

// The result points into the map, so it must not be kept past a remove of that name. After a
// replacing add it shows the new sprite.
const std::shared_ptr<Sprite>* SpriteNames::find(const std::string& name) const {
    if (sprites_.empty() || name.empty()) return nullptr;
    auto it = sprites_.find(name);
    return it == sprites_.end() ? nullptr : &it->second;
}

std::vector<std::string> SpriteNames::names() const {
    std::vector<std::string> out;
    for (const auto& [name, sprite] : sprites_) out.push_back(name);
    return out;
}

std::shared_ptr<Sprite> Sprite::Create(std::shared_ptr<Texture2D> texture, UiRectArea rect, Vec2 pivot, float pixelsPerUnit) {
    if (!texture) throw RenderError("Sprite.Create: no texture");
    // Each test is negated so that a NaN edge is refused as well. Edges may touch the texture's
    // border: on a 64x64 texture max.x = 64 passes and 64.5 throws. The pivot is not limited to
    // the rectangle.
    if (!(rect.min.x >= 0) || !(rect.min.y >= 0) || !(rect.size().x > 0) || !(rect.size().y > 0) ||
        !(rect.max.x <= static_cast<float>(texture->width())) || !(rect.max.y <= static_cast<float>(texture->height())))
        throw RenderError("Sprite.Create: the rectangle (" + std::to_string(rect.min.x) + ", " + std::to_string(rect.min.y) +
                          ") to (" + std::to_string(rect.max.x) + ", " + std::to_string(rect.max.y) + ") leaves the " +
                          std::to_string(texture->width()) + "x" + std::to_string(texture->height()) + " texture");
    if (!(pixelsPerUnit > 0)) throw RenderError("Sprite.Create: pixelsPerUnit must be above 0");
    auto s = std::make_shared<Sprite>();
    s->texture = std::move(texture);
    s->rect = rect;
    s->pivot = pivot;
    s->pixelsPerUnit = pixelsPerUnit;
    return s;
}

// A rectangle (32, 16) to (64, 48) on a 128x64 texture gives (0.25, 0.25) to (0.5, 0.75). The size
// is read at each call, so it follows a LoadImage that resizes the texture.
UiRectArea Sprite::uv() const {
    if (!texture) return {{0, 0}, {1, 1}};
    float w = static_cast<float>(texture->width()), h = static_cast<float>(texture->height());
    return {{rect.min.x / w, rect.min.y / h}, {rect.max.x / w, rect.max.y / h}};
}

// A null texture erases the entry, so the map never holds nulls and HasProperty turns false for
// it.
void Material::SetTexture(const std::string& property, std::shared_ptr<Texture2D> texture) {
    if (texture)
        textures_[property] = std::move(texture);
    else
        textures_.erase(property);
}

std::shared_ptr<Texture2D> Material::GetTexture(const std::string& property) const {
    auto it = textures_.find(property);
    return it == textures_.end() ? nullptr : it->second;
}

Color Material::GetColor(const std::string& property) const {
    // Looks up with find because operator[] would insert the property, and HasProperty would then
    // report it as set.
    auto it = colors_.find(property);
    return it == colors_.end() ? Color{1, 1, 1, 1} : it->second;
}

float Material::GetFloat(const std::string& property) const {
    auto it = floats_.find(property);
    return it == floats_.end() ? 0.0f : it->second;
}

bool Material::HasProperty(const std::string& property) const {
    return textures_.count(property) || colors_.count(property) || floats_.count(property);
}

RenderTexture::RenderTexture(int width, int height, int depthBits) : width_(width), height_(height), depth_(depthBits) {
    checkSide(width, height, "RenderTexture");
}

const std::vector<std::string>& builtinShaderNames() {
    static const std::vector<std::string> names = {"UI/Default", "UI/Hollow", "Unlit/Texture", "Lightmapped/Texture", "Standard",
                                                   "Particles/Alpha Blended", "Skybox/Panoramic"};
    return names;
}

std::shared_ptr<Shader> Shader::Find(const std::string& name) {
    const RenderBackend* backend = Engine::hasCurrent() ? Engine::current().service<SceneGraphics>().backend : nullptr;
    const auto& builtin = builtinShaderNames();
    // A backend's answer is final: the built-in list is consulted here only when there is no
    // backend.
    bool known = backend ? backend->hasShader(name) : std::find(builtin.begin(), builtin.end(), name) != builtin.end();
    return known ? std::make_shared<Shader>(Shader{name}) : nullptr;
}

bool RenderBackend::hasShader(const std::string& name) const {
    const auto& names = builtinShaderNames();
    return std::find(names.begin(), names.end(), name) != names.end();
}

int QualitySettings::startingAntiAliasing() {
    const char* value = std::getenv("TIDEWELL_ANTIALIASING");
    if (!value) return DefaultAntiAliasing;
    const std::string text(value);
    // Only these exact texts match, so stoi cannot throw; "04" or "3" falls through to the
    // default.
    if (text == "0" || text == "2" || text == "4" || text == "8") return std::stoi(text);
    return DefaultAntiAliasing;
}

void QualitySettings::setAntiAliasing(int samples) {
    // Throws before the assignment, so a refused value leaves the current setting in force.
    if (samples != 0 && samples != 2 && samples != 4 && samples != 8)
        throw RenderError("QualitySettings.antiAliasing: " + std::to_string(samples) + " is not 0, 2, 4 or 8");
    antiAliasing_ = samples;
}

void QualitySettings::setVSyncCount(int count) {
    if (count < 0 || count > 4) throw RenderError("QualitySettings.vSyncCount: " + std::to_string(count) + " is not 0 to 4");
    vSyncCount_ = count;
}

void QualitySettings::setMasterTextureLimit(int limit) {
    if (limit < 0 || limit > 4)
        throw RenderError("QualitySettings.masterTextureLimit: " + std::to_string(limit) + " is not 0 to 4");
    masterTextureLimit_ = limit;
}

}  // namespace tw
