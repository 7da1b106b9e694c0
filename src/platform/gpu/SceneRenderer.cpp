/*
 * Draws an engine's scene: renderFrame clears the surface, draws each camera and then the UI pass
 * that has no camera, and resolves the samples if it drew into a multisampled target. For a
 * camera, drawCamera clears, draws the sky, walks the object tree and draws the camera's UI. The
 * walk queues mesh draws in pendingDraws_, and flushMeshDraws groups equal ones for instancing;
 * particles are drawn at once, after a flush. GPU copies are made at first use, keyed by id, and
 * prune() drops them at the next frame once their owner is gone.
 */
#include "platform/gpu/SceneRenderer.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/Mesh.h"
#include "platform/graphics/RenderError.h"

namespace tw {
namespace {

// A new vertex array with its vertex and index buffers, left bound for the attribute setup.
void makeVertexArray(GLuint& vao, GLuint& vbo, GLuint& ibo) {
    GLuint buffers[2] = {0, 0};
    glGenVertexArrays(1, &vao);
    glGenBuffers(2, buffers);
    vbo = buffers[0];
    ibo = buffers[1];
    // The vertex array has to be bound before the index buffer, because that binding is stored in
    // it. The GL_ARRAY_BUFFER binding is not; each glVertexAttribPointer call captures it instead.
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
}

// One interleaved vertex of 40 bytes, with the normal at 12, uv at 24 and uv2 at 32. upload()
// describes this layout to GL through offsetof, at locations 0 to 3, so a new field needs an
// attribute there too.
struct MeshVertex {
    float position[3];
    float normal[3];
    float uv[2];
    float uv2[2];
};

// rfind with position 0 tests for a prefix: a name that has "Particles/" further in counts as
// opaque.
bool blended(const std::string& shader) { return shader.rfind("Particles/", 0) == 0 || shader.rfind("Transparent/", 0) == 0; }
// Blended shaders mix over what is drawn and leave depth alone; the others draw opaque and write it.
void applyBlending(const std::string& shader) {
    if (blended(shader)) {
        glEnable(GL_BLEND);
        // Alpha is blended with its own factors so that an opaque target stays opaque: a source
        // alpha of 0.5 over 1 gives 0.5 + 0.5 = 1, where the colour factors would give 0.25 + 0.5
        // = 0.75.
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glDepthMask(GL_FALSE);
    } else {
        glDisable(GL_BLEND);
        glDepthMask(GL_TRUE);
    }
}

}  // namespace

// The sky triangle's long edge runs from (3, -1) to (-1, 3) and passes through (1, 1), so the
// whole view from -1 to 1 lies inside it. The references are borrowed and must outlive this
// object.
SceneRenderer::SceneRenderer(const GlContext& context, ShaderLibrary& shaders, TextureLibrary& textures, UiRenderer& ui, Engine& engine)
    : context_(context), shaders_(shaders), textures_(textures), ui_(ui), engine_(engine) {
    // One triangle that covers the whole view, for the sky box.
    const float corners[] = {-1, -1, 3, -1, -1, 3};
    glGenVertexArrays(1, &skyVao_);
    glGenBuffers(1, &skyVbo_);
    glBindVertexArray(skyVao_);
    glBindBuffer(GL_ARRAY_BUFFER, skyVbo_);
    glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 2 * sizeof(float), nullptr);
    glBindVertexArray(0);
    context_.check("creating the scene renderer");
    // Registered last, so a constructor that throws leaves no pointer to a dead renderer in the
    // engine.
    engine_.service<SceneGraphics>().backend = this;
}

SceneRenderer::~SceneRenderer() {
    // Another renderer may have registered since; its entry is left alone. This comes before the
    // token test because it has to happen even when the context is already gone.
    if (engine_.service<SceneGraphics>().backend == this) engine_.service<SceneGraphics>().backend = nullptr;
    if (context_.token().expired()) return;
    meshes_.clear();
    if (instanceBuffer_) glDeleteBuffers(1, &instanceBuffer_);
    for (auto& [id, p] : particles_) {
        GLuint buffers[2] = {p.vbo, p.ibo};
        glDeleteBuffers(2, buffers);
        glDeleteVertexArrays(1, &p.vao);
    }
    glDeleteBuffers(1, &skyVbo_);
    glDeleteVertexArrays(1, &skyVao_);
}

void SceneRenderer::prune() {
    // GPU copies whose owner is gone: their buffers and vertex arrays are freed with them.
    auto dropOrphans = [](auto& copies) {
        std::erase_if(copies, [](auto& kv) {
            auto cell = kv.second.owner.lock();
            // The copy stays only while the owner's liveness cell exists and still says alive; a
            // destroyed object whose cell is held elsewhere counts as gone.
            if (cell && cell->alive) return false;
            GLuint buffers[2] = {kv.second.vbo, kv.second.ibo};
            glDeleteBuffers(2, buffers);
            glDeleteVertexArrays(1, &kv.second.vao);
            return true;
        });
    };
    // This only gives up the filter's share of a mesh. The buffers are freed in ~GpuMesh when the
    // last filter using them lets go.
    std::erase_if(meshes_, [](auto& kv) {
        auto cell = kv.second.owner.lock();
        return !cell || !cell->alive;
    });
    // Runs after meshes_ was trimmed, so meshes that just lost their last user leave the lookup
    // table in the same pass.
    std::erase_if(sharedMeshes_, [](const auto& kv) { return kv.second.expired(); });
    dropOrphans(particles_);
    std::erase_if(targets_, [](const auto& kv) { return kv.second.asset.expired(); });
}

