// Scene drawing: cameras, mesh renderers with materials, lightmaps (also from a template's stored
// lighting), the sky box, UI through a camera, images of Texture2D sprites and the hollow shader,
// and CGameUtils' image operations, drawn off-screen and read back.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>

#include "app/CApp.h"
#include "app/ExposedClasses.h"
#include "platform/engine/ObjectTemplate.h"
#include "platform/engine/Mesh.h"
#include "platform/graphics/Camera.h"
#include "platform/gpu/OffscreenView.h"
#include "platform/graphics/RenderError.h"
#include "platform/uikit/Graphic.h"
#include "script/CLuaManager.h"
#include "support/RenderFixture.h"
#include "support/ScriptSandbox.h"
#include "support/TempDir.h"
#include "support/UiPlacement.h"
#include "util/CGameUtils.h"

namespace tw {
namespace {

using test::near;

// Fills a w by h texture with one colour and does not call Apply. That is enough for a texture
// that has not been drawn yet; once it has been drawn, a later SetPixel shows after Apply, as the
// upload test below checks.
std::shared_ptr<Texture2D> solid(Color c, int w = 1, int h = 1) {
    auto t = std::make_shared<Texture2D>(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) t->SetPixel(x, y, c);
    return t;
}

// Leaves _MainTex unset when `main` is null, which the sky box, hollow and missing-shader cases
// rely on; the first two set their own properties on the result.
std::shared_ptr<Material> material(const std::string& shader, std::shared_ptr<Texture2D> main = nullptr) {
    auto m = std::make_shared<Material>(shader);
    if (main) m->SetTexture("_MainTex", std::move(main));
    return m;
}

// A 64x64 off-screen frame with an orthographic camera at z = -10 seeing x and y in -1..1.
struct Scene {
    // Declared before `view` and so destroyed after it, since members go in reverse order: the
    // view does not outlive the engine it is attached to.
    Engine engine;
    std::unique_ptr<OffscreenView> view;
    // Points at a component of an object made by `engine`, and stays null when the constructor
    // gives up early.
    Camera* camera = nullptr;

    // A constructor cannot use the fatal ASSERT macros, which return from the enclosing function.
    // A missing graphics context is therefore recorded with ADD_FAILURE and the scene is left half
    // built, so a test has to check ready() before it touches `view` or `camera`.
    Scene() {
        engine.screen.width = engine.screen.height = 64;
        try {
            view = std::make_unique<OffscreenView>();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "the scene tests need a headless OpenGL ES 3 context: " << e.what();
            return;
        }
        // CGameUtils::ScreenShot needs this step: on an engine with no view attached it fails with
        // "no renderer", as a later test shows.
        view->attach(engine);
        auto& o = engine.createObject("Main Camera");
        o.localPosition = {0, 0, -10};
        camera = &o.addComponent<Camera>();
        camera->orthographic = true;
        // Half the height of the view, so two world units span 64 pixels and a point x lands at
        // pixel 32 + 32 * x. A quad of side 1 at the origin covers pixels 16 to 48; the probes
        // below are picked from such sums.
        camera->orthographicSize = 1;
        // Blue marks the places where nothing was drawn: a probe expecting {0, 0, 255, 255} checks
        // that a quad is absent there.
        camera->backgroundColor = {0, 0, 1, 1};
    }
    bool ready() const { return view != nullptr; }

