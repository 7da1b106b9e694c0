#pragma once
// The render assets that scripts and scene components hold, free of GL: Texture2D (pixels in
// memory, uploaded by the renderer when its version changes), Sprite (a rectangle of a texture with
// a pivot and pixels per unit), Material (a shader name plus named textures, colours and floats),
// RenderTexture (an off-screen target the renderer makes on first use), RenderSettings (the
// scene's sky box material, lightmap textures and ambient light) and QualitySettings (how finely
// frames are drawn).
//
// Ownership: assets are shared values (std::shared_ptr), kept alive by whoever holds them: scripts
// (the garbage collector), components, materials. The renderer keeps a GL copy of each texture and
// render texture it drew with, keyed by the asset's id, and frees it once the asset is gone.
// Main thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/EngineService.h"
#include "platform/graphics/PixelImage.h"
#include "platform/engine/Math.h"

namespace tw {

class Camera;
class Engine;

enum class FilterMode { Point = 0, Bilinear = 1, Trilinear = 2 };
enum class TextureWrapMode { Repeat = 0, Clamp = 1 };

// Assets are told apart by an id that is never reused in the process.
std::uint64_t nextRenderAssetId();
// A pixel coordinate from a float, cut toward zero; throws RenderError naming `what` for NaN or a
// value far outside any image.
int pixelCoordinate(float v, const char* what);

class Texture2D {
public:
    // A width x height RGBA8 texture, transparent black. Throws RenderError for a side below 1 or
    // above PixelImage::MaxSide.
    Texture2D(int width, int height);
    explicit Texture2D(PixelImage pixels);

    int width() const { return pixels_.width; }
    int height() const { return pixels_.height; }
    // Pixels with (0, 0) at the bottom-left corner, as scripts address textures. Out-of-range
    // coordinates are clamped to the edge when read and ignored when written.
    Color GetPixel(int x, int y) const;
    void SetPixel(int x, int y, Color c);
    // Copies the rectangle `rect` (pixels from the bottom-left) of `image` (rows top to bottom) into
    // this texture with its bottom-left corner at (destX, destY); parts outside either are skipped.
    void ReadPixels(const PixelImage& image, UiRectArea rect, int destX, int destY);
    // Marks the pixels as changed: the renderer uploads them before its next draw with the texture.
    void Apply() { ++version_; }
    // Decodes a PNG or JPEG image into this texture, which takes the image's size. Throws
    // RenderError naming the problem for bad data; the texture is unchanged then.
    void LoadImage(const std::vector<std::uint8_t>& encoded);
    std::vector<std::uint8_t> EncodeToPNG() const { return encodePng(pixels_); }

    // Rows top to bottom, as PixelImage keeps them.
    const PixelImage& pixels() const { return pixels_; }
    std::uint64_t id() const { return id_; }
    std::uint64_t version() const { return version_; }
    FilterMode filterMode = FilterMode::Bilinear;
    TextureWrapMode wrapMode = TextureWrapMode::Clamp;
    std::string name;

private:
    PixelImage pixels_;
    std::uint64_t id_ = nextRenderAssetId();
    std::uint64_t version_ = 1;
};

struct Sprite {
    std::shared_ptr<Texture2D> texture;
    UiRectArea rect;  // in the texture's pixels, from its bottom-left corner
    Vec2 pivot{0.5f, 0.5f};  // relative to rect: (0, 0) is its bottom-left corner
    float pixelsPerUnit = DefaultPixelsPerUnit;
    static constexpr float DefaultPixelsPerUnit = 100;

    // Throws RenderError when there is no texture or the rectangle leaves it.
    static std::shared_ptr<Sprite> Create(std::shared_ptr<Texture2D> texture, UiRectArea rect, Vec2 pivot,
                                          float pixelsPerUnit = DefaultPixelsPerUnit);
    // The rectangle in texture coordinates (0..1, v up).
    UiRectArea uv() const;
};

// The game's texture library: the sprites that images name (Image.sprite, RawImage.texture and
// material texture names, in scripts and in scene files). Scripts fill it (TextureLibrary.AddSprite,
// AddTexture); the renderer looks a name up here first, then among the textures the host gave its
// own library, and draws a name found in neither as white, logging the name once.
class SpriteNames {
public:
    // Throws RenderError for an empty name or a sprite without a texture. A name added again is replaced.
    void add(const std::string& name, std::shared_ptr<Sprite> sprite);
    bool remove(const std::string& name) {
        ++version_;
        return sprites_.erase(name) > 0;
    }
    // The sprite of that name, or nullptr.
    const std::shared_ptr<Sprite>* find(const std::string& name) const;
    bool empty() const { return sprites_.empty(); }
    std::vector<std::string> names() const;
    // Bumped by every add and remove: what drew a name before may draw another sprite now.
    std::uint64_t version() const { return version_; }

private:
    std::map<std::string, std::shared_ptr<Sprite>, std::less<>> sprites_;
    std::uint64_t version_ = 0;
};

// A shader as scripts hold it: the name of one the renderer has (Shader.Find gives only those).
struct Shader {
    std::string name;
    // The shader of that name, or nullptr when the renderer drawing the engine's frames (or, with
    // none, the built-in set) has none of that name.
    static std::shared_ptr<Shader> Find(const std::string& name);
};

// A shader name and its properties. `_MainTex` and `_Color` are the main texture and colour that
// every built-in shader reads; others (`_HollowTex`, `_Tint`, ...) belong to particular shaders.
class Material {
public:
    explicit Material(std::string shaderName) : shader(std::move(shaderName)) {}
    std::string shader;