// Chooses where the frame is drawn: a multisampled target of the frame's size, or the frame itself
// when anti-aliasing is off or refused. renderFrame tells the two apart by their framebuffer.
DrawSurface SceneRenderer::multisampledSurface(const DrawSurface& frame) {
    // The quality setting is capped by the driver: 8 samples asked for where 4 is the most gives
    // 4.
    int samples = std::min(engine_.service<SceneGraphics>().quality.antiAliasing(), context_.maxSamples());
    if (samples < 2 || frame.width <= 0 || frame.height <= 0) {
        multisampled_.reset();
        return frame;
    }
    if (!multisampled_ || multisampled_->width() != frame.width || multisampled_->height() != frame.height ||
        multisampled_->samples() != samples) {
        // The old target is freed before the new one is made, so the two do not take up memory
        // together.
        multisampled_.reset();
        // A refused sample count is not tried again, which spares a failed allocation and a log
        // line in each frame. Another count in the settings gets its own attempt.
        if (samples == refusedSamples_) return frame;
        try {
            multisampled_ = std::make_unique<RenderTarget>(context_, frame.width, frame.height, true, samples);
        } catch (const RenderError& e) {
            // The driver cannot hold it: frames are drawn single-sampled rather than not at all.
            refusedSamples_ = samples;
            Log::error(std::string("frames are drawn without anti-aliasing: ") + e.what());
            return frame;
        }
    }
    return {multisampled_->framebuffer(), frame.width, frame.height};
}

const SceneRenderer::Stats& SceneRenderer::renderFrame(const DrawSurface& target) {
    stats_ = {};
    // Pruning comes before anything is queued: mesh draws hold plain pointers into these copies.
    prune();
    // Set before the first texture lookup, since the cache applies the limit when a texture is
    // fetched.
    ui_.textureCache().setMipBaseLevel(engine_.service<SceneGraphics>().quality.masterTextureLimit());
    const DrawSurface frame = multisampledSurface(target);
    // surfaceFor hands this surface to cameras without a target texture.
    frame_ = frame;
    glBindFramebuffer(GL_FRAMEBUFFER, frame.framebuffer);
    glViewport(0, 0, frame.width, frame.height);
    glDisable(GL_SCISSOR_TEST);
    // glClear leaves depth untouched while the depth mask is off, and a blended draw may have left
    // it off.
    glDepthMask(GL_TRUE);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    auto cameras = Camera::allCameras(engine_);
    for (Camera* camera : cameras) {
        try {
            // An error stops only this camera; the others and the UI are still drawn.
            drawCamera(*camera, surfaceFor(*camera));
        } catch (const RenderError& e) {
            Log::error("camera " + camera->sceneObject().name() + ": " + e.what());
        }
    }
    // The last camera may have drawn into its own texture, so the frame is bound again. The UI
    // pass without a camera then goes over the cameras' pictures.
    glBindFramebuffer(GL_FRAMEBUFFER, frame.framebuffer);
    ui_.prepare(engine_, nullptr);
    ui_.draw(frame.width, frame.height);
    // The framebuffers differ only when multisampledSurface returned its own target, so
    // multisampled_ is set here.
    if (frame.framebuffer != target.framebuffer) multisampled_->resolveInto(target.framebuffer);
    // From here on frame_ means the caller's surface, so a renderCamera call after the frame draws
    // straight into it and not into the multisampled buffers.
    frame_ = target;
    context_.check("drawing a frame");
    return stats_;
}

// Finds the surface a camera draws into and makes the GPU target of a RenderTexture at its first
// use. If that throws, the entry stays without a target and the next call tries again.
DrawSurface SceneRenderer::surfaceFor(const Camera& camera) {
    const auto& asset = camera.targetTexture;
    if (!asset) {
        if (frame_.width <= 0) throw RenderError("camera " + camera.sceneObject().name() + " has no target and no frame is being drawn");
        return frame_;
    }
    GpuTarget& t = targets_[asset->id()];
    if (!t.target) {
        t.target = std::make_unique<RenderTarget>(context_, asset->width(), asset->height(), asset->depth() > 0);
        t.asset = asset;
    }
    return {t.target->framebuffer(), t.target->width(), t.target->height()};
}

// Draws one camera on request, apart from renderFrame's loop. Unlike there, a RenderError reaches
// the caller.
void SceneRenderer::renderCamera(const Camera& camera) {
    ProfileScope drawing(engine_.profiler(), ProfileSection::Drawing);
    DrawSurface surface = surfaceFor(camera);
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    drawCamera(camera, surface);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    context_.check("rendering camera " + camera.sceneObject().name());
}