    // A square of side `size` centred at (x, y, z), uv 0..1 and uv2 0..1.
    MeshRenderer& quad(const std::string& name, Vec3 centre, float size, std::shared_ptr<Material> m) {
        // The object is made by the engine, and the caller gets its renderer back, through which
        // it can set the lightmap fields or reach the scene object to change its layer.
        auto& o = engine.createObject(name);
        o.localPosition = centre;
        float h = size / 2;
        Mesh mesh;
        // The corners run from the bottom left round to the top left and uv follows them, so v = 0
        // is the bottom edge. The two triangles share the diagonal from corner 0 to corner 2.
        mesh.positions = {{-h, -h, 0}, {h, -h, 0}, {h, h, 0}, {-h, h, 0}};
        mesh.uv = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        // The lightmap is looked up through uv2. Keeping it equal to uv lets a test work out the
        // lightmap texel straight from a pixel's place on the quad.
        mesh.uv2 = mesh.uv;
        mesh.triangles = {0, 1, 2, 0, 2, 3};
        o.addComponent<MeshFilter>().setMesh(mesh);
        auto& r = o.addComponent<MeshRenderer>();
        r.setMaterial(std::move(m));
        return r;
    }
    // Draws the scene as it stands at the call, without stepping the engine, so a test can change
    // something and call again to see the effect.
    PixelImage frame() {
        view->render(engine);
        return view->read();
    }
    // Here y counts from the bottom of the frame: a quad centred at y = 0.5 is probed at row 32 +
    // 32 * 0.5 = 48.
    static Rgba8 at(const PixelImage& image, int x, int y) { return test::RenderFixture::at(image, x, y); }
};

TEST(SceneRender, SmallScenesDrawTheExpectedPixels) {
    struct Probe {
        int x, y;
        Rgba8 expected;
    };
    struct Case {
        const char* name;
        std::function<void(Scene&)> build;
        std::vector<Probe> probes;
    };
    // Expected bytes are the colour times 255, rounded: 0.5 gives 127.5 and so 128, and 0.25 gives
    // 63.75 and so 64.
    const Case cases[] = {
        {"the camera clears with its background colour", [](Scene& s) { s.camera->backgroundColor = {0, 0.5f, 1, 1}; },
         {{5, 5, {0, 128, 255, 255}}, {32, 32, {0, 128, 255, 255}}}},
        {"an unlit textured quad in the middle",
         [](Scene& s) { s.quad("q", {0, 0, 0}, 1, material(ShaderLibrary::UnlitTexture, solid({1, 0, 0, 1}))); },
         {{32, 32, {255, 0, 0, 255}}, {4, 4, {0, 0, 255, 255}}, {8, 32, {0, 0, 255, 255}}}},
        {"the material colour multiplies the texture",
         [](Scene& s) {
             // The texture is white, so the green that is expected can come from _Color alone.
             auto m = material(ShaderLibrary::UnlitTexture, solid({1, 1, 1, 1}));
             m->SetColor("_Color", {0, 1, 0, 1});
             s.quad("q", {0, 0, 0}, 1, m);
         },
         {{32, 32, {0, 255, 0, 255}}}},
        {"an object off the culling mask is not drawn",
         [](Scene& s) {
             // This quad would cover the probe at (32, 32) if it were drawn. The second quad,
             // which does show, spans pixels 40 to 56 and leaves that probe blue.
             s.quad("hidden", {0, 0, 0}, 1, material(ShaderLibrary::UnlitTexture, solid({1, 0, 0, 1}))).sceneObject().setLayer(5);
             // Bit n of the mask stands for layer n, so this clears layer 5 and keeps the rest.
             s.camera->cullingMask = ~(1 << 5);
             s.quad("shown", {0.5f, 0.5f, 0}, 0.5f, material(ShaderLibrary::UnlitTexture, solid({1, 1, 0, 1})));
         },
         {{32, 32, {0, 0, 255, 255}}, {48, 48, {255, 255, 0, 255}}}},
        {"the nearer of two overlapping quads is seen, whatever the order",
         [](Scene& s) {
             // The near quad is created first, so drawing in creation order without a depth test
             // would put the far one on top. The near quad spans pixels 16 to 48 and the far one 8
             // to 56, which leaves x = 14 showing the far quad.
             s.quad("near", {0, 0, -1}, 1, material(ShaderLibrary::UnlitTexture, solid({0, 1, 0, 1})));
             s.quad("far", {0, 0, 1}, 1.5f, material(ShaderLibrary::UnlitTexture, solid({1, 0, 0, 1})));
         },
         {{32, 32, {0, 255, 0, 255}}, {14, 32, {255, 0, 0, 255}}}},
        {"a camera of higher depth clearing depth only draws over the first",
         [](Scene& s) {
             // The two cameras see one layer each, so each quad can reach the frame through one
             // camera only. This quad fills the first camera's view.
             s.quad("q", {0, 0, 0}, 2, material(ShaderLibrary::UnlitTexture, solid({1, 0, 0, 1}))).sceneObject().setLayer(1);
             s.camera->cullingMask = 1 << 1;
             auto& o = s.engine.createObject("Second Camera");
             o.localPosition = {0, 0, -10};
             auto& second = o.addComponent<Camera>();
             second.orthographic = true;
             // Twice the first camera's size, so a world unit is 16 pixels here and the small quad
             // covers 24 to 40. The probe at (10, 10) lies outside it and must still hold the red
             // of the first camera, which a colour clear by this camera would wipe out.
             second.orthographicSize = 2;
             second.depth = 1;
             second.clearFlags = CameraClearFlags::Depth;
             second.cullingMask = 1 << 2;
             s.quad("small", {0, 0, 0}, 1, material(ShaderLibrary::UnlitTexture, solid({1, 1, 1, 1}))).sceneObject().setLayer(2);
         },
         {{32, 32, {255, 255, 255, 255}}, {10, 10, {255, 0, 0, 255}}}},
        {"a perspective camera sees a quad ahead of it in the middle",
         [](Scene& s) {
             // At distance 10 a 60 degree view reaches 10 * tan(30) = 5.77 units to each side, so
             // the quad's half side of 1 takes about 5.5 pixels. It covers roughly 26 to 38, well
             // away from the probe at (2, 2).
             s.camera->orthographic = false;
             s.camera->fieldOfView = 60;
             s.quad("q", {0, 0, 0}, 2, material(ShaderLibrary::UnlitTexture, solid({1, 0, 1, 1})));
         },
         {{32, 32, {255, 0, 255, 255}}, {2, 2, {0, 0, 255, 255}}}},
        {"a lightmapped quad: the lightmap texel at uv2 scaled and offset multiplies the texture",
         [](Scene& s) {
             auto lightmap = std::make_shared<Texture2D>(2, 1);
             // Point filtering keeps the white left texel from blending into the right one, which
             // would shift the expected bytes.
             lightmap->filterMode = FilterMode::Point;
             lightmap->SetPixel(0, 0, {1, 1, 1, 1});
             lightmap->SetPixel(1, 0, {0.5f, 0.25f, 1, 1});
             // Entry 0 is plain white, so a renderer that ignored its index of 1 would come out
             // white and fail the probes.
             s.engine.service<SceneGraphics>().settings.lightmaps = {{solid({1, 1, 1, 1})}, {lightmap}};
             auto& r = s.quad("lit", {0, 0, 0}, 2, material(ShaderLibrary::LightmappedTexture, solid({1, 1, 1, 1})));
             r.lightmapIndex = 1;
             // The lookup is uv2 * scale + offset, which maps u from 0..1 to 0.5..1. At pixel 10,
             // u is about 0.16 and becomes 0.58, already in the right texel, so both ends of the
             // quad show the same colour.
             r.lightmapScale = {0.5f, 1};
             r.lightmapOffset = {0.5f, 0};  // only the right texel
         },
         {{10, 32, {128, 64, 255, 255}}, {54, 32, {128, 64, 255, 255}}}},
        {"a renderer without a lightmap samples white",
         [](Scene& s) {
             // The renderer's lightmap fields are left at their defaults and the scene has no
             // lightmaps. Multiplying by white keeps the grey at 128; a black fallback would give
             // 0.
             s.quad("unlit", {0, 0, 0}, 2, material(ShaderLibrary::LightmappedTexture, solid({0.5f, 0.5f, 0.5f, 1})));
         },
         {{32, 32, {128, 128, 128, 255}}}},
        {"the sky box fills the background of a camera that clears with it",
         [](Scene& s) {
             // No panorama texture is set, so the sky shows the flat _Tint.
             auto sky = material(ShaderLibrary::SkyboxPanoramic);
             sky->SetColor("_Tint", {1, 0.5f, 0, 1});
             CGameUtils::SetSkyBox(sky);
             s.camera->clearFlags = CameraClearFlags::Skybox;
             s.camera->orthographic = false;
             // In the default perspective view this quad is only about 6 pixels wide, so the
             // corner probe sees sky while the middle one checks that objects are still drawn over
             // it.
             s.quad("q", {0, 0, 0}, 1, material(ShaderLibrary::UnlitTexture, solid({0, 1, 0, 1})));
         },
         {{2, 2, {255, 128, 0, 255}}, {32, 32, {0, 255, 0, 255}}}},
        {"a material of a missing shader draws nothing and others still draw",
         [](Scene& s) {
             // The broken quad comes first, so an error that ended the drawing there would also
             // lose the second quad.
             s.quad("broken", {-0.5f, 0, 0}, 0.5f, material("No/Such Shader"));
             s.quad("fine", {0.5f, 0, 0}, 0.5f, material(ShaderLibrary::UnlitTexture, solid({1, 1, 0, 1})));
         },
         {{16, 32, {0, 0, 255, 255}}, {48, 32, {255, 255, 0, 255}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new engine and view, so layers, lightmaps and the sky box of one case
        // cannot leak into the next.
        Scene s;
        ASSERT_TRUE(s.ready());
        c.build(s);
        PixelImage frame = s.frame();
        for (const auto& p : c.probes) {
            SCOPED_TRACE(std::to_string(p.x) + ", " + std::to_string(p.y));
            EXPECT_TRUE(near(Scene::at(frame, p.x, p.y), p.expected));
        }
    }
}

TEST(SceneRender, UiDrawsOverTheCamerasAndACameraCanvasIntoItsTarget) {
    Scene s;
    ASSERT_TRUE(s.ready());
    // This quad fills the whole frame with red, so a red pixel below means that no UI covered it.
    s.quad("q", {0, 0, 0}, 2, material(ShaderLibrary::UnlitTexture, solid({1, 0, 0, 1})));
    auto& overlay = s.engine.createObject("Overlay");
    overlay.addComponent<Canvas>();
    // Binds the engine so that calls read as name, parent and a rectangle in pixels, counted from
    // the bottom left like the probes.
    auto place = [&](const std::string& name, SceneObject& parent, float x, float y, float w, float h) -> SceneObject& {
        return test::placeElement(s.engine, name, parent, x, y, w, h);
    };
    // An image of a Texture2D sprite: the sprite's right half, green.
    auto texture = std::make_shared<Texture2D>(2, 1);
    texture->filterMode = FilterMode::Point;
    texture->SetPixel(0, 0, {1, 1, 1, 1});
    texture->SetPixel(1, 0, {0, 1, 0, 1});
    // The rectangle is given as two corners, (1, 0) and (2, 1), and picks out the green texel.
    // Showing the whole texture instead would bring the white one into the icon.
    place("icon", overlay, 0, 0, 16, 16).addComponent<Image>().overrideSprite = Sprite::Create(texture, {{1, 0}, {2, 1}}, {0, 0});
    // The hollow shader: _HollowTex's alpha cuts the image (its left half transparent).
    auto hollow = std::make_shared<Texture2D>(2, 1);
    hollow->filterMode = FilterMode::Point;
    hollow->SetPixel(0, 0, {1, 1, 1, 0});
    hollow->SetPixel(1, 0, {1, 1, 1, 1});
    // The image spans x 32 to 64 and y 48 to 64. The transparent texel therefore covers x 32 to
    // 48, where the probe at 40 looks through, and the opaque one covers 48 to 64, probed at 56.
    auto& cut = place("cut", overlay, 32, 48, 32, 16).addComponent<Image>();
    cut.color = {1, 1, 0, 1};
    cut.customMaterial = material(ShaderLibrary::UiHollow);
    cut.customMaterial->SetTexture("_HollowTex", hollow);
    PixelImage frame = s.frame();
    EXPECT_TRUE(near(Scene::at(frame, 8, 8), {0, 255, 0, 255})) << "the sprite's region";
    EXPECT_TRUE(near(Scene::at(frame, 40, 56), {255, 0, 0, 255})) << "the hole shows the scene";
    EXPECT_TRUE(near(Scene::at(frame, 56, 56), {255, 255, 0, 255}));
    EXPECT_TRUE(near(Scene::at(frame, 32, 32), {255, 0, 0, 255}));

    // A canvas drawn by a camera into its render texture, not into the frame.
    auto& o = s.engine.createObject("Target Camera");
    o.localPosition = {0, 0, -10};
    auto& cam = o.addComponent<Camera>();
    // Black here and white in the image, so the white pixel read from the target must come from
    // the canvas.
    cam.backgroundColor = {0, 0, 0, 1};
    // Layer 4 holds the canvas and not the red quad, so the scene itself stays out of this target.
    cam.cullingMask = 1 << 4;
    cam.targetTexture = std::make_shared<RenderTexture>(64, 64);
    auto& canvasObject = s.engine.createObject("Camera Canvas");
    canvasObject.setLayer(4);
    auto& canvas = canvasObject.addComponent<Canvas>();
    canvas.renderMode = CanvasRenderMode::ScreenSpaceCamera;
    canvas.worldCamera = &cam;
    // A high order, which must still not bring the canvas into the frame.
    canvas.sortingOrder = 10;
    place("white", canvasObject, 0, 0, 64, 64).addComponent<Image>();
    frame = s.frame();
    EXPECT_TRUE(near(Scene::at(frame, 32, 32), {255, 0, 0, 255})) << "the frame does not show the camera's canvas";
    PixelImage target = s.view->sceneRenderer()->readPixels(*cam.targetTexture);
    EXPECT_TRUE(near(Scene::at(target, 32, 32), {255, 255, 255, 255}));
}

// An object made from a template with CPrefabLightmapData: its renderer takes its recorded lightmap
// index and scale-offset, the template's texture (an image file) replaces the scene's lightmaps,
// and the frame shows the lightmap's right texel multiplying the white texture.
TEST(SceneRender, ALightmapRecordedInATemplateShowsInTheFrame) {
    // The template names its component types as strings, so the classes are registered before it
    // is read.
    registerExposedClasses();
    Scene s;
    ASSERT_TRUE(s.ready());
    test::TempDir dir;
    PixelImage lightmap = PixelImage::make(2, 1);
    lightmap.set(0, 0, {255, 255, 255, 255});
    lightmap.set(1, 0, {128, 64, 255, 255});
    const std::string path = (dir.path() / "bake-0.png").string();
    writePng(lightmap, path);
    s.engine.service<SceneGraphics>().settings.lightmaps = {{solid({0, 1, 0, 1})}};  // the scene's own: kept, the template's joins it
    // The path is spliced into the JSON as it is, so it must hold no character that JSON would
    // need escaped. The last four numbers repeat the earlier lightmap case: scale (0.5, 1), then
    // offset (0.5, 0).
    auto stored = ObjectTemplate::fromJson(R"({"objects": [{"name": "lit", "id": "lit", "components": [
        {"type": "MeshRenderer", "fields": {"material": "Lightmapped/Texture"}},
        {"type": "CPrefabLightmapData", "fields": {"lightmapTexs": [")" + path + R"("], "mRendererInfoList": [
            {"renderer": {"ref": "lit"}, "lightmapIndex": 0, "lightmapOffsetScale": [0.5, 1, 0.5, 0]}]}}]}]})",
                                          "lit.json");
    SceneObject& lit = *stored->instantiate(s.engine, nullptr).at(0);
    auto* renderer = lit.getComponent<MeshRenderer>();
    // The recorded index 0 counts within the template's own lightmaps. The scene already has one,
    // so it is shifted by 1. This is an ASSERT, as is the size check, because the line after them
    // reads entry 1.
    ASSERT_EQ(renderer->lightmapIndex, 1);
    ASSERT_EQ(s.engine.service<SceneGraphics>().settings.lightmaps.size(), 2u);
    EXPECT_EQ(s.engine.service<SceneGraphics>().settings.lightmaps[1].lightmapColor->name, path);
    // The template gives its object a renderer but no mesh, so one that fills the view is added by
    // hand.
    Mesh mesh;
    mesh.positions = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    mesh.uv = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    mesh.uv2 = mesh.uv;
    mesh.triangles = {0, 1, 2, 0, 2, 3};
    lit.addComponent<MeshFilter>().setMesh(mesh);
    PixelImage frame = s.frame();
    // At x = 54, u is about 0.84 and is mapped to 0.92, beyond the right texel's centre at 0.75.
    // Linear filtering with clamped edges would therefore still give the right texel alone, which
    // a probe near the left edge could not promise.
    EXPECT_TRUE(near(Scene::at(frame, 54, 32), {128, 64, 255, 255})) << "the right texel only: scale 0.5, offset 0.5";
    EXPECT_TRUE(near(Scene::at(frame, 60, 5), {128, 64, 255, 255}));
}

