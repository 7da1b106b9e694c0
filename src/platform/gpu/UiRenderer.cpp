/*
 * Turns the canvases of an engine into batched GL draws, with a separate Pass for the overlay and
 * for each camera. prepare() selects the pass and tries the cheapest route first: keep the last
 * frame, rewrite the vertices of graphics that moved, or walk the canvases and rebuild vertices,
 * indices and batches. draw() then uploads what differs and issues one call per batch. It works on
 * the pass that prepare() selected last, so prepare() comes first. Converted vertices are kept per
 * graphic in memos, which both the rebuild and the in-place route use.
 */
#include "platform/gpu/UiRenderer.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/graphics/Camera.h"
#include "platform/uikit/Canvas.h"
#include "platform/uikit/Graphic.h"
#include "platform/uikit/RectMask.h"
#include "platform/text/Font.h"

namespace tw {
namespace {

// The game's sprite of that name (SceneGraphics::sprites), or nullptr.
const std::shared_ptr<Sprite>* gameSprite(const Engine& engine, const std::string& name) {
    const SceneGraphics* graphics = engine.findService<SceneGraphics>();
    if (!graphics) return nullptr;
    const SpriteNames& names = graphics->sprites;
    return names.find(name);
}

// The version of the game's sprite names: a frame drawn under another may name other sprites.
std::uint64_t spriteNamesVersion(const Engine& engine) {
    const SceneGraphics* graphics = engine.findService<SceneGraphics>();
    if (!graphics) return 0;
    const SpriteNames& names = graphics->sprites;
    return names.version();
}

// NaN counts as 0, so a bad colour from a script cannot reach an undefined conversion.
std::uint8_t toByte(float v) { return v > 0 ? static_cast<std::uint8_t>(clamp01(v) * 255.0f + 0.5f) : 0; }

bool sameClip(const std::optional<UiRectArea>& a, const std::optional<UiRectArea>& b) {
    // Two missing clips are equal, a missing and a present one are not; the test of `a` guards the
    // dereferences.
    return a.has_value() == b.has_value() && (!a || *a == *b);
}

// Whether `camera` (null: the overlay pass) draws `canvas`.
bool drawnBy(const Canvas& canvas, const Camera* camera) {
    // A ScreenSpaceCamera canvas whose camera is unset ends up with null here too, so the overlay
    // pass draws it.
    const Camera* own = canvas.renderMode == CanvasRenderMode::ScreenSpaceCamera ? canvas.worldCamera.get() : nullptr;
    if (!camera) return own == nullptr;
    return own == camera && camera->drawsLayer(canvas.sceneObject().layer());
}

void findCanvases(const SceneObject& o, const Camera* camera, std::vector<const Canvas*>& out) {
    if (!o.activeInHierarchy()) return;
    // A disabled canvas does not stop the search, so enabled canvases below it are still found. An
    // enabled one does stop it, even when it belongs to another camera's pass.
    if (auto* c = o.getComponent<Canvas>(); c && c->enabled()) {
        if (drawnBy(*c, camera)) out.push_back(c);
        return;  // a nested canvas draws with its parent, in hierarchy order
    }
    for (const auto& child : o.children()) findCanvases(*child, camera, out);
}

}  // namespace

std::optional<UiRectArea> drawClipRect(const SceneObject& object) { return effectiveClipRect(object); }

UiRenderer::UiRenderer(const GlContext& context, ShaderLibrary& shaders, TextureLibrary& textures)
    : context_(context), shaders_(shaders), textures_(textures), textureCache_(context) {
    // The overlay pass is made first and so sits at passes_[0], the place prepare() spares when it
    // drops passes. It also gives pass_ a valid target before the first prepare().
    pass_ = &passFor(nullptr);
    context_.check("creating the UI renderer");
}

UiRenderer::~UiRenderer() {
    // Without the context the buffer names no longer exist, and there is nothing to call GL on.
    if (context_.token().expired()) return;
    for (const auto& p : passes_) freeBuffers(*p);
}

void UiRenderer::freeBuffers(Pass& p) {
    for (auto& b : p.buffers) {
        GLuint ids[2] = {b.vbo, b.ibo};
        glDeleteBuffers(2, ids);
        glDeleteVertexArrays(1, &b.vao);
    }
}

UiRenderer::Pass& UiRenderer::passFor(const Camera* camera) {
    // Passes are matched by camera address. They are held by pointer, so a Pass reference survives
    // the list growing.
    for (const auto& p : passes_)
        if (p->camera == camera) return *p;
    auto pass = std::make_unique<Pass>();
    pass->camera = camera;
    for (auto& b : pass->buffers) {
        GLuint ids[2] = {0, 0};
        glGenVertexArrays(1, &b.vao);
        glGenBuffers(2, ids);
        b.vbo = ids[0];
        b.ibo = ids[1];
        // The vertex array must be bound before the index buffer, since it records that binding.
        // Each attribute pointer captures the vertex buffer bound at the time of the call, so that
        // bind has to come before them too.
        glBindVertexArray(b.vao);
        glBindBuffer(GL_ARRAY_BUFFER, b.vbo);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, b.ibo);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<const void*>(offsetof(Vertex, x)));
        glEnableVertexAttribArray(1);
        // Colour travels as four bytes and is normalised, so 255 reaches the shader as 1.0.
        glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), reinterpret_cast<const void*>(offsetof(Vertex, r)));
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<const void*>(offsetof(Vertex, u)));
        glEnableVertexAttribArray(3);
        // Attribute 2 holds coordinates within the texture, attribute 3 the mesh's own uv before
        // it is mapped into the sprite's region.
        glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<const void*>(offsetof(Vertex, u1)));
    }
    // Unbound so that a later index buffer bind cannot change this vertex array.
    glBindVertexArray(0);
    passes_.push_back(std::move(pass));
    return *passes_.back();
}