PixelImage SceneRenderer::readPixels(const RenderTexture& target) {
    ProfileScope readBack(engine_.profiler(), ProfileSection::ReadBack);
    auto it = targets_.find(target.id());
    // A texture no camera has drawn into has no GPU target yet; the caller gets a newly made image
    // of its size instead of an error.
    if (it == targets_.end() || !it->second.target) return PixelImage::make(target.width(), target.height());
    return it->second.target->read();
}

void SceneRenderer::drawCamera(const Camera& camera, const DrawSurface& surface) {
    ++stats_.cameras;
    glBindFramebuffer(GL_FRAMEBUFFER, surface.framebuffer);
    glViewport(0, 0, surface.width, surface.height);
    glDisable(GL_SCISSOR_TEST);
    // Needed for the depth clear below, which the mask would otherwise block.
    glDepthMask(GL_TRUE);
    const Material* sky = engine_.service<SceneGraphics>().settings.skybox.get();
    switch (camera.clearFlags) {
        // A sky box camera clears to its background colour as well, which is what shows when no
        // sky material is set or its shader cannot be used.
        case CameraClearFlags::Skybox:
        case CameraClearFlags::SolidColor: {
            Color c = camera.backgroundColor;
            glClearColor(c.r, c.g, c.b, c.a);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
            break;
        }
        case CameraClearFlags::Depth: glClear(GL_DEPTH_BUFFER_BIT); break;
        case CameraClearFlags::Nothing: break;
    }
    // A 1920x1080 surface gives about 1.78. A height of 0 is taken as 1 to avoid dividing by zero.
    float aspect = static_cast<float>(surface.width) / static_cast<float>(std::max(1, surface.height));
    // Points go through the camera's matrix first and the projection second, as the right-hand
    // factor applies first.
    Mat4 viewProjection = camera.projection(aspect) * camera.worldToCamera();
    cameraPosition_ = camera.sceneObject().position();
    if (camera.clearFlags == CameraClearFlags::Skybox && sky) drawSkybox(*sky, viewProjection, cameraPosition_);
    lightsFound_ = false;  // looked for at the first lit draw: scenes without lit materials skip the walk
    drawRenderers(camera, viewProjection);
    ui_.prepare(engine_, &camera);
    if (!ui_.stats().batches) return;
    glBindFramebuffer(GL_FRAMEBUFFER, surface.framebuffer);
    ui_.draw(surface.width, surface.height);
}

// Returns nullptr for a shader that cannot be had, and callers skip the draw. The failure is
// logged once per name, although the lookup is repeated at each draw.
const ShaderProgram* SceneRenderer::programFor(const std::string& name) {
    try {
        return &shaders_.get(name);
    } catch (const RenderError& e) {
        if (std::find(reportedShaders_.begin(), reportedShaders_.end(), name) == reportedShaders_.end()) {
            reportedShaders_.push_back(name);
            Log::error(std::string(e.what()) + ": objects with it are not drawn");
        }
        return nullptr;
    }
}

// Sets a material's textures, colours and numbers on the program in use, so glUseProgram has to
// come first. Texture units are handed out from firstUnit upward: mesh and particle draws pass 1,
// and mesh draws put the lightmap on unit 0; the sky passes 0.
void SceneRenderer::applyMaterial(const ShaderProgram& program, const Material& material, int firstUnit) {
    int unit = firstUnit;
    auto bindTexture = [&](const char* name, unsigned id) {
        int location = program.uniform(name);
        // A location of -1 means the program does not use the name. No unit is spent on it, so the
        // units in use stay consecutive.
        if (location < 0) return;
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        glBindTexture(GL_TEXTURE_2D, id);
        glUniform1i(location, unit);
        ++unit;
    };
    bool hasMain = false;
    for (const auto& [property, texture] : material.textures()) {
        auto gl = ui_.textureCache().get(texture);
        // A texture that is null or that the driver refused is replaced by white, so the sampler
        // still has something valid to read.
        bindTexture(property.c_str(), gl ? gl->id() : textures_.white()->id());
        hasMain = hasMain || property == "_MainTex";
    }
    if (!hasMain) bindTexture("_MainTex", textures_.white()->id());
    glActiveTexture(GL_TEXTURE0);
    // Colours default to opaque white and the main texture's scale and offset to (1, 1, 0, 0),
    // so a bare material draws its texture as it is.
    for (const char* name : {"_Color", "_Tint", "_TintColor"}) {
        int location = program.uniform(name);
        if (location < 0) continue;
        Color c = material.GetColor(name);
        glUniform4f(location, c.r, c.g, c.b, c.a);
    }
    // Runs after the defaults above, so a colour set on the material has the last word.
    for (const auto& [property, c] : material.colors()) {
        int location = program.uniform(property.c_str());
        if (location >= 0) glUniform4f(location, c.r, c.g, c.b, c.a);
    }
    for (const auto& [property, v] : material.floats()) {
        int location = program.uniform(property.c_str());
        if (location >= 0) glUniform1f(location, v);
    }
    if (int st = program.uniform("_MainTex_ST"); st >= 0) glUniform4f(st, 1, 1, 0, 0);
    // Uniform values stay in a program from one draw to the next. Without this, a material that
    // sets no glossiness would get the value of whichever material was drawn before it.
    if (int gloss = program.uniform("_Glossiness"); gloss >= 0 && !material.floats().count("_Glossiness")) glUniform1f(gloss, 0.5f);
}

