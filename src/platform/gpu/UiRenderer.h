#pragma once
// UiRenderer: draws the scene's UI. Canvases are drawn by sortingOrder, then hierarchy order (later
// ones over earlier ones); inside a canvas, graphics in hierarchy order. Each graphic's mesh comes
// from Graphic::mesh(), which rebuilds it only when it changed. Vertices take the alpha of every
// CanvasGroup above them and are clipped to the graphic's effective clip rectangle (RectMask, a
// ScrollRect's viewport). Consecutive graphics of one shader, one set of textures and one clip
// rectangle are drawn as one batch, so images sharing an atlas cost one draw call.
//
// The pass has a CPU half (prepare: walk the scene, collect vertices and batches) and a GL half
// (draw). Each pass (the overlay, and each camera's) keeps what it collected and what it uploaded:
// when the scene's versions, the libraries, the canvases' settings, the canvas groups' alphas and
// every drawn graphic's drawKey() are as they were, prepare walks nothing and draw uploads nothing;
// otherwise only the range of vertices that changed is uploaded again. The renderer owns its
// vertex buffers; the shader and texture libraries are borrowed and must outlive it. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/gpu/GpuTextureCache.h"
#include "platform/gpu/Shader.h"
#include "platform/gpu/TextureLibrary.h"

namespace tw {

class Camera;
class Canvas;
class CanvasGroup;
class Engine;
class GlyphAtlas;
class Graphic;
class Image;
class SceneObject;

// Where a graphic's texels come from; the renderer asks it for text and for anything it does not
// know itself. Returns empty to fall back to the graphic's own names.
class GraphicTextures {
public:
    virtual ~GraphicTextures() = default;
    virtual std::optional<SpriteRegion> textureFor(const Graphic& graphic) = 0;
};

// The rectangle in canvas units that clips what `object` draws, or empty when nothing clips it.
std::optional<UiRectArea> drawClipRect(const SceneObject& object);

class UiRenderer {
public:
    struct Stats {
        int canvases = 0, graphics = 0, batches = 0, vertices = 0;
        std::uint64_t meshBuilds = 0;  // meshes rebuilt in the last prepare
        bool reused = false;           // the last prepare reused the pass's previous frame
        int movedInPlace = 0;          // graphics the last prepare wrote again in place, the rest reused
        std::size_t uploadedBytes = 0;  // vertex and index bytes the last upload sent
    };

    UiRenderer(const GlContext& context, ShaderLibrary& shaders, TextureLibrary& textures);
    ~UiRenderer();
    UiRenderer(const UiRenderer&) = delete;
    UiRenderer& operator=(const UiRenderer&) = delete;