namespace {
// Folds the canvas settings that affect order, pass and placement into one number, which
// unchanged() compares with the one stored at the last rebuild.
std::size_t canvasKey(const Canvas& c) {
    std::size_t key = std::hash<int>{}(c.sortingOrder) * 31u + static_cast<std::size_t>(c.renderMode);
    key = key * 1000003u ^ reinterpret_cast<std::uintptr_t>(c.worldCamera.get());
    Vec2 size = c.size();
    for (float f : {c.scaleFactor(), size.x, size.y}) key = key * 1000003u ^ std::hash<float>{}(f);
    return key;
}
}  // namespace

bool UiRenderer::unchanged(const Pass& p, const Engine& engine, bool moved) const {
    // The version tests come before the loops because the pass keeps raw pointers to canvases,
    // groups and graphics, gathered under the stored structure version. With graphicTextures_ set
    // the frame is rebuilt, since nothing here tells whether the supplied textures changed.
    // `moved` leaves out the layout version, for moveInPlace().
    if (!p.seen || p.engine != &engine || graphicTextures_ || p.structure != engine.structureVersion || (!moved && p.layout != engine.uiLayoutVersion) ||
        p.transform != engine.transformVersion || p.screenW != engine.screen.width || p.screenH != engine.screen.height ||
        p.textures != textures_.version() || p.shaders != shaders_.version() || p.sprites != spriteNamesVersion(engine) || (p.camera && p.cullingMask != p.camera->cullingMask))
        return false;
    for (const auto& [canvas, key] : p.canvases)
        if (canvasKey(*canvas) != key) return false;
    // A group's alpha is a plain value multiplied into the vertices, so it is compared directly.
    for (const auto& [group, alpha] : p.groups)
        if (group->alpha != alpha) return false;
    const std::size_t n = p.graphics.size();
    for (std::size_t i = 0; i < n; ++i)
        if (p.graphics[i]->drawKey() != p.graphicKeys[i]) return false;
    return true;
}

namespace {
// Adds the graphics of `object` and its subtree that the pass draws; false once more than `most`.
bool gatherGraphics(const SceneObject& object, const std::unordered_map<const Graphic*, std::uint32_t>& index,
                    std::vector<std::uint32_t>& out, std::size_t most) {
    // The index holds the graphics of one pass, so those of other canvases or cameras are passed
    // over.
    for (const auto& c : object.components())
        if (c->hasKind(KindGraphic))
            if (auto it = index.find(static_cast<const Graphic*>(c.get())); it != index.end()) out.push_back(it->second);
    // Stopping here bounds the walk when a large subtree moved. Duplicates count towards the
    // limit, as the caller removes them later.
    if (out.size() > most) return false;
    for (const auto& child : object.children())
        if (!gatherGraphics(*child, index, out, most)) return false;
    return true;
}
}  // namespace

