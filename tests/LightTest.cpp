// Lights and the lit shader: which lights an object is shaded by, and lit meshes drawn off-screen
// and read back (the lit side, a point light's fall-off to its range, a spot light's cone,
// coloured light, normals under uneven scale drawn instanced), with the scripts' Shader.Find,
// Light, RenderSettings.ambientLight and QualitySettings.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "app/ExposedClasses.h"
#include "platform/binding/ScriptState.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Mesh.h"
#include "platform/graphics/Camera.h"
#include "platform/graphics/Light.h"
#include "platform/gpu/OffscreenView.h"
#include "support/RenderFixture.h"

namespace tw {
namespace {

// The choice of lights is tested first as plain data, by calling chooseLights without any drawing.
// The other tests each build a LitScene, add meshes and lights, render one frame off-screen and
// compare single pixels with values worked out by hand. Row 32 runs through the middle of the
// picture, and pixel p lies at (p + 0.5) / 32 - 1 in world units. The last test sets up its light
// and shader from Lua and checks the same kind of pixel.
TEST(Light, EachObjectIsLitByDirectionalLightsFirstThenTheStrongestThatReachIt) {
    // A WorldLight has its intensity already multiplied into its colour, so these helpers scale
    // the colour, and a black colour stands for a light without strength.
    auto directional = [](float intensity) {
        WorldLight l;
        l.type = LightType::Directional;
        l.color = {intensity, intensity, intensity};
        return l;
    };
    auto point = [](Vec3 at, float range, float intensity) {
        WorldLight l;
        l.position = at;
        l.range = range;
        l.color = {intensity, intensity, intensity};
        return l;
    };
    auto masked = [](WorldLight l, int mask) {
        l.cullingMask = mask;
        return l;
    };
    // The chosen numbers are indices into lights, in the order expected from chooseLights. The
    // layer is that of the lit object and defaults to 0.
    struct Case {
        const char* name;
        std::vector<WorldLight> lights;
        std::vector<int> chosen;
        int layer = 0;
    };
    // In the second ordering case the point light, at intensity 5 and 0.1 away, outshines the
    // directional one at 0.5, yet comes second. With five equal point lights the nearest, index 4,
    // leads, and the one 4 units away is dropped. Mask bits count layers from 0, so ~(1 << 3)
    // lights everything but layer 3.
    const Case cases[] = {
        {"no lights", {}, {}},
        {"a point light out of range is left out", {point({5, 0, 0}, 4, 1), point({1, 0, 0}, 4, 1)}, {1}},
        {"directional ones come before stronger point lights", {point({0.1f, 0, 0}, 10, 5), directional(0.5f)}, {1, 0}},
        {"the nearer of two equal point lights first", {point({3, 0, 0}, 10, 1), point({1, 0, 0}, 10, 1)}, {1, 0}},
        {"at most four",
         {point({1, 0, 0}, 10, 1), point({2, 0, 0}, 10, 1), point({3, 0, 0}, 10, 1), point({4, 0, 0}, 10, 1), point({0.5f, 0, 0}, 10, 1)},
         {4, 0, 1, 2}},
        {"a black light brings nothing", {point({1, 0, 0}, 10, 0)}, {}},
        {"a light whose culling mask leaves out the object's layer", {masked(directional(1), ~(1 << 3)), masked(directional(1), 1 << 3)}, {1}, 3},
        {"the mask of layer 0", {masked(directional(1), ~1), directional(1)}, {1}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LitObjectLights got = chooseLights(c.lights, {0, 0, 0}, c.layer);
        // Only the first count entries of the index array are meaningful.
        std::vector<int> indices(got.index.begin(), got.index.begin() + got.count);
        EXPECT_EQ(indices, c.chosen);
    }
}

// A sphere of radius 1 with outward normals.
Mesh sphere() {
    Mesh m;
    // The loops run to rings and segments inclusive, giving 17 rows of 25 vertices. The last
    // column repeats the first column's positions so that u can reach 1 at the seam instead of
    // jumping back to 0.
    constexpr int rings = 16, segments = 24;
    for (int r = 0; r <= rings; ++r) {
        float theta = static_cast<float>(M_PI) * static_cast<float>(r) / rings;
        for (int s = 0; s <= segments; ++s) {
            float phi = 2 * static_cast<float>(M_PI) * static_cast<float>(s) / segments;
            // On a unit sphere about the origin a point is its own normal, which is why p is
            // stored as both.
            Vec3 p{std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi)};
            m.positions.push_back(p);
            m.normals.push_back(p);
            m.uv.push_back({static_cast<float>(s) / segments, static_cast<float>(r) / rings});
        }
    }
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            // a is a vertex and b the one below it in the next row, 25 further on. The first cell
            // gives 0, 25, 1 and 1, 25, 26. In the top and bottom rows one triangle of each cell
            // has no area, because a pole's vertices coincide.
            int a = r * (segments + 1) + s, b = a + segments + 1;
            for (int i : {a, b, a + 1, a + 1, b, b + 1}) m.triangles.push_back(i);
        }
    return m;
}

// A square of side `size` in the plane z = 0 facing the camera, or tilted to face `normal`.
Mesh square(float size, Vec3 normal = {0, 0, -1}) {
    Mesh m;
    float h = size / 2;
    // Tilted about y: the plane n.x * x + n.z * z = 0.
    float dz = normal.z != 0 ? -normal.x / normal.z : 0;
    // x stays within -h..h and only z follows the tilt. For the normal (-0.71, 0, -0.71) dz is -1,
    // so the right edge comes forward to z = -h and the left goes back to z = h. The default
    // normal gives 0, a flat square.
    m.positions = {{-h, -h, -h * dz}, {h, -h, h * dz}, {h, h, h * dz}, {-h, h, -h * dz}};
    m.normals.assign(4, normal);
    m.uv = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    m.triangles = {0, 1, 2, 0, 2, 3};
    return m;
}

// A 64x64 frame: an orthographic camera at z = -10 seeing x and y in -1..1, no ambient light, and
// lit white materials without highlights.
struct LitScene {
    // Members are destroyed in reverse order, so the view goes before the engine it is attached
    // to. The view stays null if no context could be made, and each test must check it before
    // adding to the scene or drawing.
    Engine engine;
    std::unique_ptr<OffscreenView> view;
    std::shared_ptr<Material> white = std::make_shared<Material>(ShaderLibrary::Standard);