TEST(SceneRender, TexturesAreUploadedOnApplyAndFreedWithTheirOwners) {
    Scene s;
    ASSERT_TRUE(s.ready());
    // The test keeps its own share of the texture so that it can change the pixels after the
    // material has it.
    auto tex = solid({1, 0, 0, 1});
    auto& r = s.quad("q", {0, 0, 0}, 2, material(ShaderLibrary::UnlitTexture, tex));
    EXPECT_TRUE(near(Scene::at(s.frame(), 32, 32), {255, 0, 0, 255}));
    tex->SetPixel(0, 0, {0, 1, 0, 1});
    EXPECT_TRUE(near(Scene::at(s.frame(), 32, 32), {255, 0, 0, 255})) << "not applied yet";
    tex->Apply();
    EXPECT_TRUE(near(Scene::at(s.frame(), 32, 32), {0, 255, 0, 255}));
    auto& cache = s.view->renderer().textureCache();
    std::size_t held = cache.size();
    // Both owners have to go: clearing the list drops the material and its share of the texture,
    // and the reset drops the test's share.
    r.materials.clear();
    tex.reset();
    // The size is compared after one more frame, so the entry need not vanish at the moment the
    // texture dies. Exactly one entry fewer also means that nothing else was thrown out.
    s.frame();
    EXPECT_EQ(cache.size(), held - 1);
}