bool UiRenderer::moveInPlace(Pass& p, const Engine& engine) {
    // Entry e of uiChanges belongs to layout version uiChangesBase + e. With base 100, 8 entries
    // and a pass at 105, entries 5 to 7 are replayed. A pass older than the base has lost its
    // entries and must be rebuilt, as must one where something besides the layout changed.
    if (!p.seen || p.layout == engine.uiLayoutVersion || p.layout < engine.uiChangesBase ||
        p.layout - engine.uiChangesBase > engine.uiChanges.size() || !unchanged(p, engine, true))
        return false;
    // Built on the first move after a rebuild, so frames that do not move pay nothing for it.
    if (p.graphicIndex.empty() && !p.graphics.empty()) {
        p.graphicIndex.reserve(p.graphics.size());
        for (std::size_t i = 0; i < p.graphics.size(); ++i) p.graphicIndex.emplace(p.graphics[i], static_cast<std::uint32_t>(i));
    }
    // A quarter of the frame moved is cheaper built again.
    const std::size_t most = p.graphics.size() / 4 + 1;
    std::vector<std::uint32_t> moved;
    for (std::size_t e = static_cast<std::size_t>(p.layout - engine.uiChangesBase); e < engine.uiChanges.size(); ++e)
        if (!gatherGraphics(engine.uiChanges[e]->sceneObject(), p.graphicIndex, moved, most)) return false;
    // A graphic is found twice when both it and a parent are in the change list; it should be
    // checked and written once.
    std::sort(moved.begin(), moved.end());
    moved.erase(std::unique(moved.begin(), moved.end()), moved.end());
    // First every check, so a refusal leaves the frame as it was.
    const FontLibrary* fonts = engine.findService<FontLibrary>();
    // Read before mesh() is called below, because laying out a label can change it.
    const std::uint64_t epoch = fonts ? fonts->atlasEpoch() : 0;
    std::uint64_t builds = 0;
    for (std::uint32_t i : moved) {
        Graphic& graphic = *p.graphics[i];
        const Pass::Placed& at = p.placed[i];
        std::uint64_t before = graphic.meshBuilds();
        const UiMesh& mesh = graphic.mesh();
        builds += graphic.meshBuilds() - before;
        // It drew nothing before and draws nothing now, so the frame holds nothing of it to
        // rewrite.
        if (at.vertexCount == 0 && mesh.indices.empty()) continue;
        // A masked graphic is refused because its clip belongs to the batch and may have changed
        // with the move. A different vertex count would shift the ranges of the graphics after it.
        if (at.masked || at.vertexCount != mesh.vertices.size() || at.firstIndex + mesh.indices.size() > p.indices.size()) return false;
        // The index list is left as it is, so the mesh must still connect its vertices in the same
        // way.
        for (std::size_t k = 0; k < mesh.indices.size(); ++k)
            if (p.indices[at.firstIndex + k] != at.firstVertex + static_cast<std::uint32_t>(mesh.indices[k])) return false;
        // The slot may be stale after memos_ was cleared, hence the owner test. The memo supplies
        // the uv region below, and its alpha must be the one this frame was built with.
        const DrawMemo* memo = graphic.renderSlot < memos_.size() ? &memos_[graphic.renderSlot] : nullptr;
        if (!memo || memo->owner != graphic.instanceId() || memo->vertices.size() != at.vertexCount || memo->alpha != at.alpha) return false;
    }
    // A label laid out anew may have grown the glyph atlas, which moves every label's glyphs.
    if ((fonts ? fonts->atlasEpoch() : 0) != epoch) return false;
    // unchanged() compared these keys before mesh() ran; they are compared again in case building
    // altered one.
    for (std::uint32_t i : moved)
        if (p.graphics[i]->drawKey() != p.graphicKeys[i]) return false;
    for (std::uint32_t i : moved) {
        Graphic& graphic = *p.graphics[i];
        const Pass::Placed& at = p.placed[i];
        if (at.vertexCount == 0) continue;
        DrawMemo& memo = memos_[graphic.renderSlot];
        const UiMesh& mesh = graphic.mesh();
        // Recorded so that the next rebuild finds this memo current and copies it without
        // converting again.
        memo.builds = graphic.meshBuilds();
        for (std::size_t k = 0; k < mesh.vertices.size(); ++k) {
            const UiVertex& v = mesh.vertices[k];
            memo.vertices[k] = {v.position.x, v.position.y, toByte(v.color.r), toByte(v.color.g), toByte(v.color.b), toByte(v.color.a * at.alpha),
                                memo.uvMin.x + v.uv.x * memo.uvSize.x, memo.uvMin.y + v.uv.y * memo.uvSize.y, v.uv.x, v.uv.y};
        }
        // The count was checked above, so the copy fills exactly this graphic's range of the
        // frame.
        std::copy(memo.vertices.begin(), memo.vertices.end(), p.vertices.begin() + at.firstVertex);
    }
    // The pass has caught up with the change list. Clearing drawnCurrent makes upload() send the
    // new vertices; batches and indices stay.
    p.layout = engine.uiLayoutVersion;
    p.drawnCurrent = false;
    p.stats.reused = false;
    p.stats.meshBuilds = builds;
    p.stats.movedInPlace = static_cast<int>(moved.size());
    return true;
}

