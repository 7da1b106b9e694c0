#include "platform/gpu/UiRenderer.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>

#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/graphics/Camera.h"
#include "platform/uikit/Canvas.h"
#include "platform/uikit/Graphic.h"
#include "platform/uikit/RectMask.h"
#include "platform/text/Font.h"

namespace tw {
namespace {

// NaN counts as 0, so a bad colour from a script cannot reach an undefined conversion.
std::uint8_t toByte(float v) { return v > 0 ? static_cast<std::uint8_t>(clamp01(v) * 255.0f + 0.5f) : 0; }

bool sameClip(const std::optional<UiRectArea>& a, const std::optional<UiRectArea>& b) {
    return a.has_value() == b.has_value() && (!a || *a == *b);
}

// Whether `camera` (null: the overlay pass) draws `canvas`.
bool drawnBy(const Canvas& canvas, const Camera* camera) {
    const Camera* own = canvas.renderMode == CanvasRenderMode::ScreenSpaceCamera ? canvas.worldCamera.get() : nullptr;
    if (!camera) return own == nullptr;
    return own == camera && camera->drawsLayer(canvas.sceneObject().layer());
}

void findCanvases(const SceneObject& o, const Camera* camera, std::vector<const Canvas*>& out) {
    if (!o.activeInHierarchy()) return;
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
    GLuint ids[2] = {0, 0};
    glGenVertexArrays(1, &vao_);
    glGenBuffers(2, ids);
    vbo_ = ids[0];
    ibo_ = ids[1];
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<const void*>(offsetof(Vertex, x)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), reinterpret_cast<const void*>(offsetof(Vertex, r)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<const void*>(offsetof(Vertex, u)));
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<const void*>(offsetof(Vertex, u1)));
    glBindVertexArray(0);
    context_.check("creating the UI renderer");
}

UiRenderer::~UiRenderer() {
    if (!context_.token().expired()) {
        GLuint ids[2] = {vbo_, ibo_};
        glDeleteBuffers(2, ids);
        glDeleteVertexArrays(1, &vao_);
    }
}

UiRenderer::DrawMemo& UiRenderer::memoFor(Graphic& graphic) {
    std::uint32_t slot = graphic.renderSlot;
    if (slot < memos_.size() && memos_[slot].owner == graphic.instanceId()) return memos_[slot];
    graphic.renderSlot = static_cast<std::uint32_t>(memos_.size());
    memos_.emplace_back();
    memos_.back().owner = graphic.instanceId();
    return memos_.back();
}

const SpriteRegion& UiRenderer::spriteFor(const Image& image, DrawMemo& m) {
    if (m.region && m.libraryVersion == textures_.version() && m.name == image.sprite) return *m.region;
    m.name = image.sprite;
    m.libraryVersion = textures_.version();
    m.region = &textures_.find(image.sprite);
    if (!image.sprite.empty() && !textures_.contains(image.sprite)) reportUnknownSprite(image.sprite);
    return *m.region;
}

void UiRenderer::reportUnknownSprite(const std::string& name) {
    if (std::find(reportedSprites_.begin(), reportedSprites_.end(), name) != reportedSprites_.end()) return;
    reportedSprites_.push_back(name);
    Log::error("no sprite named \"" + name + "\" in the texture library: drawn white (TextureLibrary.AddSprite names one)");
}

const ShaderProgram& UiRenderer::programFor(const std::string& material) {
    if (material.empty() && defaultProgram_) return *defaultProgram_;
    if (material.empty() || !shaders_.has(material)) {
        if (!material.empty() && std::find(reportedMaterials_.begin(), reportedMaterials_.end(), material) == reportedMaterials_.end()) {
            reportedMaterials_.push_back(material);
            Log::error("no shader named " + material + ": drawn with " + ShaderLibrary::UiDefault);
        }
        return shaders_.get(ShaderLibrary::UiDefault);
    }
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
    defaultProgram_ = &shaders_.get(ShaderLibrary::UiDefault);
    // Memos of images that are gone are dropped once they outnumber the images drawn.
    if (engine.structureVersion != memoStructure_) {
        memoStructure_ = engine.structureVersion;
        if (memos_.size() > 2 * static_cast<std::size_t>(stats_.graphics) + 64) memos_.clear();
    }
    vertices_.clear();
    indices_.clear();
    batches_.clear();
    stats_ = {};
    engine_ = &engine;
    std::vector<const Canvas*> canvases;
    for (const auto& root : engine.roots()) findCanvases(*root, camera, canvases);
    std::stable_sort(canvases.begin(), canvases.end(), [](const Canvas* a, const Canvas* b) { return a->sortingOrder < b->sortingOrder; });
    for (const Canvas* canvas : canvases) {
        ++stats_.canvases;
        collect(canvas->sceneObject(), 1.0f, canvas->scaleFactor(), canvas->size(), false);
    }
    stats_.batches = static_cast<int>(batches_.size());
    stats_.vertices = static_cast<int>(vertices_.size());
    return stats_;
}

void UiRenderer::collect(const SceneObject& object, float groupAlpha, float scale, Vec2 canvasSize, bool masked) {
    if (!object.activeInHierarchy()) return;
    for (const auto& c : object.components()) {
        if (!c->isAlive()) continue;
        if (c->hasKind(KindCanvasGroup) && c->enabled()) groupAlpha *= static_cast<const CanvasGroup&>(*c).alpha;
        if (c->hasKind(KindUiMask)) masked = true;
    }
    for (const auto& c : object.components())
        if (c->hasKind(KindGraphic) && c->isAlive() && c->enabled()) add(static_cast<Graphic&>(*c), groupAlpha, scale, canvasSize, masked);
    for (const auto& child : object.children()) collect(*child, groupAlpha, scale, canvasSize, masked);
}

void UiRenderer::add(Graphic& graphic, float alpha, float scale, Vec2 canvasSize, bool masked) {
    ++stats_.graphics;
    std::uint64_t before = graphic.meshBuilds();
    const UiMesh& mesh = graphic.mesh();
    stats_.meshBuilds += graphic.meshBuilds() - before;
    if (mesh.indices.empty() || alpha <= 0) return;

    // Only a subtree under a mask or a scroll view can be clipped.
    std::optional<UiRectArea> clip = masked ? drawClipRect(graphic.sceneObject()) : std::nullopt;
    if (clip) {
        if (clip->empty()) return;
        clip = UiRectArea{clip->min * scale, clip->max * scale};
    }
    DrawMemo& memo = memoFor(graphic);
    const SpriteRegion* main = nullptr;
    SpriteRegion region;
    const Image* image = nullptr;
    std::optional<SpriteRegion> supplied = graphicTextures_ ? graphicTextures_->textureFor(graphic) : std::nullopt;
    if (supplied) {
        main = &*supplied;
    } else if (graphic.graphicKind() == GraphicKind::Image) {
        image = static_cast<const Image*>(&graphic);
        // The override, else the game's sprite of that name, else the host's library.
        const std::shared_ptr<Sprite>* own =
            image->overrideSprite && image->overrideSprite->texture ? &image->overrideSprite : engine_->service<SceneGraphics>().sprites.find(image->sprite);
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
        if (const auto* own = engine_->service<SceneGraphics>().sprites.find(name)) {
            region.texture = textureCache_.get((*own)->texture);
            if (!region.texture) return;
        } else {
            region.texture = textures_.find(name).texture;
            if (!name.empty() && !textures_.contains(name)) reportUnknownSprite(name);
        }
        main = &region;  // RawImage's own uv rectangle already chose the region
    } else if (graphic.graphicKind() == GraphicKind::Text && engine_->findService<FontLibrary>()) {
        mirrorAtlas(engine_->findService<FontLibrary>()->atlas());
        region.texture = atlasTexture_;
        main = &region;
    } else {
        main = &textures_.find("");
    }
    static const std::string noMaterial;
    const Material* custom = image ? image->customMaterial.get() : nullptr;
    const ShaderProgram& program = programFor(custom ? custom->shader : image ? image->material : noMaterial);
    bool extraTextures = custom ? !custom->textures().empty() : image && !image->materialTextures.empty();

    Vec2 uvMin = main->uv.min, uvSize = main->uv.size();
    auto base = static_cast<std::uint32_t>(vertices_.size());
    if (memo.builds != graphic.meshBuilds() || memo.alpha != alpha || !(memo.uvMin == uvMin) || !(memo.uvSize == uvSize) ||
        memo.vertices.size() != mesh.vertices.size()) {
        memo.builds = graphic.meshBuilds();
        memo.alpha = alpha;
        memo.uvMin = uvMin;
        memo.uvSize = uvSize;
        memo.vertices.clear();
        for (const UiVertex& v : mesh.vertices)
            memo.vertices.push_back({v.position.x, v.position.y, toByte(v.color.r), toByte(v.color.g), toByte(v.color.b),
                                     toByte(v.color.a * alpha), uvMin.x + v.uv.x * uvSize.x, uvMin.y + v.uv.y * uvSize.y, v.uv.x, v.uv.y});
    }
    vertices_.insert(vertices_.end(), memo.vertices.begin(), memo.vertices.end());
    std::size_t first = indices_.size();
    for (int i : mesh.indices) indices_.push_back(base + static_cast<std::uint32_t>(i));

    if (!batches_.empty() && !extraTextures) {
        Batch& last = batches_.back();
        if (last.program == &program && last.canvasSize == canvasSize && sameClip(last.clip, clip) && last.textures.size() == 1 &&
            last.textures[0].second->id() == main->texture->id()) {
            last.indexCount += mesh.indices.size();
            return;
        }
    }
    std::vector<std::pair<std::string, std::shared_ptr<const Texture>>> textures{{"uMainTex", main->texture}};
    if (extraTextures && custom) {
        for (const auto& [property, texture] : custom->textures())
            if (property != "_MainTex") {
                auto gl = textureCache_.get(texture);
                textures.emplace_back(property, gl ? gl : textures_.white());
            }
    } else if (extraTextures) {
        for (const auto& [property, name] : image->materialTextures) textures.emplace_back(property, textures_.find(name).texture);
    }
    if (!batches_.empty() && extraTextures) {
        Batch& last = batches_.back();
        if (last.program == &program && last.canvasSize == canvasSize && sameClip(last.clip, clip) && last.textures.size() == textures.size() &&
            std::equal(textures.begin(), textures.end(), last.textures.begin(),
                       [](const auto& a, const auto& b) { return a.first == b.first && a.second->id() == b.second->id(); })) {
            last.indexCount += mesh.indices.size();
            return;
        }
    }
    batches_.push_back({&program, std::move(textures), clip, canvasSize, first, mesh.indices.size()});
}

void UiRenderer::mirrorAtlas(GlyphAtlas& atlas) {
    if (atlasSource_ == &atlas && atlasTexture_) return;
    atlasSource_ = &atlas;
    atlasTexture_ = std::make_shared<Texture>(context_, atlas.image().width, atlas.image().height, PixelFormat::Alpha8);
    atlasFullUpload_ = true;
}

void UiRenderer::uploadAtlas() {
    if (!atlasSource_ || !atlasTexture_) return;
    GlyphAtlas* atlas = atlasSource_;
    auto changes = atlas->takeChanges();
    if (atlasFullUpload_) {
        atlasTexture_->upload(atlas->image());
        atlasFullUpload_ = false;
        return;
    }
    if (!changes) return;
    auto [x, y, w, h] = *changes;
    const PixelImage& full = atlas->image();
    PixelImage block = PixelImage::make(w, h, PixelFormat::Alpha8);
    for (int row = 0; row < h; ++row)
        std::copy_n(&full.bytes[static_cast<std::size_t>(y + row) * static_cast<std::size_t>(full.width) + static_cast<std::size_t>(x)],
                    w, &block.bytes[static_cast<std::size_t>(row) * static_cast<std::size_t>(w)]);
    atlasTexture_->upload(block, x, y);
}

void UiRenderer::draw(int width, int height) {
    uploadAtlas();
    glViewport(0, 0, width, height);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices_.size() * sizeof(Vertex)), vertices_.data(), GL_STREAM_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices_.size() * sizeof(std::uint32_t)), indices_.data(), GL_STREAM_DRAW);
    for (const Batch& b : batches_) {
        glUseProgram(b.program->id());
        glUniform2f(b.program->uniform("uCanvasSize"), b.canvasSize.x, b.canvasSize.y);
        for (std::size_t unit = 0; unit < b.textures.size(); ++unit) {
            glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
            glBindTexture(GL_TEXTURE_2D, b.textures[unit].second->id());
            glUniform1i(b.program->uniform(b.textures[unit].first.c_str()), static_cast<GLint>(unit));
        }
        glActiveTexture(GL_TEXTURE0);
        if (b.clip) {
            glEnable(GL_SCISSOR_TEST);
            int x0 = static_cast<int>(std::floor(b.clip->min.x)), y0 = static_cast<int>(std::floor(b.clip->min.y));
            int x1 = static_cast<int>(std::ceil(b.clip->max.x)), y1 = static_cast<int>(std::ceil(b.clip->max.y));
            glScissor(x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0));
        } else {
            glDisable(GL_SCISSOR_TEST);
        }
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(b.indexCount), GL_UNSIGNED_INT,
                       reinterpret_cast<const void*>(b.firstIndex * sizeof(std::uint32_t)));
    }
    glDisable(GL_SCISSOR_TEST);
    glBindVertexArray(0);
    context_.check("drawing the UI");
}

}  // namespace tw