TEST(GameUtilsImages, TransToSpriteAndBytesToTexture) {
    auto t = std::make_shared<Texture2D>(4, 2);
    auto sprite = CGameUtils::TransToSprite(t);
    EXPECT_EQ(sprite->texture, t);
    EXPECT_EQ(sprite->rect, (UiRectArea{{0, 0}, {4, 2}}));
    EXPECT_EQ(sprite->pivot, (Vec2{0, 0}));
    EXPECT_EQ(sprite->pixelsPerUnit, 100);
    EXPECT_THROW(CGameUtils::TransToSprite(nullptr), std::invalid_argument);

    PixelImage image = PixelImage::make(3, 2);
    image.set(0, 0, {255, 0, 0, 255});  // top-left
    auto png = encodePng(image);
    auto jpeg = encodeJpeg(image);
    // The requested 1 by 1 does not decide the size of the result, but it is still checked: the
    // table below has sizes outside 1..16384 refused even for a good PNG.
    auto fromPng = CGameUtils::BytesToTexture2D(ScriptBytes{std::string(png.begin(), png.end())}, 1, 1);
    EXPECT_EQ(fromPng->width(), 3) << "decoding gives the image's own size";
    EXPECT_EQ(fromPng->height(), 2);
    EXPECT_EQ(fromPng->GetPixel(0, 1), (Color{1, 0, 0, 1})) << "the top-left pixel, y counted from the bottom";
    // Only the size is compared here, since JPEG is lossy and its pixels need not come back
    // exactly.
    EXPECT_EQ(CGameUtils::BytesToTexture2D(ScriptBytes{std::string(jpeg.begin(), jpeg.end())}, 8, 8)->width(), 3);

    struct Bad {
        const char* name;
        std::string bytes;
        int width, height;
        const char* message;
    };
    // The spelling BytesToTextre2D is the name scripts call and the one the messages carry, so the
    // expected fragments must keep it. The corrupt JPEG keeps its first 20 bytes, so it still
    // starts as a JPEG and fails further in.
    const Bad bad[] = {
        {"truncated PNG", std::string(png.begin(), png.begin() + static_cast<long>(png.size() / 2)), 2, 2, "BytesToTextre2D"},
        {"corrupt JPEG", std::string(jpeg.begin(), jpeg.begin() + 20) + std::string(40, '\x55'), 2, 2, "JPEG"},
        {"not an image", "hello", 2, 2, "BytesToTextre2D"},
        {"zero size", std::string(png.begin(), png.end()), 0, 2, "1..16384"},
        {"huge size", std::string(png.begin(), png.end()), 100000, 2, "1..16384"},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.name);
        try {
            CGameUtils::BytesToTexture2D(ScriptBytes{b.bytes}, b.width, b.height);
            ADD_FAILURE() << "no error";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(b.message), std::string::npos) << e.what();
        }
    }
}