void UiRenderer::remember(Pass& p, const Engine& engine) {
    // Called once collect() has finished, so the keys describe the graphics with their meshes
    // built. graphicKeys runs parallel to graphics.
    p.seen = true;
    p.engine = &engine;
    p.structure = engine.structureVersion;
    p.layout = engine.uiLayoutVersion;
    p.transform = engine.transformVersion;
    p.screenW = engine.screen.width;
    p.screenH = engine.screen.height;
    p.textures = textures_.version();
    p.shaders = shaders_.version();
    p.sprites = spriteNamesVersion(engine);
    p.cullingMask = p.camera ? p.camera->cullingMask : 0;
    p.graphicKeys.resize(p.graphics.size());
    for (std::size_t i = 0; i < p.graphics.size(); ++i) p.graphicKeys[i] = p.graphics[i]->drawKey();
}

UiRenderer::DrawMemo& UiRenderer::memoFor(Graphic& graphic) {
    std::uint32_t slot = graphic.renderSlot;
    // The slot number is kept on the graphic, so the lookup needs no map. The owner id rejects a
    // slot that was handed out before memos_ was cleared and now belongs to another graphic.
    if (slot < memos_.size() && memos_[slot].owner == graphic.instanceId()) return memos_[slot];
    graphic.renderSlot = static_cast<std::uint32_t>(memos_.size());
    memos_.emplace_back();
    memos_.back().owner = graphic.instanceId();
    return memos_.back();
}

const SpriteRegion& UiRenderer::spriteFor(const Image& image, DrawMemo& m) {
    // The cached pointer holds while the library version and the name both stand. A miss refreshes
    // it even when the name is unknown, and the white region is then cached.
    if (m.region && m.libraryVersion == textures_.version() && m.name == image.sprite) return *m.region;
    m.name = image.sprite;
    m.libraryVersion = textures_.version();
    m.region = &textures_.find(image.sprite);
    if (!image.sprite.empty() && !textures_.contains(image.sprite)) reportUnknownSprite(image.sprite);
    return *m.region;
}

void UiRenderer::reportUnknownSprite(const std::string& name) {
    // A name already in the list stays silent, otherwise a missing sprite would log again on later
    // frames.
    if (std::find(reportedSprites_.begin(), reportedSprites_.end(), name) != reportedSprites_.end()) return;
    reportedSprites_.push_back(name);
    Log::error("no sprite named \"" + name + "\" in the texture library: drawn white (TextureLibrary.AddSprite names one)");
}

const ShaderProgram& UiRenderer::programFor(const std::string& material) {
    // Most direct route for graphics without a material. prepare() refreshes this pointer before a
    // rebuild, as a reload may have replaced the program.
    if (material.empty() && defaultProgram_) return *defaultProgram_;
    if (material.empty() || !shaders_.has(material)) {
        if (!material.empty() && std::find(reportedMaterials_.begin(), reportedMaterials_.end(), material) == reportedMaterials_.end()) {
            reportedMaterials_.push_back(material);
            Log::error("no shader named " + material + ": drawn with " + ShaderLibrary::UiDefault);
        }
        return shaders_.get(ShaderLibrary::UiDefault);
    }
    // A shader that fails to compile must not stop the rest of the UI, so its graphics fall back
    // to the default program and the error is logged once per name.
    try {
        return shaders_.get(material);
    } catch (const std::exception& e) {
        if (std::find(reportedMaterials_.begin(), reportedMaterials_.end(), material) == reportedMaterials_.end()) {
            reportedMaterials_.push_back(material);
            Log::error(std::string(e.what()) + ": drawn with " + ShaderLibrary::UiDefault);
        }
        return shaders_.get(ShaderLibrary::UiDefault);
    }
}