// Sends the chosen lights as flat arrays of MaxLights entries; slots past uLightCount stay zero.
// The indices in chosen refer to lights_, so that list must not be gathered anew between choosing
// and drawing.
void SceneRenderer::applyLights(const ShaderProgram& program, const LitObjectLights& chosen) {
    const Color ambient = engine_.service<SceneGraphics>().settings.ambientLight;
    glUniform3f(program.uniform("uAmbient"), ambient.r, ambient.g, ambient.b);
    glUniform3f(program.uniform("uCameraPosition"), cameraPosition_.x, cameraPosition_.y, cameraPosition_.z);
    float position[3 * LitObjectLights::MaxLights] = {}, direction[3 * LitObjectLights::MaxLights] = {};
    float color[3 * LitObjectLights::MaxLights] = {}, params[4 * LitObjectLights::MaxLights] = {};
    for (int i = 0; i < chosen.count; ++i) {
        const WorldLight& l = lights_[static_cast<std::size_t>(chosen.index[static_cast<std::size_t>(i)])];
        const auto k = static_cast<std::size_t>(i);
        const float at[3] = {l.position.x, l.position.y, l.position.z}, along[3] = {l.direction.x, l.direction.y, l.direction.z};
        const float rgb[3] = {l.color.x, l.color.y, l.color.z};
        std::copy(at, at + 3, position + 3 * k);
        std::copy(along, along + 3, direction + 3 * k);
        std::copy(rgb, rgb + 3, color + 3 * k);
        float* p = params + 4 * k;
        // The inverse square of the range: 10 gives 0.01. A light without a range gets a huge
        // value instead of a division by zero.
        p[0] = l.range > 0 ? 1 / (l.range * l.range) : 1e30f;
        if (l.type == LightType::Spot) {
            // The cone's edge softens over its outer fifth.
            constexpr float degrees = static_cast<float>(M_PI) / 180;
            // spotAngle is the full cone, so half of it is the outer edge and 0.4 of it is four
            // fifths of that. At 60 degrees the cosines are about 0.866 (30 degrees) and 0.914 (24
            // degrees), which makes p[2] about 21. The lower bound of 1e-4 covers an angle of 0,
            // where both cosines are 1.
            float outer = std::cos(l.spotAngle * 0.5f * degrees), inner = std::cos(l.spotAngle * 0.4f * degrees);
            p[1] = outer;
            p[2] = 1 / std::max(inner - outer, 1e-4f);
        } else {
            // A cosine is at least -1, so it exceeds this limit by 1 or more in every direction.
            p[1] = -2;  // a cone no direction leaves
            p[2] = 1;
        }
        p[3] = l.type == LightType::Directional ? 1.0f : 0.0f;
    }
    glUniform1i(program.uniform("uLightCount"), chosen.count);
    glUniform3fv(program.uniform("uLightPosition"), LitObjectLights::MaxLights, position);
    glUniform3fv(program.uniform("uLightDirection"), LitObjectLights::MaxLights, direction);
    glUniform3fv(program.uniform("uLightColor"), LitObjectLights::MaxLights, color);
    glUniform4fv(program.uniform("uLightParams"), LitObjectLights::MaxLights, params);
}

// Draws the sky right after the clear and before the objects. Depth is neither tested nor written,
// so whatever is drawn later covers it.
void SceneRenderer::drawSkybox(const Material& material, const Mat4& viewProjection, Vec3 cameraPosition) {
    const ShaderProgram* program = programFor(material.shader);
    if (!program) return;
    ++stats_.skyboxes;
    glUseProgram(program->id());
    Mat4 inverse = viewProjection.inverse();
    glUniformMatrix4fv(program->uniform("uInverseViewProjection"), 1, GL_FALSE, inverse.m);
    glUniform3f(program->uniform("uCameraPosition"), cameraPosition.x, cameraPosition.y, cameraPosition.z);
    // Units may start at 0 here because the sky pass binds no lightmap.
    applyMaterial(*program, material, 0);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    glBindVertexArray(skyVao_);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
    // Turned back on because opaque draws and later depth clears depend on it.
    glDepthMask(GL_TRUE);
}