TEST(GameUtilsImages, ScreenShotGivesOpaqueObjectsAlphaOneAndTheBackgroundNone) {
    test::TempDir dir;
    Scene s;
    ASSERT_TRUE(s.ready());
    // A green square over the middle half of the 64x64 view, and a red one over pixels 40..56 of both
    // axes, nearer the camera.
    s.quad("q", {0, 0, 0}, 1, material(ShaderLibrary::UnlitTexture, solid({0.2f, 0.6f, 0.4f, 1})));
    s.quad("red", {0.5f, 0.5f, -1}, 0.5f, material(ShaderLibrary::UnlitTexture, solid({1, 0, 0, 1})));
    const Color background{0.3f, 0.3f, 0.3f, 1};
    // Far smaller than the shot, so a width of 64 below shows that the picture was not taken at
    // the size of the camera's own target.
    auto target = std::make_shared<RenderTexture>(8, 8);
    s.camera->backgroundColor = background;
    s.camera->targetTexture = target;
    // Neither of these two folder levels exists yet.
    std::string folder = (dir.path() / "shots/new").string();
    auto shot = CGameUtils::ScreenShot(s.camera, {{0, 0}, {64, 64}}, folder, "shot.png");
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->width(), 64);
    // Pixel (24, 24) lies in the green quad and outside the red one; (3, 3) lies on the
    // background. The background must lose its colour as well as its alpha, hence the exact
    // comparison with zero.
    Color object = shot->GetPixel(24, 24), clear = shot->GetPixel(3, 3);
    EXPECT_NEAR(object.a, 1, 0.01);
    EXPECT_NEAR(object.r, 0.2, 0.01);
    EXPECT_NEAR(object.g, 0.6, 0.01);
    EXPECT_EQ(clear, (Color{0, 0, 0, 0}));
    EXPECT_EQ(s.camera->backgroundColor, background) << "the camera's background is put back";
    EXPECT_EQ(s.camera->targetTexture, target) << "and so is its target";
    // The file is the PNG of the texture, in a folder made for it.
    auto bytes = CGameUtils::ReadBinaryFile(folder + "/shot.png");
    PixelImage saved = decodePng(std::vector<std::uint8_t>(bytes.data.begin(), bytes.data.end()));
    // Rows of a PixelImage count from the top and those of a texture from the bottom, so texture
    // row 24 is file row 63 - 24 = 39, and row 3 is row 60.
    EXPECT_EQ(saved.at(24, 39).a, 255);
    EXPECT_EQ(saved.at(3, 60), (Rgba8{0, 0, 0, 0}));

    // A part of the view: the rectangle's size, its pixels from the rectangle's place on the screen.
    s.camera->targetTexture = nullptr;
    struct Probe {
        int x, y;      // in the part
        Color colour;  // what the screen shows there
    };
    struct Case {
        UiRectArea rect;
        std::vector<Probe> probes;
    };
    const Color green{0.2f, 0.6f, 0.4f, 1}, red{1, 0, 0, 1}, none{0, 0, 0, 0};
    // Add the rectangle's corner to a probe to get its screen pixel. In the first case (20, 20) is
    // screen (52, 52), inside the red square. The third is 16 wide and 52 high, so swapped axes
    // would show: its (4, 40) is screen (44, 48), just above the green square and still in the red
    // one.
    const Case cases[] = {
        {{{32, 32}, {64, 64}}, {{4, 4, green}, {20, 20, red}, {28, 28, none}, {12, 28, none}}},
        {{{0, 0}, {32, 32}}, {{4, 4, none}, {20, 20, green}, {31, 31, green}}},
        {{{40, 8}, {56, 60}}, {{4, 4, none}, {4, 20, green}, {4, 40, red}, {4, 50, none}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rect.min.x) + ", " + std::to_string(c.rect.min.y));
        auto part = CGameUtils::ScreenShot(s.camera, c.rect, folder, "part.png");
        ASSERT_EQ(part->width(), static_cast<int>(c.rect.size().x));
        ASSERT_EQ(part->height(), static_cast<int>(c.rect.size().y));
        for (const Probe& p : c.probes) {
            SCOPED_TRACE(std::to_string(p.x) + ", " + std::to_string(p.y));
            Color got = part->GetPixel(p.x, p.y);
            EXPECT_NEAR(got.r, p.colour.r, 0.01);
            EXPECT_NEAR(got.g, p.colour.g, 0.01);
            EXPECT_NEAR(got.a, p.colour.a, 0.01);
        }
    }
    EXPECT_EQ(s.camera->backgroundColor, background);
    EXPECT_FALSE(s.camera->targetTexture);

    // Bad input is a clear error, and leaves the camera as it was.
    EXPECT_THROW(CGameUtils::ScreenShot(nullptr, {{0, 0}, {8, 8}}, folder, "x.png"), std::invalid_argument);
    // An empty width, a NaN and a number far beyond the range of int each have to be refused
    // before they are turned into a pixel size.
    EXPECT_THROW(CGameUtils::ScreenShot(s.camera, {{0, 0}, {0, 8}}, folder, "x.png"), RenderError);
    EXPECT_THROW(CGameUtils::ScreenShot(s.camera, {{0, 0}, {std::nanf(""), 8}}, folder, "x.png"), RenderError);
    EXPECT_THROW(CGameUtils::ScreenShot(s.camera, {{0, 0}, {1e30f, 8}}, folder, "x.png"), RenderError);
    // In turn: past the right and top edges, one pixel off the left, one off the top, and wholly
    // outside. The part that would still fit is not drawn instead.
    for (UiRectArea outside : {UiRectArea{{48, 48}, {80, 80}}, UiRectArea{{-1, 0}, {8, 8}}, UiRectArea{{0, 60}, {8, 65}},
                               UiRectArea{{100, 100}, {108, 108}}}) {
        SCOPED_TRACE(std::to_string(outside.min.x) + ", " + std::to_string(outside.min.y));
        try {
            CGameUtils::ScreenShot(s.camera, outside, folder, "x.png");
            ADD_FAILURE() << "no error";
        } catch (const RenderError& e) {
            EXPECT_NE(std::string(e.what()).find("leaves the 64x64 screen"), std::string::npos) << e.what();
        }
    }
    // None of the refused calls may leave a file behind.
    EXPECT_FALSE(std::filesystem::exists(folder + "/x.png"));
    EXPECT_THROW(Sprite::Create(shot, {{0, 0}, {std::nanf(""), 8}}, {0, 0}), RenderError);
    // A file stands where the folder would have to be made, so this call has good camera and
    // rectangle arguments and fails over the folder. The camera's background must be back in place
    // even then.
    dir.write("blocker", "a file where a folder should be");
    EXPECT_ANY_THROW(CGameUtils::ScreenShot(s.camera, {{0, 0}, {8, 8}}, (dir.path() / "blocker/sub").string(), "x.png"));
    EXPECT_EQ(s.camera->backgroundColor, background);
}