const UiRenderer::Stats& UiRenderer::prepare(const Engine& engine, const Camera* camera) {
    textureCache_.prune();
    if (engine.structureVersion != memoStructure_) {
        // pass_ is still the pass of the previous call here: if that drew 100 graphics, the memos
        // are dropped above 264. Graphics keep their old slot numbers, which memoFor() checks by
        // owner.
        memoStructure_ = engine.structureVersion;
        // Memos of images that are gone are dropped once they outnumber the images drawn, and the
        // passes of cameras that may be gone with them.
        if (memos_.size() > 2 * static_cast<std::size_t>(pass_->stats.graphics) + 64) memos_.clear();
        if (passes_.size() > 8) {
            // The overlay pass at index 0 stays. GL names are freed before the resize discards the
            // record of them.
            for (std::size_t i = 1; i < passes_.size(); ++i) freeBuffers(*passes_[i]);
            passes_.resize(1);
        }
    }
    // Must follow the clean-up above, which may have destroyed the pass that pass_ pointed to.
    pass_ = &passFor(camera);
    Pass& p = *pass_;
    // The batches and buffers stand, so the counters of work done go to zero while the totals keep
    // their values.
    if (unchanged(p, engine)) {
        p.stats.reused = true;
        p.stats.meshBuilds = 0;
        p.stats.movedInPlace = 0;
        return p.stats;
    }
    if (moveInPlace(p, engine)) return p.stats;
    // Fetched before the frame is cleared, and needed by programFor() during collect().
    defaultProgram_ = &shaders_.get(ShaderLibrary::UiDefault);
    p.drawnCurrent = false;
    p.vertices.clear();
    p.indices.clear();
    p.batches.clear();
    p.graphics.clear();
    p.placed.clear();
    p.graphicIndex.clear();
    p.groups.clear();
    p.canvases.clear();
    p.stats = {};
    engine_ = &engine;
    std::vector<const Canvas*> canvases;
    for (const auto& root : engine.roots()) findCanvases(*root, camera, canvases);
    // The sort is stable, so canvases of equal sortingOrder keep their hierarchy order and overlap
    // the same way from frame to frame.
    std::stable_sort(canvases.begin(), canvases.end(), [](const Canvas* a, const Canvas* b) { return a->sortingOrder < b->sortingOrder; });
    for (const Canvas* canvas : canvases) {
        ++p.stats.canvases;
        p.canvases.emplace_back(canvas, canvasKey(*canvas));
        collect(canvas->sceneObject(), 1.0f, canvas->scaleFactor(), canvas->size(), false);
    }
    p.stats.batches = static_cast<int>(p.batches.size());
    p.stats.vertices = static_cast<int>(p.vertices.size());
    remember(p, engine);
    return p.stats;
}

// Visits a parent before its children, so children draw over it. Alpha and mask state are passed
// by value and do not leak to siblings: a group of 0.5 inside another of 0.5 gives 0.25.
void UiRenderer::collect(const SceneObject& object, float groupAlpha, float scale, Vec2 canvasSize, bool masked) {
    if (!object.activeInHierarchy()) return;
    // Groups and masks are read in a loop of their own, so they affect a graphic on the same
    // object whatever the order of its components.
    for (const auto& c : object.components()) {
        if (!c->isAlive()) continue;
        if (c->hasKind(KindCanvasGroup) && c->enabled()) {
            groupAlpha *= static_cast<const CanvasGroup&>(*c).alpha;
            // The alpha used is stored beside the group, for unchanged() to compare.
            pass_->groups.emplace_back(&static_cast<const CanvasGroup&>(*c), static_cast<const CanvasGroup&>(*c).alpha);
        }
        if (c->hasKind(KindUiMask)) masked = true;
    }
    for (const auto& c : object.components())
        if (c->hasKind(KindGraphic) && c->isAlive() && c->enabled()) add(static_cast<Graphic&>(*c), groupAlpha, scale, canvasSize, masked);
    for (const auto& child : object.children()) collect(*child, groupAlpha, scale, canvasSize, masked);
}