void SceneRenderer::drawRenderers(const Camera& camera, const Mat4& viewProjection) {
    glEnable(GL_DEPTH_TEST);
    // Equal depth has to pass: an object with several materials draws the same mesh once for each,
    // and with GL_LESS the later ones would fail against the first.
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_CULL_FACE);
    for (const auto& root : engine_.roots()) drawObject(*root, camera, viewProjection, Mat4{});
    // The walk only queues mesh draws; whatever is still waiting is drawn here, while the depth
    // test is on and this camera's lights_ are current.
    flushMeshDraws();
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glBindVertexArray(0);
}

// Visits an object and then its children, handing down the world matrix. An inactive object ends
// the walk for its whole subtree, while one on a layer the camera leaves out is only skipped
// itself.
void SceneRenderer::drawObject(const SceneObject& object, const Camera& camera, const Mat4& viewProjection, const Mat4& parentToWorld) {
    if (!object.activeInHierarchy()) return;
    Mat4 toWorld = parentToWorld * Mat4::translateRotateScale(object.localPosition, object.localRotation, object.localScale);
    const MeshRenderer* renderer = nullptr;
    const MeshFilter* filter = nullptr;
    const ParticleSystemRenderer* particleRenderer = nullptr;
    const ParticleSystem* particleSystem = nullptr;
    // If an object has several components of one kind, the last one that qualifies is used.
    for (const auto& c : object.components()) {
        if (!c->isAlive()) continue;
        if (auto* r = dynamic_cast<const MeshRenderer*>(c.get()); r && r->enabled()) renderer = r;
        if (auto* f = dynamic_cast<const MeshFilter*>(c.get())) filter = f;
        if (auto* r = dynamic_cast<const ParticleSystemRenderer*>(c.get()); r && r->enabled()) particleRenderer = r;
        if (auto* p = dynamic_cast<const ParticleSystem*>(c.get())) particleSystem = p;
    }
    if (particleRenderer && particleSystem && particleSystem->particleCount() > 0 && camera.drawsLayer(object.layer())) {
        flushMeshDraws();  // what came before in the hierarchy is drawn before the particles
        drawParticles(*particleSystem, *particleRenderer, camera, viewProjection);
    }
    if (renderer && filter && camera.drawsLayer(object.layer()) && !filter->mesh().triangles.empty()) {
        const GpuMesh* mesh = nullptr;
        try {
            // An invalid mesh or a failed upload throws; the object is then logged and left out,
            // and its children are still visited.
            mesh = meshFor(*filter);
        } catch (const std::exception& e) {
            Log::error("mesh of " + object.name() + " is not drawn: " + e.what());
        }
        if (mesh) {
            Mat4 mvp = viewProjection * toWorld;
            // Chosen at the object's first lit material and shared by its other materials. Objects
            // with unlit materials alone skip the choice.
            std::optional<LitObjectLights> lights;
            for (const auto& material : renderer->materials) {
                if (!material) continue;
                const ShaderProgram* program = programFor(material->shader);
                if (!program) continue;
                if (program->lit() && !lights) {
                    // The scene's lights are gathered once per camera, since drawCamera resets the
                    // flag.
                    if (!lightsFound_) {
                        lights_ = sceneLights(engine_);
                        lightsFound_ = true;
                    }
                    // Elements 12 to 14 of the column-major matrix hold the translation, so lights
                    // are chosen by the object's origin and not by its bounds.
                    lights = chooseLights(lights_, {toWorld.m[12], toWorld.m[13], toWorld.m[14]}, object.layer());
                }
                // The queue holds plain pointers, which must stay valid until the flush later in
                // this same walk. Unlit draws store empty lights so that they compare equal in
                // sameKind and can share a group.
                pendingDraws_.push_back({mesh, program, material.get(), renderer, blended(material->shader),
                                         program->lit() ? *lights : LitObjectLights{}, mvp, toWorld});
            }
        }
    }
    for (const auto& child : object.children()) drawObject(*child, camera, viewProjection, toWorld);
}

