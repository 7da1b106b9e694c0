/*
 * Describes the render assets, scene settings, cameras, lights and renderers to the script binder,
 * so that scripts can create and change them. bindRenderTypes is the entry point and runs two
 * groups of definitions. Objects such as textures and materials are bound member by member, with
 * small lambdas where a script value needs converting. The library, scene and quality classes have
 * static members instead, which look up the current engine's SceneGraphics at each call, so they
 * act on whichever engine is current and keep no pointer to it.
 */
#include "platform/graphics/RenderBinding.h"

#include <stdexcept>

#include "platform/engine/Engine.h"
#include "platform/graphics/Camera.h"
#include "platform/graphics/Light.h"
#include "platform/graphics/RenderError.h"
#include "platform/graphics/RenderStoredValues.h"
#include "platform/binding/ClassBinder.h"
#include "platform/engine/StoredMath.h"

namespace tw {
namespace {

// Copies the script's bytes by iterator range, not as a C string, so zero bytes inside a PNG or
// JPEG survive and the decoder owns its input.
std::vector<std::uint8_t> bytesOf(const ScriptBytes& b) { return {b.data.begin(), b.data.end()}; }

// A material's shader as scripts give it: a name, or a Shader.
std::string shaderNameOf(const ScriptValue& v) {
    // A plain name is taken as it is, with no check that a renderer has such a shader; only
    // Shader.Find makes that check.
    if (const auto* name = std::get_if<std::string>(&v.value)) return *name;
    // Without a Lua state there is nothing to push the referenced value onto, so such a reference
    // falls through to the error at the end.
    if (const auto* ref = std::get_if<ScriptRef>(&v.value); ref && ref->state()) {
        lua_State* L = ref->state();
        ref->push(L);
        std::shared_ptr<Shader> shader;
        try {
            // Reads the value just pushed as a Shader. A value of another type raises ArgError,
            // which is swallowed so that the pop below still runs and the caller gets the
            // RenderError that names Material.shader.
            shader = Stack<std::shared_ptr<Shader>>::get(L, -1);
        } catch (const ArgError&) {
        }
        // Takes off the value pushed above, whether or not it was a Shader, to leave the Lua stack
        // as it was found. The shared_ptr keeps the shader alive after the pop, so its name can
        // still be read.
        lua_pop(L, 1);
        if (shader) return shader->name;
    }
    throw RenderError("Material.shader: a shader name or a Shader expected");
}

// Defines the value types that scripts make or look up, then the static classes for the scene's
// state. Members given only a getter, such as a texture's width, have no way here to be assigned;
// those bound as fields refer straight to the C++ member.
void bindAssets() {
    defineEnum<FilterMode>("FilterMode")
        .value("Point", FilterMode::Point)
        .value("Bilinear", FilterMode::Bilinear)
        .value("Trilinear", FilterMode::Trilinear);
    defineEnum<TextureWrapMode>("TextureWrapMode").value("Repeat", TextureWrapMode::Repeat).value("Clamp", TextureWrapMode::Clamp);
    // Pixel changes from scripts follow the C++ rule: SetPixel calls first, then one Apply.
    // LoadImage needs no Apply after it because it calls Apply itself. ReadPixels is not among the
    // members bound here.
    defineClass<Texture2D>("Texture2D")
        .constructor<int, int>()
        .property("width", &Texture2D::width)
        .property("height", &Texture2D::height)
        .field("filterMode", &Texture2D::filterMode)
        .field("wrapMode", &Texture2D::wrapMode)
        .field("name", &Texture2D::name)
        .method("GetPixel", &Texture2D::GetPixel, doc("The pixel at (x, y) from the bottom-left corner.", {"x", "y"}))
        .method("SetPixel", &Texture2D::SetPixel, doc("Sets a pixel; Apply shows the change.", {"x", "y", "color"}))
        .method("Apply", &Texture2D::Apply, doc("Uploads the changed pixels before the next draw."))
        .method("LoadImage", [](Texture2D& t, const ScriptBytes& b) { t.LoadImage(bytesOf(b)); },
                doc("Decodes PNG or JPEG bytes into the texture, which takes the image's size.", {"data"}))
        .method("EncodeToPNG", [](Texture2D& t) {
            // The encoder returns a byte vector while scripts receive ScriptBytes, so the file is
            // copied into a string of the same length, zero bytes included.
            auto png = t.EncodeToPNG();
            return ScriptBytes{std::string(png.begin(), png.end())};
        }, doc("The pixels as a PNG file."))
        .describe("An image in memory that materials, sprites and images draw.");
    // Create is the one way offered here to make a sprite, and the properties have getters only,
    // so a script cannot move the rectangle outside the texture after Create has checked it.
    // Leaving out pixelsPerUnit gives 100.
    defineClass<Sprite>("Sprite")
        .staticMethod("Create", &Sprite::Create, defaults(Sprite::DefaultPixelsPerUnit),
                      doc("A sprite of rect (pixels from the bottom-left) of texture, pivot relative to rect.",
                          {"texture", "rect", "pivot", "pixelsPerUnit"}))
        .property("texture", [](Sprite& s) { return s.texture; })
        .property("rect", [](Sprite& s) { return s.rect; })
        .property("pivot", [](Sprite& s) { return s.pivot; })
        .property("pixelsPerUnit", [](Sprite& s) { return s.pixelsPerUnit; })
        .describe("A rectangle of a texture, with a pivot and pixels per unit.");
    // Binds SpriteNames under another name and without a constructor: scripts do not hold a
    // library, they reach the one in the current engine's SceneGraphics.
    defineClass<SpriteNames>("TextureLibrary")
        .staticMethod("AddSprite", [](const std::string& name, std::shared_ptr<Sprite> sprite) {
            Engine::current().service<SceneGraphics>().sprites.add(name, std::move(sprite));
        }, doc("Names a sprite for Image.sprite and scene files; a name added again is replaced.", {"name", "sprite"}))
        .staticMethod("AddTexture", [](const std::string& name, std::shared_ptr<Texture2D> texture) {
            // Must come before the size is read on the next line, which would dereference a null
            // texture; the check inside Sprite::Create would be too late.
            if (!texture) throw RenderError("TextureLibrary.AddTexture: no texture for " + name);
            // The size is taken while this function still holds the texture, because the next line
            // moves the pointer into Create.
            float w = static_cast<float>(texture->width()), h = static_cast<float>(texture->height());
            // A 256x128 texture becomes a sprite with the rectangle (0, 0) to (256, 128), its
            // pivot at the centre and 100 pixels per unit. An empty name is refused by add, after
            // the sprite has been made.
            Engine::current().service<SceneGraphics>().sprites.add(name, Sprite::Create(std::move(texture), {{0, 0}, {w, h}}, {0.5f, 0.5f}));
        }, doc("Names a whole texture as a sprite.", {"name", "texture"}))
        .staticMethod("Remove", [](const std::string& name) { return Engine::current().service<SceneGraphics>().sprites.remove(name); },
                      doc("Forgets a name; true when it was known.", {"name"}))
        .staticMethod("Contains", [](const std::string& name) { return Engine::current().service<SceneGraphics>().sprites.find(name) != nullptr; },
                      doc("", {"name"}))
        .staticMethod("GetSprite", [](const std::string& name) -> std::shared_ptr<Sprite> {
            // The pointer refers to the map's own entry, so the shared_ptr is copied out before
            // returning; the script's sprite then outlives a later Remove or replacement.
            const auto* s = Engine::current().service<SceneGraphics>().sprites.find(name);
            return s ? *s : nullptr;
        }, doc("The sprite of that name, or nil.", {"name"}))
        .describe("The sprites that images name: Image.sprite = \"name\" and a scene file's \"sprite\" field draw the sprite added "
                  "under that name; an unknown name draws white and logs an error naming it.");
    // There is no constructor, so scripts get a Shader from Find, which makes a new object at each
    // call. Two results for one name are separate objects holding equal names.
    defineClass<Shader>("Shader")
        .staticMethod("Find", &Shader::Find, doc("The shader of that name, or nil when the renderer has none so named.", {"name"}))
        .property("name", [](Shader& s) { return s.name; })
        .describe("A shader of the renderer, found by name: built-in ones (\"Standard\", \"Unlit/Texture\", \"Lightmapped/Texture\", "
                  "\"Particles/Alpha Blended\", \"Skybox/Panoramic\", \"UI/Default\", \"UI/Hollow\") and the shader folder's.");
    // The shader property is uneven on purpose of its types: the setter takes a name or a Shader
    // through shaderNameOf, while the getter gives back the name as a string. color and
    // mainTexture are shortcuts for the _Color and _MainTex entries, so a value set one way is
    // read the other way too, and an unset color reads as opaque white.
    defineClass<Material>("Material")
        .constructor<std::string>()
        .property("shader", [](Material& m) { return m.shader; }, [](Material& m, const ScriptValue& v) { m.shader = shaderNameOf(v); },
                  doc("The name of the shader it draws with; set with a name or a Shader (Shader.Find)."))
        .property("color", [](Material& m) { return m.GetColor("_Color"); }, [](Material& m, Color c) { m.SetColor("_Color", c); })
        .property("mainTexture", [](Material& m) { return m.GetTexture("_MainTex"); },
                  [](Material& m, std::shared_ptr<Texture2D> t) { m.SetTexture("_MainTex", std::move(t)); })
        .method("SetTexture", &Material::SetTexture, doc("Sets (nil: removes) a texture property.", {"name", "texture"}))
        .method("GetTexture", &Material::GetTexture, doc("A texture property, or nil.", {"name"}))
        .method("SetColor", &Material::SetColor, doc("", {"name", "color"}))
        .method("GetColor", &Material::GetColor, doc("A colour property; white when unset.", {"name"}))
        .method("SetFloat", &Material::SetFloat, doc("", {"name", "value"}))
        .method("GetFloat", &Material::GetFloat, doc("A float property; 0 when unset.", {"name"}))
        .method("HasProperty", &Material::HasProperty, doc("", {"name"}))
        .describe("A shader and its named textures, colours and floats.");
    // Two constructors are listed because a C++ default argument is not part of the constructor's
    // type. The two-number form leaves depthBits to its default of 24, and the three-number form
    // passes it on. The size is fixed once made, as width, height and depth have getters only.
    defineClass<RenderTexture>("RenderTexture")
        .constructor<int, int>()
        .constructor<int, int, int>()
        .property("width", &RenderTexture::width)
        .property("height", &RenderTexture::height)
        .property("depth", &RenderTexture::depth)
        .describe("An off-screen target that a camera draws into.");
    // These static members read and write the settings of the current engine, so a change is seen
    // by whatever next reads that engine's SceneGraphics.
    defineClass<RenderSettings>("RenderSettings")
        .staticProperty("skybox", [] { return Engine::current().service<SceneGraphics>().settings.skybox; },
                        [](std::shared_ptr<Material> m) { Engine::current().service<SceneGraphics>().settings.skybox = std::move(m); },
                        doc("The scene's sky box material."))
        .staticProperty("lightmapCount", [] { return static_cast<int>(Engine::current().service<SceneGraphics>().settings.lightmaps.size()); })
        .staticMethod("GetLightmap", [](int i) -> std::shared_ptr<Texture2D> {
            const auto& maps = Engine::current().service<SceneGraphics>().settings.lightmaps;
            // The negative test comes first because the cast would turn -1 into a huge unsigned
            // number. With two lightmaps, 0 and 1 are valid and 2 gives nil.
            if (i < 0 || static_cast<std::size_t>(i) >= maps.size()) return nullptr;
            return maps[static_cast<std::size_t>(i)].lightmapColor;
        }, doc("The colour texture of lightmap i, or nil.", {"index"}))
        .staticMethod("SetLightmaps", [](const std::vector<std::shared_ptr<Texture2D>>& textures) {
            // The new list is completed before it replaces the old one, so an exception while it
            // is being built leaves the scene's lightmaps as they were.
            std::vector<LightmapData> maps;
            // Each texture takes one entry, even a null one, so later indices do not shift. The
            // direction and shadow-mask textures are set to null, so any that the old entries
            // carried are dropped with them.
            for (const auto& t : textures) maps.push_back({t, nullptr, nullptr});
            Engine::current().service<SceneGraphics>().settings.lightmaps = std::move(maps);
        }, doc("Replaces the scene's lightmaps: entry i is lightmap index i.", {"textures"}))
        .staticProperty("ambientLight", [] { return Engine::current().service<SceneGraphics>().settings.ambientLight; },
                        [](Color c) { Engine::current().service<SceneGraphics>().settings.ambientLight = c; },
                        doc("The light the lit shader adds to every surface, whatever its lights."))
        .describe("The scene's sky box, lightmaps and ambient light.");
    // Assignments go through the checked setters, so a value such as 3 for antiAliasing raises
    // RenderError and the old value stays. The starting antiAliasing is read from the environment
    // when the engine's QualitySettings is constructed, not when a script first asks for it.
    defineClass<QualitySettings>("QualitySettings")
        .staticProperty("antiAliasing", [] { return Engine::current().service<SceneGraphics>().quality.antiAliasing(); },
                        [](int v) { Engine::current().service<SceneGraphics>().quality.setAntiAliasing(v); },
                        doc("Samples per pixel of the frame: 0 (off), 2, 4 (the default, or settings.json's antiAliasing) or 8."))
        .staticProperty("vSyncCount", [] { return Engine::current().service<SceneGraphics>().quality.vSyncCount(); },
                        [](int v) { Engine::current().service<SceneGraphics>().quality.setVSyncCount(v); },
                        doc("0: frames are paced by Application.targetFrameRate; 1 to 4: the window shows a frame every that many "
                            "display refreshes and the target frame rate is not used."))
        .staticProperty("masterTextureLimit", [] { return Engine::current().service<SceneGraphics>().quality.masterTextureLimit(); },
                        [](int v) { Engine::current().service<SceneGraphics>().quality.setMasterTextureLimit(v); },
                        doc("Texture quality, 0 to 4: trilinear (mipmapped) textures draw from their mip level of that number "
                            "(1: half size)."))
        .describe("How finely frames are drawn.");
}

// Defines the types that sit on scene objects. Members tagged authored are set apart from those
// without the tag, so a new member needs a decision on which kind it is.
void bindComponents() {
    defineEnum<CameraClearFlags>("CameraClearFlags")
        .value("Skybox", CameraClearFlags::Skybox)
        .value("SolidColor", CameraClearFlags::SolidColor)
        .value("Depth", CameraClearFlags::Depth)
        .value("Nothing", CameraClearFlags::Nothing);
    // Every field here is tagged authored except targetTexture, which refers to a RenderTexture
    // object. An orthographicSize of 5 shows 10 world units from bottom to top, and a cullingMask
    // of 9 (bits 0 and 3) draws layers 0 and 3.
    defineClass<Camera>("Camera")
        .base<SceneComponent>()
        .component()
        .field("clearFlags", &Camera::clearFlags, authored)
        .field("backgroundColor", &Camera::backgroundColor, authored)
        .field("orthographic", &Camera::orthographic, authored)
        .field("orthographicSize", &Camera::orthographicSize, authored, doc("Half the view's height in world units."))
        .field("fieldOfView", &Camera::fieldOfView, authored, doc("The vertical angle of view in degrees."))
        .field("nearClipPlane", &Camera::nearClipPlane, authored)
        .field("farClipPlane", &Camera::farClipPlane, authored)
        .field("cullingMask", &Camera::cullingMask, authored, doc("Bit i set: layer i is drawn."))
        .field("depth", &Camera::depth, authored, doc("Cameras draw in increasing depth."))
        .field("targetTexture", &Camera::targetTexture, doc("Where it draws; nil: the screen."))
        .method("Render", &Camera::Render, doc("Draws the camera now."))
        .staticProperty("main", [] { return Camera::main(); }, doc("The enabled camera of lowest depth, or nil."))
        .describe("A view of the scene drawn into the screen or a render texture.");
    defineEnum<LightType>("LightType").value("Spot", LightType::Spot).value("Directional", LightType::Directional).value("Point", LightType::Point);
    // With spotAngle as the whole opening, a value of 60 reaches 30 degrees to either side of the
    // light's axis.
    defineClass<Light>("Light")
        .base<SceneComponent>()
        .component()
        .field("type", &Light::type, authored)
        .field("color", &Light::color, authored)
        .field("intensity", &Light::intensity, authored, doc("Multiplies the colour."))
        .field("range", &Light::range, authored, doc("Point and spot lights: where they have faded out."))
        .field("spotAngle", &Light::spotAngle, authored, doc("Spot lights: the cone's whole opening in degrees."))
        .field("cullingMask", &Light::cullingMask, authored, doc("Bit i set: objects on layer i are lit by it."))
        .describe("Lights the meshes of the Standard shader: a directional light along its object's +z, a point light out "
                  "to its range, a spot light in a cone along its +z. Each object is lit by at most 4: directional ones "
                  "first, then those strongest at its position.");
    // The shared base of the renderers below, and unlike them not marked as a component itself.
    // material goes through a getter and setter, being a view of the first entry in materials. The
    // lightmap placement can be set as two pairs or as one group of four.
    defineClass<Renderer>("Renderer")
        .base<SceneComponent>()
        .property("material", &Renderer::material, &Renderer::setMaterial, authored,
                  doc("The first material; authored as the name of its shader."))
        .field("materials", &Renderer::materials, doc("Each draws the whole mesh, in order."))
        .field("lightmapIndex", &Renderer::lightmapIndex, authored, doc("The scene's lightmap it samples; -1: none."))
        .field("lightmapScale", &Renderer::lightmapScale, authored)
        .field("lightmapOffset", &Renderer::lightmapOffset, authored)
        .property("lightmapScaleOffset", &Renderer::lightmapScaleOffset, &Renderer::setLightmapScaleOffset, authored,
                  doc("Scale x, scale y, offset x, offset y within the lightmap."))
        .method("SetLightmapScaleOffset", [](Renderer& r, float sx, float sy, float ox, float oy) {
            // Writes the same two fields that scripts can set singly. Scale (0.5, 0.5) with offset
            // (0.5, 0) takes the mesh's uv2 corner (1, 1) to (1, 0.5) in the lightmap, so the mesh
            // occupies one quarter of it.
            r.lightmapScale = {sx, sy};
            r.lightmapOffset = {ox, oy};
        }, doc("The lightmap is sampled at uv2 * scale + offset.", {"scaleX", "scaleY", "offsetX", "offsetY"}))
        .describe("Draws its object with its materials; keeps its place in the scene's baked lighting.");
    // Adds no members of its own: materials and lightmap placement come from the Renderer base, as
    // they do for the two classes after it.
    defineClass<MeshRenderer>("MeshRenderer")
        .base<Renderer>()
        .component()
        .describe("Draws its object's MeshFilter mesh with its materials.");
    defineClass<SkinnedMeshRenderer>("SkinnedMeshRenderer").base<Renderer>().component().describe("Stands for a skinned mesh.");
    defineClass<ParticleSystemRenderer>("ParticleSystemRenderer")
        .base<Renderer>()
        .component()
        .describe("Draws the quads of its object's particle system with its material.");
}

}  // namespace

// Assets are defined first; the component members then refer to those types, as targetTexture does
// to RenderTexture and material to Material.
void bindRenderTypes() {
    bindAssets();
    bindComponents();
}

}  // namespace tw