TEST(GameUtilsImages, ScreenShotWithoutARendererAndTheDeferredRelease) {
    Engine engine;
    auto& cam = engine.createObject("cam").addComponent<Camera>();
    try {
        CGameUtils::ScreenShot(&cam, {{0, 0}, {8, 8}}, "/tmp", "never.png");
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("no renderer"), std::string::npos) << e.what();
    }
    auto asset = std::make_shared<RenderTexture>(4, 4);
    std::weak_ptr<RenderTexture> watch = asset;
    // The engine takes the last share, so `watch` tells when it lets go.
    engine.releaseLater(std::move(asset), CGameUtils::ScreenShotReleaseDelay);
    // 25 steps of 0.1 come to 2.5 seconds and the 10 more below to 3.5. Staying half a second off
    // the 3 second mark on both sides keeps rounding in the summed steps from deciding the result.
    for (int i = 0; i < 25; ++i) engine.step(0.1);
    EXPECT_FALSE(watch.expired()) << "held for 3 seconds";
    for (int i = 0; i < 10; ++i) engine.step(0.1);
    EXPECT_TRUE(watch.expired());
}

TEST(GameUtilsImages, ScriptsDrawATextureTheyDecodedAndTakeAScreenShot) {
    test::TempDir dir;
    Engine engine;
    engine.screen.width = engine.screen.height = 32;
    engine.application.persistentDataPath = dir.str();
    std::unique_ptr<OffscreenView> view;
    try {
        view = std::make_unique<OffscreenView>();
    } catch (const std::exception& e) {
        FAIL() << e.what();
    }
    view->attach(engine);
    PixelImage image = PixelImage::make(2, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) image.set(x, y, {255, 128, 0, 255});
    writePng(image, (dir.path() / "orange.png").string());
    // An empty luaMain is enough of a game here; the test runs its own script by hand further
    // down.
    test::installGame(dir, "luaMain = {}");
    engine.createObject("AppObject").addComponent<CApp>();
    engine.step(0.01);
    ScriptState* state = CLuaManager::Inst().GetLuaState();
    // The results are left in globals because later chunks read them, and a local would end with
    // this one. The paths go into single-quoted Lua strings, so they must hold no quote or
    // backslash.
    state->doString(R"(
local bytes = CGameUtils.ReadBinaryFile(')" + (dir.path() / "orange.png").string() + R"(')
local tex = CGameUtils.BytesToTextre2D(bytes, 1, 1)
assert(tex.width == 2 and tex.height == 2, 'the image size')
local mat = Material.New('Unlit/Texture')
mat.mainTexture = tex
local box = SceneObject.Create('box')
box.localPosition = Vector3.New(0, 0, 5)
local filter = box:AddComponent('MeshFilter')
filter.vertices = {Vector3.New(-1, -1, 0), Vector3.New(1, -1, 0), Vector3.New(1, 1, 0), Vector3.New(-1, 1, 0)}
filter.uv = {Vector2.New(0, 0), Vector2.New(1, 0), Vector2.New(1, 1), Vector2.New(0, 1)}
filter.triangles = {0, 1, 2, 0, 2, 3}
box:AddComponent('MeshRenderer').material = mat
local camObject = SceneObject.Create('cam')
local cam = camObject:AddComponent('Camera')
cam.clearFlags = CameraClearFlags.SolidColor
shot = CGameUtils.ScreenShot(cam, Rect.New(0, 0, 32, 32), ')" + (dir.path() / "out").string() + R"(', 'shot.png')
centre = shot:GetPixel(16, 16)
corner = shot:GetPixel(0, 0)
sprite = CGameUtils.TransToSprite(shot)
-- An image shows a sprite made from the decoded texture; a name puts the named sprite back.
local canvas = SceneObject.Create('canvas')
canvas:AddComponent('Canvas')
local icon = SceneObject.Create('icon', canvas)
local r = icon:AddComponent('UiRect')
r.anchorMin = Vector2.New(0, 0) r.anchorMax = Vector2.New(0, 0) r.pivot = Vector2.New(0, 0)
r.sizeDelta = Vector2.New(8, 8)
image = icon:AddComponent('Image')
image.sprite = CGameUtils.TransToSprite(tex)
isSprite = image.sprite.pixelsPerUnit == 100
ok, err = pcall(function() image.sprite = 5 end)
)", "=shot");
    // Stores the expression in a global, reads it as a double and pops it again. lua_tonumber
    // gives 0 for a boolean, so conditions have to be passed as "x and 1 or 0".
    auto number = [&](const std::string& expr) {
        state->doString("__n = " + expr, "=eval");
        state->pushGlobal("__n");
        double v = lua_tonumber(state->L(), -1);
        lua_pop(state->L(), 1);
        return v;
    };
    EXPECT_NEAR(number("centre.r"), 1, 0.01);
    EXPECT_NEAR(number("centre.g"), 128 / 255.0, 0.01);
    EXPECT_NEAR(number("centre.a"), 1, 0.01);
    EXPECT_NEAR(number("corner.a"), 0, 0.01);
    EXPECT_EQ(number("sprite.rect.width"), 32);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "out/shot.png"));
    EXPECT_EQ(number("isSprite and 1 or 0"), 1);
    EXPECT_EQ(number("ok and 1 or 0"), 0) << "a number is neither a name nor a Sprite";
    // The screenshot was taken inside the script; this draws the frame itself, where the 8 by 8
    // icon sits in the bottom left corner with (4, 4) at its middle.
    view->render(engine);
    PixelImage frame = view->read();
    EXPECT_TRUE(near(test::RenderFixture::at(frame, 4, 4), {255, 128, 0, 255})) << "the decoded texture through its sprite";
    // A string takes the place of the Sprite object, and reading the property then gives that
    // string back.
    state->doString("image.sprite = 'none such'", "=name");
    EXPECT_EQ(number("image.sprite == 'none such' and 1 or 0"), 1);
}

}  // namespace
}  // namespace tw