void UiRenderer::add(Graphic& graphic, float alpha, float scale, Vec2 canvasSize, bool masked) {
    Pass& p = *pass_;
    p.graphics.push_back(&graphic);  // watched even when it draws nothing now
    // Pushed together with the graphic, before the early returns below, so placed and graphics
    // share indices. The zero counts remain for a graphic that draws nothing.
    p.placed.push_back({0, 0, 0, alpha, masked});
    ++p.stats.graphics;
    std::uint64_t before = graphic.meshBuilds();
    const UiMesh& mesh = graphic.mesh();
    p.stats.meshBuilds += graphic.meshBuilds() - before;
    if (mesh.indices.empty() || alpha <= 0) return;

    // Only a subtree under a mask or a scroll view can be clipped.
    std::optional<UiRectArea> clip = masked ? drawClipRect(graphic.sceneObject()) : std::nullopt;
    if (clip) {
        if (clip->empty()) return;
        // glScissor works in pixels, so the clip is scaled once here. Vertices keep their canvas
        // units and are scaled through uCanvasSize when drawn.
        clip = UiRectArea{clip->min * scale, clip->max * scale};
    }
    DrawMemo& memo = memoFor(graphic);
    const SpriteRegion* main = nullptr;
    SpriteRegion region;
    const Image* image = nullptr;
    std::optional<SpriteRegion> supplied = graphicTextures_ ? graphicTextures_->textureFor(graphic) : std::nullopt;
    // A supplied texture comes before the graphic's own. `image` then stays null, so the default
    // shader is used and the image's material is ignored.
    if (supplied) {
        main = &*supplied;
    } else if (graphic.graphicKind() == GraphicKind::Image) {
        image = static_cast<const Image*>(&graphic);
        // The override, else the game's sprite of that name, else the host's library.
        const std::shared_ptr<Sprite>* own =
            image->overrideSprite && image->overrideSprite->texture ? &image->overrideSprite : gameSprite(*engine_, image->sprite);
        if (own) {
            region.texture = textureCache_.get((*own)->texture);
            if (!region.texture) return;  // a texture the driver refused draws nothing
            region.uv = (*own)->uv();
            main = &region;
        } else {
            main = &spriteFor(*image, memo);
        }
    } else if (graphic.graphicKind() == GraphicKind::RawImage) {
        const std::string& name = static_cast<const RawImage&>(graphic).texture;
        // region.uv keeps its full 0 to 1 range here, even when the name is a game sprite.
        if (const auto* own = gameSprite(*engine_, name)) {
            region.texture = textureCache_.get((*own)->texture);
            if (!region.texture) return;
        } else {
            region.texture = textures_.find(name).texture;
            if (!name.empty() && !textures_.contains(name)) reportUnknownSprite(name);
        }
        main = &region;  // RawImage's own uv rectangle already chose the region
    } else if (graphic.graphicKind() == GraphicKind::Text && engine_->findService<FontLibrary>()) {
        // The mesh was built above, so glyphs it added, and any growth of the atlas, are already
        // there when its size is compared.
        mirrorAtlas(engine_->findService<FontLibrary>()->atlas());
        region.texture = atlasTexture_;
        main = &region;
    } else {
        // The white texel leaves the vertex colour as it is, which gives a flat fill.
        main = &textures_.find("");
    }
    static const std::string noMaterial;
    const Material* custom = image ? image->customMaterial.get() : nullptr;
    const ShaderProgram& program = programFor(custom ? custom->shader : image ? image->material : noMaterial);
    // These need further texture units and take the second batch test below rather than the first.
    bool extraTextures = custom ? !custom->textures().empty() : image && !image->materialTextures.empty();

    Vec2 uvMin = main->uv.min, uvSize = main->uv.size();
    auto base = static_cast<std::uint32_t>(p.vertices.size());
    // A moved parent forces a rebuild of the frame but not of this conversion: if mesh, alpha and
    // region are the same, the stored vertices are copied.
    if (memo.builds != graphic.meshBuilds() || memo.alpha != alpha || !(memo.uvMin == uvMin) || !(memo.uvSize == uvSize) ||
        memo.vertices.size() != mesh.vertices.size()) {
        memo.builds = graphic.meshBuilds();
        memo.alpha = alpha;
        memo.uvMin = uvMin;
        memo.uvSize = uvSize;
        memo.vertices.clear();
        // Mesh uv runs over the sprite's region: with a minimum of 0.25 and a size of 0.5, u = 1
        // becomes 0.75. Alpha includes the groups, so a group fading means new vertices.
        for (const UiVertex& v : mesh.vertices)
            memo.vertices.push_back({v.position.x, v.position.y, toByte(v.color.r), toByte(v.color.g), toByte(v.color.b),
                                     toByte(v.color.a * alpha), uvMin.x + v.uv.x * uvSize.x, uvMin.y + v.uv.y * uvSize.y, v.uv.x, v.uv.y});
    }
    p.vertices.insert(p.vertices.end(), memo.vertices.begin(), memo.vertices.end());
    std::size_t first = p.indices.size();
    p.placed.back().firstVertex = base;
    p.placed.back().vertexCount = static_cast<std::uint32_t>(memo.vertices.size());
    p.placed.back().firstIndex = first;
    // Mesh indices start at 0 for each graphic. With 40 vertices already in the frame, index 2
    // becomes 42.
    for (int i : mesh.indices) p.indices.push_back(base + static_cast<std::uint32_t>(i));

    if (!p.batches.empty() && !extraTextures) {
        Batch& last = p.batches.back();
        // Only the last batch is considered, because joining an earlier one would draw this
        // graphic beneath those in between. Its indices directly follow the batch's own, so a
        // larger count is enough.
        if (last.program == &program && last.canvasSize == canvasSize && sameClip(last.clip, clip) && last.textures.size() == 1 &&
            last.textures[0].second->id() == main->texture->id()) {
            last.indexCount += mesh.indices.size();
            return;
        }
    }
    // The main texture goes first and so lands on unit 0. The shared pointer keeps it alive until
    // the batch is dropped.
    std::vector<std::pair<std::string, std::shared_ptr<const Texture>>> textures{{"uMainTex", main->texture}};
    if (extraTextures && custom) {
        for (const auto& [property, texture] : custom->textures())
            if (property != "_MainTex") {
                auto gl = textureCache_.get(texture);
                // A texture the cache cannot supply is replaced by white, so the sampler still has
                // something bound.
                textures.emplace_back(property, gl ? gl : textures_.white());
            }
    } else if (extraTextures) {
        for (const auto& [property, name] : image->materialTextures) textures.emplace_back(property, textures_.find(name).texture);
    }
    if (!p.batches.empty() && extraTextures) {
        Batch& last = p.batches.back();
        // Names and textures must agree pairwise and in the same order, as the position decides
        // the unit.
        if (last.program == &program && last.canvasSize == canvasSize && sameClip(last.clip, clip) && last.textures.size() == textures.size() &&
            std::equal(textures.begin(), textures.end(), last.textures.begin(),
                       [](const auto& a, const auto& b) { return a.first == b.first && a.second->id() == b.second->id(); })) {
            last.indexCount += mesh.indices.size();
            return;
        }
    }
    p.batches.push_back({&program, std::move(textures), clip, canvasSize, first, mesh.indices.size()});
}