void SceneRenderer::drawParticles(const ParticleSystem& system, const Renderer& renderer, const Camera& camera,
                                  const Mat4& viewProjection) {
    GpuParticles& p = particles_[system.instanceId()];
    // The vertex array and its layout are made once per system; later draws only refill the
    // buffers. Locations 0, 2 and 4 carry position, uv and colour.
    if (!p.vao) {
        makeVertexArray(p.vao, p.vbo, p.ibo);
        const auto stride = static_cast<GLsizei>(sizeof(ParticleVertex));
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(offsetof(ParticleVertex, position)));
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(offsetof(ParticleVertex, uv)));
        glEnableVertexAttribArray(4);
        glVertexAttribPointer(4, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(offsetof(ParticleVertex, color)));
        // Lets prune() free these buffers once the particle system is gone.
        p.owner = system.liveness();
    }
    const Material* material = renderer.material().get();
    if (!material) {
        const std::string shader = system.material.empty() ? ShaderLibrary::ParticlesAlphaBlended : system.material;
        if (!p.fallback || p.fallback->shader != shader) p.fallback = std::make_shared<Material>(shader);
        material = p.fallback.get();
    }
    const ShaderProgram* program = programFor(material->shader);
    if (!program) return;
    // Camera-facing quads: the camera's right and up axes in the world.
    const Quat facing = camera.sceneObject().rotation();
    // The corners are written in world space, which is why uMVP below is the view-projection
    // alone, without an object matrix.
    system.fillVertexBuffer(p.buffer, facing.rotate({1, 0, 0}), facing.rotate({0, 1, 0}));
    glBindVertexArray(p.vao);
    glBindBuffer(GL_ARRAY_BUFFER, p.vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(p.buffer.vertices.size() * sizeof(ParticleVertex)), p.buffer.vertices.data(),
                 GL_STREAM_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, p.ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(p.buffer.indices.size() * sizeof(std::uint32_t)),
                 p.buffer.indices.data(), GL_STREAM_DRAW);
    glUseProgram(program->id());
    glUniformMatrix4fv(program->uniform("uMVP"), 1, GL_FALSE, viewProjection.m);
    applyMaterial(*program, *material, 1);
    // The system's own texture stands in for a material without a main texture: the game's sprite
    // of that name (its region of its texture), else the host's texture library.
    if (int main = program->uniform("_MainTex"); main >= 0 && !material->GetTexture("_MainTex") && !system.texture.empty()) {
        constexpr int unit = 7;
        unsigned id = 0;
        const SceneGraphics* graphics = engine_.findService<SceneGraphics>();
        const std::shared_ptr<Sprite>* sprite = graphics ? graphics->sprites.find(system.texture) : nullptr;
        if (sprite) {
            auto gl = ui_.textureCache().get((*sprite)->texture);
            id = gl ? gl->id() : textures_.white()->id();
            const UiRectArea uv = (*sprite)->uv();
            // Maps the quad's 0 to 1 range onto the sprite's region: with a corner at 0.25 and a
            // size of 0.5, 0 becomes 0.25 and 1 becomes 0.75. It replaces the (1, 1, 0, 0) that
            // applyMaterial set.
            if (int st = program->uniform("_MainTex_ST"); st >= 0) glUniform4f(st, uv.size().x, uv.size().y, uv.min.x, uv.min.y);
        } else {
            id = textures_.find(system.texture).texture->id();
        }
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, id);
        // Points the sampler at this unit in place of the one applyMaterial gave it with the white
        // texture.
        glUniform1i(main, unit);
        glActiveTexture(GL_TEXTURE0);
    }
    if (int st = program->uniform("_LightmapST"); st >= 0) glUniform4f(st, 1, 1, 0, 0);
    applyBlending(material->shader);
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(p.buffer.indices.size()), GL_UNSIGNED_INT, nullptr);
    ++stats_.particleDraws;
}

SceneRenderer::GpuMesh::~GpuMesh() {
    // With the context gone its GL names are gone too, so there is nothing left to delete.
    if (token.expired()) return;
    GLuint buffers[2] = {vbo, ibo};
    glDeleteBuffers(2, buffers);
    glDeleteVertexArrays(1, &vao);
}

namespace {

// Mixes in the length before the bytes, so the same values split differently between two arrays
// usually give another digest. It works on raw bytes and suits only plain element types.
template <class T>
std::size_t digestOf(std::size_t h, const std::vector<T>& values) {
    h = (h ^ values.size()) * 0x100000001b3ull;
    const auto* bytes = reinterpret_cast<const unsigned char*>(values.data());
    for (std::size_t i = 0; i < values.size() * sizeof(T); ++i) h = (h ^ bytes[i]) * 0x100000001b3ull;
    return h;
}

std::size_t digestOf(const Mesh& m) {
    std::size_t h = 0xcbf29ce484222325ull;
    h = digestOf(h, m.positions);
    h = digestOf(h, m.normals);
    h = digestOf(h, m.uv);
    h = digestOf(h, m.uv2);
    return digestOf(h, m.triangles);
}

// The deciding test after a digest match: two different meshes may share a digest, and drawing one
// for the other would show the wrong shape.
bool sameMesh(const Mesh& a, const Mesh& b) {
    return a.positions == b.positions && a.normals == b.normals && a.uv == b.uv && a.uv2 == b.uv2 && a.triangles == b.triangles;
}

}  // namespace

// Gives the GPU copy for a filter's mesh. An unchanged version answers at once; otherwise the mesh
// is hashed and looked up among the live copies before it is uploaded. Filters with equal meshes
// thus share one GpuMesh, and as sameKind compares mesh pointers, that sharing is what lets their
// draws be instanced.
const SceneRenderer::GpuMesh* SceneRenderer::meshFor(const MeshFilter& filter) {
    FilterMesh& f = meshes_[filter.instanceId()];
    if (f.mesh && f.version == filter.version()) return f.mesh.get();
    const Mesh& mesh = filter.mesh();
    // Throws before the new version is recorded, so a bad mesh is not mistaken for an up-to-date
    // one and is checked again at the next draw.
    mesh.validate();
    f.owner = filter.liveness();
    f.version = filter.version();
    f.mesh.reset();
    const std::size_t digest = digestOf(mesh);
    auto [first, last] = sharedMeshes_.equal_range(digest);
    for (auto it = first; it != last; ++it)
        if (auto shared = it->second.lock(); shared && sameMesh(shared->source, mesh)) {
            f.mesh = std::move(shared);
            return f.mesh.get();
        }
    f.mesh = upload(mesh, digest);
    // The table holds the mesh weakly, so the filters alone decide how long it lives.
    sharedMeshes_.emplace(digest, f.mesh);
    return f.mesh.get();
}

