// Particle systems drawn by the scene renderer, read back: camera-facing quads at the particles,
// tinted by their colour, blended, textured by the renderer's material, carried by their object in
// local space and left behind in world space; a system's texture named by the game's sprite or the
// host's library; no renderer, no quads.
#include <gtest/gtest.h>

#include <functional>

#include "platform/particles/ParticleSystem.h"
#include "platform/graphics/Camera.h"
#include "platform/gpu/OffscreenView.h"
#include "platform/gpu/Shader.h"
#include "platform/gpu/Texture.h"
#include "support/RenderFixture.h"

namespace tw {
namespace {

using test::near;

// A 64x64 frame of an orthographic camera at z = -10 seeing x and y in -1..1 over blue.
struct ParticleScene {
    // Declared before `view` so that it is destroyed after it: the view is attached to this
    // engine.
    Engine engine;
    std::unique_ptr<OffscreenView> view;

    // If no graphics context can be created, the constructor records a failure and leaves `view`
    // null. Tests must therefore assert `view` before they use the scene.
    ParticleScene() {
        engine.screen.width = engine.screen.height = 64;
        try {
            view = std::make_unique<OffscreenView>();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "the particle render tests need a headless OpenGL ES 3 context: " << e.what();
            return;
        }
        view->attach(engine);
        auto& o = engine.createObject("Main Camera");
        o.localPosition = {0, 0, -10};
        auto& camera = o.addComponent<Camera>();
        camera.orthographic = true;
        // Half the visible height. With 64 pixels covering y from -1 to 1, one world unit is 32
        // pixels.
        camera.orthographicSize = 1;
        camera.backgroundColor = {0, 0, 1, 1};
    }
    // One still particle of side 0.5 at the emitter of an object at `at`, of colour `color`.
    ParticleSystem& emitter(Vec3 at, Color color, bool withRenderer = true) {
        auto& o = engine.createObject("sparks");
        o.localPosition = at;
        // The object stays off while the system is being set up, so it wakes with its final values
        // instead of starting on the defaults.
        o.setActive(false);
        auto& s = o.addComponent<ParticleSystem>();
        // No steady emission and one burst of one at time 0 leave exactly one particle, and the
        // long lifetime keeps it alive.
        s.setEmissionRate(0);
        s.setBursts({{0, 1}});
        s.minStartSpeed = s.maxStartSpeed = 0;
        s.setMinStartSize(0.5f);
        s.setMaxStartSize(0.5f);
        s.setMinStartLifetime(100);
        s.setMaxStartLifetime(100);
        s.minStartColor = s.maxStartColor = color;
        if (withRenderer) o.addComponent<ParticleSystemRenderer>();
        o.setActive(true);
        // A short span is enough to fire the burst at time 0; the engine itself is not stepped in
        // these tests.
        s.Simulate(0.01f);
        return s;
    }
    PixelImage frame() {
        view->render(engine);
        return view->read();
    }
};

TEST(ParticleRender, QuadsDrawAtTheParticlesInTheirColourAndTexture) {
    const Rgba8 blue{0, 0, 255, 255}, red{255, 0, 0, 255};
    struct Probe {
        int x, y;
        Rgba8 expected;
    };
    struct Case {
        const char* name;
        std::function<void(ParticleScene&)> build;
        std::vector<Probe> probes;
    };
    // A world coordinate maps to the pixel (v + 1) * 32, so 0.5 lands on 48 and -0.5 on 16. A side
    // of 0.5 is 16 pixels, so the quad covers 40 to 56: probes at 41 and 55 lie just inside, 38
    // and 58 just outside. At alpha 0.5, red and the blue background each contribute half, about
    // 128.
    const Case cases[] = {
        {"a red quad of side 0.5 around (0.5, 0.5); the default material",
         [](ParticleScene& s) { s.emitter({0.5f, 0.5f, 0}, {1, 0, 0, 1}); },
         {{48, 48, red}, {41, 41, red}, {55, 55, red}, {38, 48, blue}, {58, 48, blue}, {16, 16, blue}}},
        {"half transparent: blended over the background",
         [](ParticleScene& s) { s.emitter({0.5f, 0.5f, 0}, {1, 0, 0, 0.5f}); },
         {{48, 48, {128, 0, 128, 255}}}},
        {"local space: the particle moves with its object",
         [](ParticleScene& s) {
             auto& p = s.emitter({0.5f, 0.5f, 0}, {1, 0, 0, 1});
             p.sceneObject().localPosition = {-0.5f, -0.5f, 0};
         },
         {{16, 16, red}, {48, 48, blue}}},
        {"world space: the particle stays where it was emitted",
         [](ParticleScene& s) {
             auto& p = s.emitter({0.5f, 0.5f, 0}, {1, 0, 0, 1});
             // The particle emitted in local space is dropped before the space changes. The
             // `Simulate` that follows starts the run over, so the burst at time 0 fires again and
             // its particle belongs to world space.
             p.Clear();
             p.simulationSpace = ParticleSimulationSpace::World;
             p.Simulate(0.01f);
             ASSERT_EQ(p.particleCount(), 1);
             // Moved only after the emission. The particle has to stay at pixel 48, and pixel 16,
             // where the object now is, has to show the background.
             p.sceneObject().localPosition = {-0.5f, -0.5f, 0};
         },
         {{48, 48, red}, {16, 16, blue}}},
        {"the renderer's material textures the quad; the colour tints it",
         [](ParticleScene& s) {
             auto texture = std::make_shared<Texture2D>(2, 1);
             // Point filtering keeps the two texels from blending into each other, so each half of
             // the quad has one flat colour to probe.
             texture->filterMode = FilterMode::Point;
             texture->SetPixel(0, 0, {1, 1, 1, 1});
             texture->SetPixel(1, 0, {0, 1, 0, 1});
             auto material = std::make_shared<Material>(ShaderLibrary::ParticlesAlphaBlended);
             material->SetTexture("_MainTex", texture);
             // The quad is centred on pixel 32 and spans 24 to 40, so the probes at 28 and 36 fall
             // into the left and right texel. The yellow tint multiplies them: white turns yellow,
             // and green stays green because yellow's green channel is 1.
             auto& p = s.emitter({0, 0, 0}, {1, 1, 0, 1});
             p.sceneObject().getComponent<ParticleSystemRenderer>()->setMaterial(material);
         },
         {{28, 32, {255, 255, 0, 255}}, {36, 32, {0, 255, 0, 255}}}},
        {"a renderer without a material: the system's own texture, by its name in the texture library",
         [](ParticleScene& s) {
             PixelImage image = PixelImage::make(2, 1);  // rows top to bottom: left magenta, right white
             image.set(0, 0, {255, 0, 255, 255});
             image.set(1, 0, {255, 255, 255, 255});
             // Registered under the same name that `texture` is given below; the renderer has no
             // material here, so this name alone selects the picture.
             s.view->textures().addTexture("spark", std::make_shared<Texture>(s.view->context(), image, false));
             auto& p = s.emitter({0, 0, 0}, {1, 1, 1, 1});
             p.texture = "spark";
         },
         {{28, 32, {255, 0, 255, 255}}, {36, 32, {255, 255, 255, 255}}}},
        {"the game's own sprite of that name comes before the library, drawn by its region",
         [](ParticleScene& s) {
             // A 4x1 texture whose right half (green, then white) is the sprite "bubble".
             auto texture = std::make_shared<Texture2D>(4, 1);
             texture->filterMode = FilterMode::Point;
             texture->SetPixel(0, 0, {1, 0, 0, 1});
             texture->SetPixel(1, 0, {1, 0, 0, 1});
             texture->SetPixel(2, 0, {0, 1, 0, 1});
             texture->SetPixel(3, 0, {1, 1, 1, 1});
             // The region spans texels 2 and 3. If the whole texture were drawn instead, the probe
             // at 28 would hit a red texel rather than the green one.
             s.engine.service<SceneGraphics>().sprites.add("bubble", Sprite::Create(texture, {{2, 0}, {4, 1}}, {0.5f, 0.5f}));
             // A competing library entry under the same name. Without it the row would not show
             // which of the two sources is asked first.
             s.view->textures().addTexture("bubble", std::make_shared<Texture>(s.view->context(), PixelImage::make(1, 1), false));
             auto& p = s.emitter({0, 0, 0}, {1, 1, 1, 1});
             p.texture = "bubble";
         },
         {{28, 32, {0, 255, 0, 255}}, {36, 32, {255, 255, 255, 255}}}},
        {"no ParticleSystemRenderer: nothing drawn",
         [](ParticleScene& s) { s.emitter({0.5f, 0.5f, 0}, {1, 0, 0, 1}, false); },
         {{48, 48, blue}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh scene per row keeps the objects, sprites and textures of one row out of the
        // next.
        ParticleScene s;
        ASSERT_TRUE(s.view);
        c.build(s);
        PixelImage frame = s.frame();
        for (const Probe& p : c.probes) {
            SCOPED_TRACE(std::to_string(p.x) + ", " + std::to_string(p.y));
            EXPECT_TRUE(near(test::RenderFixture::at(frame, p.x, p.y), p.expected));
        }
    }
}

// Many particles of a burst flying apart: every quad is drawn, each where its particle is.
TEST(ParticleRender, EveryParticleOfABurstIsDrawnWhereItFlew) {
    // All particles are opaque white, so it does not matter which one is on top where quads
    // overlap.
    ParticleScene s;
    ASSERT_TRUE(s.view);
    auto& p = s.emitter({0, 0, 0}, {1, 1, 1, 1});
    p.setBursts({{0, 12}});
    p.minStartSpeed = p.maxStartSpeed = 1;
    p.setMinStartSize(0.1f);
    p.setMaxStartSize(0.1f);
    // Seeded after the emitter's own first particle was drawn and before the new run, so the
    // twelve directions are the same each time the test runs.
    s.engine.random.setSeed(3);
    p.Simulate(0.6f);
    // Twelve and not thirteen: starting the run over also removed the particle that `emitter` had
    // made.
    ASSERT_EQ(p.particleCount(), 12);
    PixelImage frame = s.frame();
    int drawn = 0;
    for (const Particle& particle : p.particles()) {
        // World x, y in -1..1 to pixels from the bottom-left.
        int x = static_cast<int>((particle.position.x + 1) * 32), y = static_cast<int>((particle.position.y + 1) * 32);
        // A particle may have left the picture, and reading a pixel there would be out of bounds.
        // A quad of side 0.1 is about 3 pixels wide, so for the others the pixel containing the
        // centre is covered.
        if (x < 0 || x >= 64 || y < 0 || y >= 64) continue;
        ++drawn;
        EXPECT_TRUE(near(test::RenderFixture::at(frame, x, y), {255, 255, 255, 255})) << x << ", " << y;
    }
    // Keeps the test from passing without having compared a single pixel.
    EXPECT_GT(drawn, 0);
    EXPECT_EQ(s.view->sceneRenderer()->stats().particleDraws, 1) << "one draw for the whole system";
}

}  // namespace
}  // namespace tw
