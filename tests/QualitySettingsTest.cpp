// QualitySettings: multisampled frames (smooth edges with antiAliasing on, hard ones off, read back
// from the headless target), texture quality as the mip level textures draw from, the settings'
// checks and their start from settings.json.
#include <gtest/gtest.h>

#include <cmath>

#include "appcore/HostSettings.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Mesh.h"
#include "platform/graphics/Camera.h"
#include "platform/graphics/RenderError.h"
#include "platform/gpu/OffscreenView.h"
#include "support/RenderFixture.h"
#include "support/TempDir.h"

namespace tw {
namespace {

// A 64x64 frame, black, with an orthographic camera at z = -10 seeing x and y in -1..1.
struct QualityScene {
    Engine engine;
    // Stays null when no context could be made, so each test checks it before drawing.
    std::unique_ptr<OffscreenView> view;

    QualityScene() {
        engine.screen.width = engine.screen.height = 64;
        try {
            view = std::make_unique<OffscreenView>();
        } catch (const std::exception& e) {
            // A constructor cannot use the ASSERT macros, which return from the function with a
            // value-less return that constructors disallow in gtest, so the failure is recorded
            // here and the test stops itself.
            ADD_FAILURE() << "the quality tests need a headless OpenGL ES 3 context: " << e.what();
            return;
        }
        view->attach(engine);
        auto& o = engine.createObject("Main Camera");
        o.localPosition = {0, 0, -10};
        auto& camera = o.addComponent<Camera>();
        camera.orthographic = true;
        // This is half the visible height, so 2 units fill 64 pixels and one unit is 32 pixels.
        camera.orthographicSize = 1;
        camera.backgroundColor = {0, 0, 0, 1};
    }
    // A square of side `size` turned `degrees` about z, unlit with `texture` (white when none).
    void square(float size, float degrees, std::shared_ptr<Texture2D> texture = nullptr) {
        auto& o = engine.createObject("square");
        o.localRotation = Quat::aboutZ(degrees);
        float h = size / 2;
        Mesh mesh;
        mesh.positions = {{-h, -h, 0}, {h, -h, 0}, {h, h, 0}, {-h, h, 0}};
        mesh.uv = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        mesh.triangles = {0, 1, 2, 0, 2, 3};
        o.addComponent<MeshFilter>().setMesh(mesh);
        // Unlit, so the texture's colour reaches the frame without shading and the tests can
        // expect exact 0 and 255.
        auto material = std::make_shared<Material>("Unlit/Texture");
        if (texture) material->SetTexture("_MainTex", std::move(texture));
        o.addComponent<MeshRenderer>().setMaterial(material);
    }
    // Draws anew on each call, so a setting changed between two calls shows in the second image.
    PixelImage frame() {
        view->render(engine);
        return view->read();
    }
};

// Pixels neither black nor white: what smoothing leaves along edges.
int inBetween(const PixelImage& image) {
    int n = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            // Red alone is enough because these scenes hold only greys. The margin of 8 at both
            // ends leaves room for slight rounding; each match adds 1 to n.
            int r = image.at(x, y).r;
            n += r > 8 && r < 247;
        }
    return n;
}

TEST(QualitySettings, AntiAliasingSmoothsTurnedEdgesAndOffLeavesThemHard) {
    if (std::string(TIDEWELL_EMULATOR).size() > 0) GTEST_SKIP() << "multisampling is left to native builds: the emulated software renderer crashes on it";
    struct Case {
        int samples;
        bool smooth;
    };
    for (const Case c : {Case{0, false}, Case{2, true}, Case{4, true}, Case{8, true}}) {
        SCOPED_TRACE(c.samples);
        // Every sample count gets its own scene, with the setting made before the first frame is
        // drawn.
        QualityScene scene;
        if (!scene.view) return;
        scene.engine.service<SceneGraphics>().quality.setAntiAliasing(c.samples);
        // 1.2 units are 38.4 pixels. The turn makes the edges cross pixels at a slant, so the
        // samples inside one pixel fall on both sides. The corners reach 0.6 * sqrt(2), about 0.85
        // from the centre, so the whole square stays in view.
        scene.square(1.2f, 30);
        PixelImage image = scene.frame();
        // The square's middle and the corners are the same either way.
        EXPECT_EQ(image.at(32, 32).r, 255);
        EXPECT_EQ(image.at(1, 1).r, 0);
        // A square 38 pixels wide has some 150 pixels along its edges.
        if (c.smooth)
            EXPECT_GT(inBetween(image), 60);
        else
            EXPECT_EQ(inBetween(image), 0);
    }
}

// One scene is drawn with 4 samples, then none, then 4 again. Each change has to reach the next
// frame without attaching the view again, in both directions.
TEST(QualitySettings, AntiAliasingChangesBetweenFramesAndTheDefaultIsFour) {
    if (std::string(TIDEWELL_EMULATOR).size() > 0) GTEST_SKIP() << "multisampling is left to native builds: the emulated software renderer crashes on it";
    QualityScene scene;
    if (!scene.view) return;
    auto& quality = scene.engine.service<SceneGraphics>().quality;
    EXPECT_EQ(quality.antiAliasing(), 4);
    scene.square(1.2f, 30);
    EXPECT_GT(inBetween(scene.frame()), 60);
    quality.setAntiAliasing(0);
    EXPECT_EQ(inBetween(scene.frame()), 0);
    quality.setAntiAliasing(4);
    EXPECT_GT(inBetween(scene.frame()), 60);
}

TEST(QualitySettings, TextureQualityDrawsMipmappedTexturesFromALowerLevel) {
    // A one-pixel checkerboard: its full-size level is black and white, its half-size level grey.
    auto checker = std::make_shared<Texture2D>(64, 64);
    // Any 2 x 2 block holds two white and two black texels, averaging 127.5, so the half-size
    // level is an even grey and every smaller level stays so.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) checker->SetPixel(x, y, (x + y) % 2 ? Color{1, 1, 1, 1} : Color{0, 0, 0, 1});
    struct Case {
        FilterMode filter;
        int limit;
        bool grey;
    };
    // With limit 4 the 64-texel texture is drawn from its 4 x 4 level, still grey. The Point case
    // has a limit as well but must keep the full-size checkerboard: the limit does not touch
    // textures with that filter.
    const Case cases[] = {{FilterMode::Trilinear, 0, false}, {FilterMode::Trilinear, 1, true}, {FilterMode::Trilinear, 4, true},
                          {FilterMode::Point, 2, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.filter)) + " at " + std::to_string(c.limit));
        QualityScene scene;
        if (!scene.view) return;
        // Without multisampling each pixel takes its colour from a single sample, so neighbouring
        // texels are not blended at their borders.
        scene.engine.service<SceneGraphics>().quality.setAntiAliasing(0);
        scene.engine.service<SceneGraphics>().quality.setMasterTextureLimit(c.limit);
        // The checkerboard is shared by all cases, so the filter is set again for each one.
        checker->filterMode = c.filter;
        // A size of 2 fills the view exactly and puts 64 texels on 64 pixels. At this one-to-one
        // scale the full-size level is the natural choice, so grey can only come from the limit.
        scene.square(2, 0, checker);
        PixelImage image = scene.frame();
        int r = image.at(20, 21).r, next = image.at(21, 21).r;
        if (c.grey) {
            EXPECT_NEAR(r, 128, 8);
            EXPECT_NEAR(next, 128, 8);
        } else {
            // Horizontal neighbours have opposite colours, so the difference is the full 255.
            // Taking the absolute value leaves open which of the two is white.
            EXPECT_EQ(std::abs(r - next), 255);
        }
    }
}