std::shared_ptr<SceneRenderer::GpuMesh> SceneRenderer::upload(const Mesh& mesh, std::size_t digest) {
    auto m = std::make_shared<GpuMesh>();
    m->token = context_.token();
    m->digest = digest;
    // A full copy of the mesh stays on the CPU for sameMesh to compare against.
    m->source = mesh;
    makeVertexArray(m->vao, m->vbo, m->ibo);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(MeshVertex), reinterpret_cast<const void*>(offsetof(MeshVertex, position)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(MeshVertex), reinterpret_cast<const void*>(offsetof(MeshVertex, normal)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(MeshVertex), reinterpret_cast<const void*>(offsetof(MeshVertex, uv)));
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, sizeof(MeshVertex), reinterpret_cast<const void*>(offsetof(MeshVertex, uv2)));
    std::vector<MeshVertex> vertices(mesh.positions.size());
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        Vec3 p = mesh.positions[i];
        // Shorter or empty arrays are filled in: the normal defaults to (0, 0, -1), uv to (0, 0)
        // and uv2 to the vertex's own uv. A mesh with positions only can therefore be uploaded.
        Vec3 n = i < mesh.normals.size() ? mesh.normals[i] : Vec3{0, 0, -1};
        Vec2 uv = i < mesh.uv.size() ? mesh.uv[i] : Vec2{0, 0};
        Vec2 uv2 = i < mesh.uv2.size() ? mesh.uv2[i] : uv;
        vertices[i] = {{p.x, p.y, p.z}, {n.x, n.y, n.z}, {uv.x, uv.y}, {uv2.x, uv2.y}};
    }
    // Copied to 32-bit values to match the GL_UNSIGNED_INT used in the draw calls.
    std::vector<std::uint32_t> indices(mesh.triangles.begin(), mesh.triangles.end());
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(MeshVertex)), vertices.data(), GL_STATIC_DRAW);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(std::uint32_t)), indices.data(), GL_STATIC_DRAW);
    // Unbound so that a later index buffer binding does not end up in this mesh's vertex array.
    glBindVertexArray(0);
    m->indexCount = static_cast<int>(indices.size());
    return m;
}

// Two draws may share a group only if everything drawGroup sets once per group is equal; the
// matrices alone may differ. A new setting taken from the renderer must be compared here as well,
// or the whole group gets the first one's value.
bool SceneRenderer::sameKind(const MeshDraw& a, const MeshDraw& b) const {
    return a.mesh == b.mesh && a.program == b.program && a.material == b.material && a.lights == b.lights &&
           a.renderer->lightmapIndex == b.renderer->lightmapIndex && a.renderer->lightmapScale == b.renderer->lightmapScale &&
           a.renderer->lightmapOffset == b.renderer->lightmapOffset;
}

void SceneRenderer::flushMeshDraws() {
    if (pendingDraws_.empty()) return;
    // Groups in the order of their first draw. Moving an opaque draw forward is safe: it writes
    // depth, and blended draws test against it; blended draws keep their order.
    struct Group {
        // An index into pendingDraws_, whose entry supplies the mesh, material, lights and
        // lightmap for the whole group.
        std::size_t first;
        std::vector<InstanceMatrices> instances;
    };
    std::vector<Group> groups;
    // Looks groups up by mesh, so a draw is compared only with groups of that mesh. It stores
    // indices because groups may move its elements as it grows.
    std::unordered_multimap<const GpuMesh*, std::size_t> opaqueGroups;
    for (std::size_t i = 0; i < pendingDraws_.size(); ++i) {
        const MeshDraw& d = pendingDraws_[i];
        Group* into = nullptr;
        if (d.blended) {
            // A blended draw may join only the newest group. Blended draws B, C, B make three
            // groups, since merging the two Bs would move the last one below C; B, B, C makes two.
            if (!groups.empty() && pendingDraws_[groups.back().first].blended && sameKind(pendingDraws_[groups.back().first], d))
                into = &groups.back();
        } else {
            auto [a, b] = opaqueGroups.equal_range(d.mesh);
            for (auto it = a; it != b && !into; ++it)
                if (sameKind(pendingDraws_[groups[it->second].first], d)) into = &groups[it->second];
            if (!into) opaqueGroups.emplace(d.mesh, groups.size());
        }
        if (!into) {
            groups.push_back({i, {}});
            // This pointer is good only until the next push_back, so it is looked up afresh for
            // each draw.
            into = &groups.back();
        }
        into->instances.push_back({d.mvp, d.model});
    }
    for (const Group& g : groups) drawGroup(pendingDraws_[g.first], g.instances);
    // Emptied after drawing, as the groups refer to its entries by index.
    pendingDraws_.clear();
}