    LitScene() {
        engine.screen.width = engine.screen.height = 64;
        // The failure is recorded here and the constructor returns early, leaving no camera. Tests
        // can then simply return, as they are already marked as failed.
        try {
            view = std::make_unique<OffscreenView>();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "the light tests need a headless OpenGL ES 3 context: " << e.what();
            return;
        }
        view->attach(engine);
        // With ambient light at zero, a surface that no light reaches reads as exactly black,
        // which the dark probes depend on.
        engine.service<SceneGraphics>().settings.ambientLight = {0, 0, 0, 1};
        white->SetFloat("_Glossiness", 0);
        auto& o = engine.createObject("Main Camera");
        o.localPosition = {0, 0, -10};
        auto& camera = o.addComponent<Camera>();
        camera.orthographic = true;
        // This is half the visible height, so 2 units span 64 pixels.
        camera.orthographicSize = 1;
        camera.backgroundColor = {0, 0, 0, 1};
    }
    // The meshes share the one white material, which lets equal ones be drawn together. A caller
    // can replace it through the returned object.
    SceneObject& mesh(const std::string& name, const Mesh& mesh, Vec3 at, Vec3 scale = {1, 1, 1}) {
        auto& o = engine.createObject(name);
        o.localPosition = at;
        o.localScale = scale;
        o.addComponent<MeshFilter>().setMesh(mesh);
        o.addComponent<MeshRenderer>().setMaterial(white);
        return o;
    }
    // Angles are in degrees. Without rotation a light shines along +z, from the camera's side
    // straight onto the walls; 90 about y turns it toward +x. The returned reference is for
    // setting range, cone or intensity.
    Light& light(LightType type, Vec3 at, Vec3 euler = {}, Color color = {1, 1, 1, 1}) {
        auto& o = engine.createObject("Light");
        o.localPosition = at;
        o.localRotation = Quat::fromEuler(euler);
        auto& l = o.addComponent<Light>();
        l.type = type;
        l.color = color;
        return l;
    }
    PixelImage frame() {
        view->render(engine);
        return view->read();
    }
};

Rgba8 at(const PixelImage& image, int x, int y) { return test::RenderFixture::at(image, x, y); }

TEST(Light, LitMeshesShowTheirLights) {
    // Colours are 0..255, so a surface lit at 0.86 of full is expected near 220. The tolerance
    // leaves room for rounding and for the sphere being made of flat triangles.
    struct Probe {
        int x, y;
        Rgba8 expected;
        int tolerance;
    };
    struct Case {
        const char* name;
        std::function<void(LitScene&)> build;
        std::vector<Probe> probes;
    };
    const Case cases[] = {
        {"a directional light shining toward +x lights a sphere's left side only",
         [](LitScene& s) {
             s.mesh("ball", sphere(), {0, 0, 0});
             s.light(LightType::Directional, {}, {0, 90, 0});
         },
         // Left of centre the normal turns toward the light (n.x = -0.86 at pixel 4, -0.36 at pixel
         // 20: that much of full); the right side is in the dark.
         {{4, 32, {220, 220, 220, 255}, 4}, {20, 32, {93, 93, 93, 255}, 4}, {44, 32, {0, 0, 0, 255}, 2}, {60, 32, {0, 0, 0, 255}, 2}}},
        {"the ambient light alone reaches the dark side",
         [](LitScene& s) {
             // 0.2 of 255 is 51. The probe at pixel 52 lies on the side turned away from the
             // directional light, so nothing else adds to it.
             s.engine.service<SceneGraphics>().settings.ambientLight = {0.2f, 0.2f, 0.2f, 1};
             s.mesh("ball", sphere(), {0, 0, 0});
             s.light(LightType::Directional, {}, {0, 90, 0});
         },
         {{52, 32, {51, 51, 51, 255}, 2}}},
        {"a point light fades with distance and ends at its range",
         [](LitScene& s) {
             s.mesh("wall", square(2), {0, 0, 0});
             // The fall-off is (1 - (d / range)^2)^2, and it is multiplied by the cosine of the
             // slant. Pixel 60 is just outside: 0.89 across and 0.5 deep makes a distance of 1.02.
             s.light(LightType::Point, {0, 0, -0.5f}).range = 1;
         },
         // At the centre: d = 0.5, (1 - 0.25)^2 = 0.5625 of full; at pixel 40 (x = 0.27) the fall-off
         // 0.46 times the slant 0.88; the corners lie beyond the range.
         {{32, 32, {143, 143, 143, 255}, 4}, {40, 32, {104, 104, 104, 255}, 4}, {2, 2, {0, 0, 0, 255}, 1}, {60, 32, {0, 0, 0, 255}, 1}}},
        {"a longer range reaches the edges",
         [](LitScene& s) {
             s.mesh("wall", square(2), {0, 0, 0});
             // Same light and wall as before; only the range differs, so the edge that was black
             // now shows mainly the loss from the slant.
             s.light(LightType::Point, {0, 0, -0.5f}).range = 10;
         },
         // At pixel 60 (x = 0.89): the fall-off 0.98 times the slant 0.49.
         {{60, 32, {122, 122, 122, 255}, 4}, {32, 32, {253, 253, 253, 255}, 3}}},
        {"a spot light lights its cone and not beside it",
         [](LitScene& s) {
             s.mesh("wall", square(2), {0, 0, 0});
             Light& spot = s.light(LightType::Spot, {0, 0, -2});
             spot.range = 10;
             // spotAngle is the full opening, hence 15 degrees to each side. Pixel 37 is 0.17 from
             // the axis and inside; pixel 56 is 0.77 away and outside.
             spot.spotAngle = 30;  // the cone meets the wall in a circle of radius 2 tan 15 = 0.54
         },
         // Inside: the fall-off over 2 units of a range of 10, (1 - 0.04)^2 = 0.92.
         {{32, 32, {235, 235, 235, 255}, 4}, {32 + 5, 32, {234, 234, 234, 255}, 4}, {32 + 24, 32, {0, 0, 0, 255}, 1}, {32, 4, {0, 0, 0, 255}, 1}}},
        {"a coloured light tints what it lights",
         [](LitScene& s) {
             s.mesh("wall", square(2), {0, 0, 0});
             // Intensity scales the colour channel by channel: 1, 0.5 and 0 at 0.8 give 204, 102
             // and 0.
             s.light(LightType::Directional, {}, {}, {1, 0.5f, 0, 1}).intensity = 0.8f;
         },
         {{32, 32, {204, 102, 0, 255}, 3}}},
        {"a disabled light and one on an inactive object light nothing",
         [](LitScene& s) {
             s.mesh("wall", square(2), {0, 0, 0});
             // Either light would turn the wall fully white if it still counted, so black shows
             // that both switches work: the component's own and that of its object.
             s.light(LightType::Directional, {}).setEnabled(false);
             s.light(LightType::Directional, {}).sceneObject().setActive(false);
         },
         {{32, 32, {0, 0, 0, 255}, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a scene of its own, so lights and ambient settings do not carry over.
        LitScene scene;
        if (!scene.view) return;
        c.build(scene);
        PixelImage image = scene.frame();
        for (const auto& p : c.probes) {
            SCOPED_TRACE("at " + std::to_string(p.x) + ", " + std::to_string(p.y));
            EXPECT_TRUE(test::near(at(image, p.x, p.y), p.expected, p.tolerance));
        }
    }
}

TEST(Light, NormalsStayUprightUnderUnevenScaleDrawnOneByOneOrInstanced) {
    // A square tilted 45 degrees about y, stretched 2x along x: its surface turns toward the camera
    // (world normal (-0.5, 0, -1) normalised), so a light from the camera lights it at 0.894 of
    // full; a normal stretched with the surface instead would give 0.447.
    const float tilt = 1 / std::sqrt(2.0f);
    for (int copies : {1, 3}) {
        SCOPED_TRACE(copies);
        LitScene scene;
        if (!scene.view) return;
        const float xs[] = {0, -0.7f, 0.7f};
        // Stretched to 0.6 wide, the copies cover -1..-0.4, -0.3..0.3 and 0.4..1, so they do not
        // overlap and each probe falls near the middle of one.
        for (int i = 0; i < copies; ++i) scene.mesh("tilted", square(0.3f, {-tilt, 0, -tilt}), {xs[i], 0, 0}, {2, 1, 1});
        scene.light(LightType::Directional, {});
        PixelImage image = scene.frame();
        // One draw for three copies shows that they were instanced, so the loop covers both ways
        // of passing the normal transform to the shader.
        EXPECT_EQ(scene.view->sceneRenderer()->stats().drawCalls, 1);
        for (int x : {32, 10, 54}) {
            // With a single copy only the middle of the picture is covered.
            if (copies == 1 && x != 32) continue;
            SCOPED_TRACE(x);
            EXPECT_TRUE(test::near(at(image, x, 32), {228, 228, 228, 255}, 3));
        }
    }
}

TEST(Light, ObjectsLitByDifferentLightsAreDrawnApart) {
    LitScene scene;
    if (!scene.view) return;
    const Mesh wall = square(0.5f);
    scene.mesh("left", wall, {-0.6f, 0, 0});
    scene.mesh("right", wall, {0.6f, 0, 0});
    // Each light sits 0.3 in front of its own wall. The near edge of the other wall is 0.95 to the
    // side, beyond the range of 0.8, so the two objects end up with different light lists.
    scene.light(LightType::Point, {-0.6f, 0, -0.3f}, {}, {1, 0, 0, 1}).range = 0.8f;
    scene.light(LightType::Point, {0.6f, 0, -0.3f}, {}, {0, 0, 1, 1}).range = 0.8f;
    PixelImage image = scene.frame();
    // Mesh and material are the same for both, so only the lights keep them from being merged into
    // one draw.
    EXPECT_EQ(scene.view->sceneRenderer()->stats().drawCalls, 2);
    Rgba8 left = at(image, 13, 32), right = at(image, 51, 32);
    // The expected value is about 187: 0.3 away in a range of 0.8 leaves 0.74 of full. The loose
    // bounds only have to tell the lit colour from the absent one.
    EXPECT_GT(left.r, 100);
    EXPECT_LT(left.b, 3);
    EXPECT_GT(right.b, 100);
    EXPECT_LT(right.r, 3);
}

TEST(Light, ScriptsFindShadersByNameAndLightTheScene) {
    if (std::string(TIDEWELL_EMULATOR).size() > 0) GTEST_SKIP() << "it sets multisampling, which is left to native builds behind an emulator";
    LitScene scene;
    if (!scene.view) return;
    // The classes are registered before the state exports its types, so that the script finds
    // them.
    registerExposedClasses();
    ScriptState state;
    state.exportTypes();
    // It starts as an unlit material, so the lit result at the end can only come from the script's
    // change of shader.
    auto material = std::make_shared<Material>(ShaderLibrary::UnlitTexture);
    scene.mesh("wall", square(2), {0, 0, 0}).getComponent<MeshRenderer>()->setMaterial(material);
    // Lua gets the same shared material that the wall uses, not a copy, so what the script sets
    // shows in the picture.
    Stack<std::shared_ptr<Material>>::push(state.L(), material);
    lua_setglobal(state.L(), "material");
    // The glossiness is set here because this material is not the scene's prepared white one. The
    // two pcall lines keep the expected errors from ending the chunk and store their messages for
    // the checks below.
    state.doString(R"(
material.shader = Shader.Find("Standard")
material:SetFloat("_Glossiness", 0)
found = material.shader .. "," .. Shader.Find("Unlit/Texture").name
unknown = tostring(Shader.Find("No/Such Shader"))
local sun = SceneObject.Create("sun"):AddComponent("Light")
sun.type = LightType.Directional
sun.color = Color.New(0, 1, 0, 1)
sun.intensity = 0.5
RenderSettings.ambientLight = Color.New(0.2, 0, 0, 1)
ok, problem = pcall(function() material.shader = 5 end)
QualitySettings.antiAliasing = 2
QualitySettings.vSyncCount = 1
QualitySettings.masterTextureLimit = 1
quality = QualitySettings.antiAliasing .. QualitySettings.vSyncCount .. QualitySettings.masterTextureLimit
refused, refusal = pcall(function() QualitySettings.antiAliasing = 3 end)
)");
    // The text is copied before the pop, after which Lua may free it. A value that is no string or
    // number comes back as "nil".
    auto global = [&](const char* name) {
        state.pushGlobal(name);
        std::string out = lua_tostring(state.L(), -1) ? lua_tostring(state.L(), -1) : "nil";
        lua_pop(state.L(), 1);
        return out;
    };
    EXPECT_EQ(global("found"), "Standard,Unlit/Texture");
    EXPECT_EQ(global("unknown"), "nil");
    EXPECT_NE(global("problem").find("a shader name or a Shader expected"), std::string::npos) << global("problem");
    // The refused assignment of 5 leaves the earlier shader in place.
    EXPECT_EQ(material->shader, "Standard");
    // The three settings are joined without separators: 2, 1 and 1.
    EXPECT_EQ(global("quality"), "211");
    EXPECT_NE(global("refusal").find("QualitySettings.antiAliasing: 3 is not 0, 2, 4 or 8"), std::string::npos) << global("refusal");
    // Red is the ambient 0.2, giving 51; green is the sun at 0.5, giving 128. The sun has no
    // rotation, so it meets the wall head-on and loses nothing to slant.
    EXPECT_TRUE(test::near(at(scene.frame(), 32, 32), {51, 128, 0, 255}, 3));
}

}  // namespace
}  // namespace tw