void UiRenderer::mirrorAtlas(GlyphAtlas& atlas) {
    // The atlas grows by replacing its image: a texture of the old size is replaced too.
    if (atlasSource_ == &atlas && atlasTexture_ && atlasTexture_->width() == atlas.image().width) return;
    // The pixels are not sent here: later labels may still add glyphs, so upload() sends them once
    // at draw time. Batches already made keep the texture they hold.
    atlasSource_ = &atlas;
    atlasTexture_ = std::make_shared<Texture>(context_, atlas.image().width, atlas.image().height, PixelFormat::Alpha8);
    atlasFullUpload_ = true;
}

void UiRenderer::uploadAtlas() {
    if (!atlasSource_ || !atlasTexture_) return;
    GlyphAtlas* atlas = atlasSource_;
    // Taken before the full upload is considered, since that upload covers the changed rectangle
    // as well.
    auto changes = atlas->takeChanges();
    if (atlasFullUpload_) {
        atlasTexture_->upload(atlas->image());
        atlasFullUpload_ = false;
        return;
    }
    if (!changes) return;
    auto [x, y, w, h] = *changes;
    const PixelImage& full = atlas->image();
    // upload() expects a packed image of the block's size, so rows are cut out of the wider atlas.
    // In an atlas 1024 wide, a block at (8, 3) starts at byte 3 * 1024 + 8 = 3080.
    PixelImage block = PixelImage::make(w, h, PixelFormat::Alpha8);
    for (int row = 0; row < h; ++row)
        std::copy_n(&full.bytes[static_cast<std::size_t>(y + row) * static_cast<std::size_t>(full.width) + static_cast<std::size_t>(x)],
                    w, &block.bytes[static_cast<std::size_t>(row) * static_cast<std::size_t>(w)]);
    atlasTexture_->upload(block, x, y);
}