TEST(QualitySettings, AMultisampledTargetReadsBackResolvedAndOneBeyondTheDriverIsAClearError) {
    if (std::string(TIDEWELL_EMULATOR).size() > 0) GTEST_SKIP() << "multisampling is left to native builds: the emulated software renderer crashes on it";
    auto context = test::headlessContext();
    if (!context) return;
    RenderTarget target(*context, 8, 8, true, 4);
    EXPECT_EQ(target.samples(), 4);
    target.clear(1, 0.5f, 0, 1);
    EXPECT_EQ(target.read().at(3, 3).r, 255);
    // 0.5 * 255 = 127.5, stored as 128. A cleared target has the same colour in every sample, so
    // resolving them must not alter it.
    EXPECT_EQ(target.read().at(3, 3).g, 128);
    try {
        // The added 4 keeps the request above the driver's maximum even if that were 0; a maximum
        // of 4 gives 20.
        RenderTarget tooMany(*context, 8, 8, true, context->maxSamples() * 4 + 4);
        ADD_FAILURE() << "a target of more samples than the driver has was made";
    } catch (const RenderError& e) {
        EXPECT_NE(std::string(e.what()).find("render target"), std::string::npos) << e.what();
    }
    // The context goes on working.
    RenderTarget after(*context, 8, 8, false, 2);
    after.clear(0, 0, 1, 1);
    EXPECT_EQ(after.read().at(0, 0).b, 255);
}