    void setGraphicTextures(GraphicTextures* source) { graphicTextures_ = source; }
    // Collects the vertices and batches of the canvases of `engine`'s scene that `camera` draws
    // (see CanvasRenderMode), or of the overlay canvases when `camera` is null.
    const Stats& prepare(const Engine& engine, const Camera* camera = nullptr);
    // Sends what prepare collected (and the glyphs text added to the glyph atlas) to the GPU;
    // draw() does it first.
    void upload();
    // Draws what prepare collected into the bound target of `width` x `height` pixels; first
    // uploads the glyphs that text added to the glyph atlas.
    void draw(int width, int height);
    // Both halves.
    const Stats& render(const Engine& engine, int width, int height) {
        prepare(engine);
        draw(width, height);
        return stats();
    }
    const Stats& stats() const { return pass_->stats; }
    // The GL copies of the Texture2D assets that images draw (Image::overrideSprite, customMaterial).
    GpuTextureCache& textureCache() { return textureCache_; }

private:
    struct Vertex {
        float x, y;
        std::uint8_t r, g, b, a;
        float u, v;
        float u1, v1;  // the graphic's own coordinates, before the sprite's region maps them
    };
    struct Batch {
        const ShaderProgram* program;
        std::vector<std::pair<std::string, std::shared_ptr<const Texture>>> textures;  // [0] is the main texture
        std::optional<UiRectArea> clip;  // in pixels
        Vec2 canvasSize;
        std::size_t firstIndex, indexCount;
    };
    // What one pass (a camera's, or the overlay's) collected and uploaded, and what it saw then.
    struct Pass {
        const Camera* camera = nullptr;
        bool seen = false;
        const Engine* engine = nullptr;
        std::uint64_t structure = 0, layout = 0, transform = 0, textures = 0, shaders = 0, sprites = 0;
        int screenW = 0, screenH = 0, cullingMask = 0;
        std::vector<Graphic*> graphics;
        std::vector<std::size_t> graphicKeys;
        // Where each graphic's vertices and indices lie in this frame (a count of 0: it draws
        // nothing), so a graphic that only moved is written again in place.
        struct Placed {
            std::uint32_t firstVertex = 0, vertexCount = 0;
            std::size_t firstIndex = 0;
            float alpha = 1;
            bool masked = false;
        };
        std::vector<Placed> placed;
        std::unordered_map<const Graphic*, std::uint32_t> graphicIndex;  // filled on the first move in place
        std::vector<std::pair<const CanvasGroup*, float>> groups;
        std::vector<std::pair<const Canvas*, std::size_t>> canvases;
        std::vector<Vertex> vertices;
        std::vector<std::uint32_t> indices;
        std::vector<Batch> batches;
        Stats stats;
        // Two sets of GL buffers, used in turn: a changed frame is written into the set the GPU
        // read two frames ago, never into the one the frame still in flight draws from. Each set
        // keeps a copy of what it holds, so only the changed range is sent.
        struct Buffers {
            unsigned vao = 0, vbo = 0, ibo = 0;
            std::vector<Vertex> vertices;
            std::vector<std::uint32_t> indices;
            bool filled = false;
        };
        Buffers buffers[2];
        int current = 0;
        bool drawnCurrent = false;  // `buffers[current]` holds this frame's vertices
    };
    Pass& passFor(const Camera* camera);
    void freeBuffers(Pass& pass);
    // `moved`: the layout version may differ (the elements moved are looked at on their own).
    bool unchanged(const Pass& pass, const Engine& engine, bool moved = false) const;
    // Writes again, in place, the vertices of the graphics under the elements changed since the
    // pass's frame, when that is all that changed and each keeps its vertex count, indices and
    // clipping; false (nothing written) when the frame must be built again.
    bool moveInPlace(Pass& pass, const Engine& engine);
    void remember(Pass& pass, const Engine& engine);
    // `masked`: a RectMask or ScrollRect lies on the path from the canvas to `object`.
    void collect(const SceneObject& object, float groupAlpha, float scale, Vec2 canvasSize, bool masked);
    void add(Graphic& graphic, float alpha, float scale, Vec2 canvasSize, bool masked);
    const ShaderProgram& programFor(const std::string& material);

    // The glyph atlas of the engine's fonts, mirrored into a texture; uploaded in draw().
    void mirrorAtlas(GlyphAtlas& atlas);
    void uploadAtlas();

    const GlContext& context_;
    const Engine* engine_ = nullptr;
    GlyphAtlas* atlasSource_ = nullptr;
    std::shared_ptr<Texture> atlasTexture_;
    bool atlasFullUpload_ = false;
    ShaderLibrary& shaders_;
    TextureLibrary& textures_;
    GraphicTextures* graphicTextures_ = nullptr;
    std::vector<std::unique_ptr<Pass>> passes_;
    Pass* pass_ = nullptr;
    std::vector<std::string> reportedMaterials_;
    const ShaderProgram* defaultProgram_ = nullptr;
    // What each graphic drew last: the sprite its name found (found again only when the name or
    // the library changed) and its finished vertices, reused while its mesh, alpha and texture
    // region stay.
    struct DrawMemo {
        std::uint64_t owner = 0;  // the graphic's instance id
        std::string name;
        std::uint64_t libraryVersion = ~0ull;
        const SpriteRegion* region = nullptr;
        std::uint64_t builds = ~0ull;
        float alpha = -1;
        Vec2 uvMin, uvSize;
        std::vector<Vertex> vertices;
    };
    std::vector<DrawMemo> memos_;
    DrawMemo& memoFor(Graphic& graphic);
    std::uint64_t memoStructure_ = 0;
    const SpriteRegion& spriteFor(const Image& image, DrawMemo& memo);
    // Logs, once per name, a sprite name found neither among the game's sprites nor in the library.
    void reportUnknownSprite(const std::string& name);
    std::vector<std::string> reportedSprites_;
    GpuTextureCache textureCache_;
};

}  // namespace tw