namespace {
// Makes the GL buffer bound at `target` hold `now`, sending only the range that differs from `held`
// (all of it when the size changed); returns the bytes sent.
template <class T>
std::size_t sendChanges(GLenum target, const std::vector<T>& now, std::vector<T>& held, bool filled) {
    const std::size_t size = sizeof(T);
    // A new size needs new storage, and a buffer not yet filled has none, so both send everything.
    if (!filled || now.size() != held.size()) {
        glBufferData(target, static_cast<GLsizeiptr>(now.size() * size), now.data(), GL_DYNAMIC_DRAW);
        held = now;
        return now.size() * size;
    }
    // Compares bytes, not values: -0 and 0 count as different, which costs a resend but no error.
    auto same = [](const T& a, const T& b) { return std::memcmp(&a, &b, sizeof(T)) == 0; };
    // Trims equal elements from both ends. If 3 and 6 of 10 differ, elements 3 to 6 are sent,
    // including the equal ones between.
    std::size_t first = 0, last = now.size();
    while (first < last && same(now[first], held[first])) ++first;
    while (last > first && same(now[last - 1], held[last - 1])) --last;
    if (first == last) return 0;
    glBufferSubData(target, static_cast<GLintptr>(first * size), static_cast<GLsizeiptr>((last - first) * size), now.data() + first);
    // `held` has to mirror the GL buffer exactly, or the next comparison would skip data that is
    // out of date.
    std::copy(now.begin() + static_cast<std::ptrdiff_t>(first), now.begin() + static_cast<std::ptrdiff_t>(last),
              held.begin() + static_cast<std::ptrdiff_t>(first));
    return (last - first) * size;
}
}  // namespace

void UiRenderer::upload() {
    // Comes before the early return, because the atlas can change while this pass's vertices do
    // not.
    uploadAtlas();
    Pass& p = *pass_;
    if (p.drawnCurrent) {
        p.stats.uploadedBytes = 0;
        return;
    }
    // The two buffer sets take turns, so new data does not go into the set the last draw may still
    // be reading. Each keeps its own copy of what it holds, which can be two uploads old.
    p.current = 1 - p.current;
    Pass::Buffers& b = p.buffers[p.current];
    // Binding the vertex array also binds its index buffer, which the second sendChanges() writes
    // to; the vertex buffer is not part of that state and is bound separately.
    glBindVertexArray(b.vao);
    glBindBuffer(GL_ARRAY_BUFFER, b.vbo);
    p.stats.uploadedBytes = sendChanges(GL_ARRAY_BUFFER, p.vertices, b.vertices, b.filled) +
                            sendChanges(GL_ELEMENT_ARRAY_BUFFER, p.indices, b.indices, b.filled);
    b.filled = true;
    p.drawnCurrent = true;
    glBindVertexArray(0);
}

void UiRenderer::draw(int width, int height) {
    upload();
    glViewport(0, 0, width, height);
    // Order alone decides what is on top, so depth testing would interfere. Culling is off so that
    // mirrored graphics still show.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    // Alpha has its own factors so that the target gathers coverage: 0.5 over 0.5 gives 0.75,
    // where the colour factors would give 0.5.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    const Pass& p = *pass_;
    glBindVertexArray(p.buffers[p.current].vao);
    for (const Batch& b : p.batches) {
        glUseProgram(b.program->id());
        // A program without this uniform yields location -1, which GL ignores.
        glUniform2f(b.program->uniform("uCanvasSize"), b.canvasSize.x, b.canvasSize.y);
        for (std::size_t unit = 0; unit < b.textures.size(); ++unit) {
            glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
            glBindTexture(GL_TEXTURE_2D, b.textures[unit].second->id());
            glUniform1i(b.program->uniform(b.textures[unit].first.c_str()), static_cast<GLint>(unit));
        }
        // Later code that binds a texture without choosing a unit, such as Texture::upload(), then
        // works on unit 0.
        glActiveTexture(GL_TEXTURE0);
        if (b.clip) {
            glEnable(GL_SCISSOR_TEST);
            // Rounded outwards so that partly covered pixels stay: 10.4 to 20.2 becomes 10 to 21,
            // a width of 11. glScissor rejects negative sizes, hence the max.
            int x0 = static_cast<int>(std::floor(b.clip->min.x)), y0 = static_cast<int>(std::floor(b.clip->min.y));
            int x1 = static_cast<int>(std::ceil(b.clip->max.x)), y1 = static_cast<int>(std::ceil(b.clip->max.y));
            glScissor(x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0));
        } else {
            // The scissor state carries over from the batch before, so a batch without a clip has
            // to turn it off.
            glDisable(GL_SCISSOR_TEST);
        }
        // With a buffer bound the last argument is an offset in bytes: firstIndex 6 gives 24.
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(b.indexCount), GL_UNSIGNED_INT,
                       reinterpret_cast<const void*>(b.firstIndex * sizeof(std::uint32_t)));
    }
    // A scissor left on would also restrict later clears and draws outside the UI.
    glDisable(GL_SCISSOR_TEST);
    glBindVertexArray(0);
    context_.check("drawing the UI");
}

}  // namespace tw