TEST(QualitySettings, ValuesOutsideTheirRangeAreRefusedByName) {
    // No engine or graphics context is needed here: the setters check their values themselves.
    QualitySettings q;
    struct Case {
        // The lambdas capture q by reference, so all cases act on the same object and a refused
        // value that stuck would show in the checks after the loop.
        std::function<void()> set;
        const char* message;
    };
    const Case cases[] = {
        {[&] { q.setAntiAliasing(3); }, "QualitySettings.antiAliasing: 3 is not 0, 2, 4 or 8"},
        {[&] { q.setAntiAliasing(16); }, "QualitySettings.antiAliasing: 16 is not 0, 2, 4 or 8"},
        {[&] { q.setVSyncCount(-1); }, "QualitySettings.vSyncCount: -1 is not 0 to 4"},
        {[&] { q.setVSyncCount(5); }, "QualitySettings.vSyncCount: 5 is not 0 to 4"},
        {[&] { q.setMasterTextureLimit(5); }, "QualitySettings.masterTextureLimit: 5 is not 0 to 4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            c.set();
            ADD_FAILURE() << "accepted";
        } catch (const RenderError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    // A refused value leaves the old one in place. The comparison is with the static starting
    // value rather than a literal 4, so it holds for whatever that start is.
    EXPECT_EQ(q.antiAliasing(), QualitySettings::startingAntiAliasing());
    EXPECT_EQ(q.vSyncCount(), 0);
    EXPECT_EQ(q.masterTextureLimit(), 0);
}

TEST(QualitySettings, SettingsFileGivesTheStartingAntiAliasing) {
    if (std::string(TIDEWELL_EMULATOR).size() > 0) GTEST_SKIP() << "multisampling is left to native builds: the emulated software renderer crashes on it";
    struct Case {
        const char* json;
        int samples;  // -1: the file is refused
    };
    // An empty object falls back to 4. The wrong type, as in "4", and a wrong number, as in 3 or
    // -2, are refused with the same message.
    const Case cases[] = {{"{}", 4}, {R"({"antiAliasing": 0})", 0}, {R"({"antiAliasing": 8})", 8}, {R"({"antiAliasing": 3})", -1},
                          {R"({"antiAliasing": "4"})", -1}, {R"({"antiAliasing": -2})", -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        // Each case writes its file into a directory of its own, so none can read the settings of
        // the case before.
        test::TempDir dir;
        dir.write("settings.json", c.json);
        const std::string path = (dir.path() / "settings.json").string();
        if (c.samples < 0) {
            try {
                HostSettings::fromFile(path);
                ADD_FAILURE() << "accepted";
            } catch (const std::runtime_error& e) {
                EXPECT_NE(std::string(e.what()).find("antiAliasing must be 0, 2, 4 or 8"), std::string::npos) << e.what();
            }
        } else {
            EXPECT_EQ(HostSettings::fromFile(path).antiAliasing, c.samples);
        }
    }
}

}  // namespace
}  // namespace tw