void SceneRenderer::drawGroup(const MeshDraw& d, const std::vector<InstanceMatrices>& instances) {
    const ShaderProgram* instanced = nullptr;
    // A single draw gains nothing from instancing. If the shader has no usable instanced form, the
    // group is drawn one by one with the ordinary program.
    if (instances.size() > 1) {
        try {
            instanced = shaders_.instanced(d.program->name());
        } catch (const RenderError&) {
            instanced = nullptr;
        }
    }
    const ShaderProgram& program = instanced ? *instanced : *d.program;
    const Material& material = *d.material;
    const Renderer& renderer = *d.renderer;
    glUseProgram(program.id());
    // Starts at unit 1, which leaves unit 0 to the lightmap below.
    applyMaterial(program, material, 1);
    if (program.lit()) applyLights(program, d.lights);
    // The lightmap: the scene's entry at the renderer's index, placed by its scale and offset.
    if (int lm = program.uniform("_Lightmap"); lm >= 0) {
        const auto& maps = engine_.service<SceneGraphics>().settings.lightmaps;
        int index = renderer.lightmapIndex;
        std::shared_ptr<const Texture> texture;
        // An index outside the list, such as -1, or an entry without a colour map leaves the
        // texture null, and white is bound instead. The lookup comes before the bind because the
        // cache may bind textures itself while uploading.
        if (index >= 0 && static_cast<std::size_t>(index) < maps.size() && maps[static_cast<std::size_t>(index)].lightmapColor)
            texture = ui_.textureCache().get(maps[static_cast<std::size_t>(index)].lightmapColor);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture ? texture->id() : textures_.white()->id());
        glUniform1i(lm, 0);
    }
    if (int st = program.uniform("_LightmapST"); st >= 0)
        glUniform4f(st, renderer.lightmapScale.x, renderer.lightmapScale.y, renderer.lightmapOffset.x, renderer.lightmapOffset.y);
    applyBlending(material.shader);
    glBindVertexArray(d.mesh->vao);
    // Meshes have no colour array at location 4, so shaders that read one get this constant opaque
    // white.
    glVertexAttrib4f(4, 1, 1, 1, 1);
    // Counts objects, while drawCalls counts GL calls: 50 equal meshes add 50 here and, when
    // instanced, 1 there.
    stats_.meshDraws += static_cast<int>(instances.size());
    if (!instanced) {
        const int mvp = program.uniform("uMVP"), model = program.uniform("uModel");
        for (const InstanceMatrices& m : instances) {
            glUniformMatrix4fv(mvp, 1, GL_FALSE, m.mvp.m);
            // The world matrix is sent only to programs that use it; uMVP already contains it for
            // the position.
            if (model >= 0) glUniformMatrix4fv(model, 1, GL_FALSE, m.model.m);
            glDrawElements(GL_TRIANGLES, d.mesh->indexCount, GL_UNSIGNED_INT, nullptr);
            ++stats_.drawCalls;
        }
        return;
    }
    // Two matrices per instance (clip and world), four columns each at consecutive locations; the
    // buffer is given new storage each time, so the driver never waits for a frame still reading
    // the old one.
    if (!instanceBuffer_) glGenBuffers(1, &instanceBuffer_);
    glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer_);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(instances.size() * sizeof(InstanceMatrices)), instances.data(), GL_STREAM_DRAW);
    constexpr int firsts[2] = {ShaderLibrary::InstanceMvpLocation, ShaderLibrary::InstanceModelLocation};
    for (int matrix = 0; matrix < 2; ++matrix)
        for (int column = 0; column < 4; ++column) {
            const auto location = static_cast<GLuint>(firsts[matrix] + column);
            // Byte offset of a column: with 64-byte matrices, column 2 of the world matrix lies at
            // 64 + 2 * 16 = 96.
            const std::size_t offset = static_cast<std::size_t>(matrix) * sizeof(Mat4) + static_cast<std::size_t>(column) * 4 * sizeof(float);
            glEnableVertexAttribArray(location);
            glVertexAttribPointer(location, 4, GL_FLOAT, GL_FALSE, sizeof(InstanceMatrices), reinterpret_cast<const void*>(offset));
            // Moves the attribute on once per instance instead of once per vertex.
            glVertexAttribDivisor(location, 1);
        }
    glDrawElementsInstanced(GL_TRIANGLES, d.mesh->indexCount, GL_UNSIGNED_INT, nullptr, static_cast<GLsizei>(instances.size()));
    ++stats_.drawCalls;
    // The vertex array belongs to the mesh and also serves draws without instancing. Left enabled,
    // these attributes would go on reading from the instance buffer there.
    for (int matrix = 0; matrix < 2; ++matrix)
        for (int column = 0; column < 4; ++column) glDisableVertexAttribArray(static_cast<GLuint>(firsts[matrix] + column));
}

}  // namespace tw