    void SetTexture(const std::string& property, std::shared_ptr<Texture2D> texture);
    std::shared_ptr<Texture2D> GetTexture(const std::string& property) const;
    void SetColor(const std::string& property, Color c) { colors_[property] = c; }
    // The colour property; opaque white when unset.
    Color GetColor(const std::string& property) const;
    void SetFloat(const std::string& property, float v) { floats_[property] = v; }
    float GetFloat(const std::string& property) const;
    bool HasProperty(const std::string& property) const;

    const std::map<std::string, std::shared_ptr<Texture2D>>& textures() const { return textures_; }
    const std::map<std::string, Color>& colors() const { return colors_; }
    const std::map<std::string, float>& floats() const { return floats_; }

private:
    std::map<std::string, std::shared_ptr<Texture2D>> textures_;
    std::map<std::string, Color> colors_;
    std::map<std::string, float> floats_;
};

// An off-screen colour target (RGBA8) with an optional depth buffer; the renderer makes its GL
// objects on first use and frees them once the asset is gone.
class RenderTexture {
public:
    // Throws RenderError for a side below 1 or above PixelImage::MaxSide.
    RenderTexture(int width, int height, int depthBits = 24);
    int width() const { return width_; }
    int height() const { return height_; }
    int depth() const { return depth_; }
    std::uint64_t id() const { return id_; }

private:
    int width_, height_, depth_;
    std::uint64_t id_ = nextRenderAssetId();
};

// What the engine asks of the renderer that is drawing its frames: render one camera now, and
// read a render texture's pixels back. The view that draws the engine's frames installs itself
// (SceneGraphics::backend) and removes itself when it goes.
class RenderBackend {
public:
    virtual ~RenderBackend() = default;
    // Draws `camera` into its target texture, or into the frame when it has none.
    virtual void renderCamera(const Camera& camera) = 0;
    // The pixels of `target` (rows top to bottom); a target not drawn yet reads as transparent black.
    virtual PixelImage readPixels(const RenderTexture& target) = 0;
    // Whether it can draw with the shader of that name (by default: whether it is a built-in one).
    virtual bool hasShader(const std::string& name) const;
};

// The shaders every renderer of the engine has, by name (ShaderLibrary compiles them).
const std::vector<std::string>& builtinShaderNames();

// A lightmap of the scene: its colour texture, and the directional and shadow-mask textures that
// baked content may carry (the renderer samples the colour texture only).
struct LightmapData {
    std::shared_ptr<Texture2D> lightmapColor;
    std::shared_ptr<Texture2D> lightmapDir = nullptr;
    std::shared_ptr<Texture2D> shadowMask = nullptr;
    friend bool operator==(const LightmapData&, const LightmapData&) = default;
};

enum class LightmapsMode { NonDirectional = 0, CombinedDirectional = 1 };

struct RenderSettings {
    std::shared_ptr<Material> skybox;
    std::vector<LightmapData> lightmaps;
    LightmapsMode lightmapsMode = LightmapsMode::NonDirectional;
    // The light that reaches every surface of the lit shader from all around, whatever its lights.
    Color ambientLight{0.2f, 0.2f, 0.2f, 1};
};

// How finely frames are drawn. Setters check their value and throw RenderError naming the setting
// for one outside its range.
class QualitySettings {
public:
    static constexpr int DefaultAntiAliasing = 4;
    // The starting samples per pixel: DefaultAntiAliasing, or the TIDEWELL_ANTIALIASING environment
    // variable when it holds 0, 2, 4 or 8 (for a driver whose multisampling cannot be trusted, such
    // as a software renderer under an emulator).
    static int startingAntiAliasing();
    // Samples per pixel of the frame (the window's and the headless target's): 0 draws without
    // multisampling; 2, 4 and 8 smooth edges (a driver with fewer samples gives its most).
    int antiAliasing() const { return antiAliasing_; }
    void setAntiAliasing(int samples);
    // 0: frames are paced by the application's target frame rate; 1 to 4: the window shows a frame
    // every that many display refreshes, and the target frame rate is not used.
    int vSyncCount() const { return vSyncCount_; }
    void setVSyncCount(int count);
    // Texture quality: 0 draws mipmapped (trilinear) textures at full size, 1 from their half-size
    // level, 2 from their quarter-size level... (0 to 4; a texture with fewer levels uses its last).
    int masterTextureLimit() const { return masterTextureLimit_; }
    void setMasterTextureLimit(int limit);

private:
    int antiAliasing_ = startingAntiAliasing();
    int vSyncCount_ = 0;
    int masterTextureLimit_ = 0;
};

// The scene's render state, held by the engine as a service (Engine::service<SceneGraphics>()): the
// render settings that renderers index, the quality settings, the sprites the game names (they live as long as the
// engine), and the renderer drawing the engine's frames (or nullptr).
class SceneGraphics : public EngineService {
public:
    explicit SceneGraphics(Engine&) {}
    const char* serviceName() const override { return "Graphics"; }
    RenderSettings settings;
    QualitySettings quality;
    SpriteNames sprites;
    RenderBackend* backend = nullptr;
};

}  // namespace tw
