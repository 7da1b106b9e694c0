// Frames that reuse what the last one drew: the UI pass after one change (read back, so a missed
// change shows as a stale pixel), the range of vertices sent after a few moves, scene meshes of one
// material drawn together, and the bound on frames queued on the GPU.
#include <gtest/gtest.h>

#include <functional>

#include "platform/engine/Mesh.h"
#include "platform/gpu/OffscreenView.h"
#include "platform/tweening/TweenManager.h"
#include "platform/uikit/Canvas.h"
#include "platform/uikit/Graphic.h"
#include "platform/uikit/RectMask.h"
#include "support/RenderFixture.h"

namespace tw {
namespace {

using test::near;
using test::RenderFixture;

// Draws small scenes offscreen and checks the pixels read back together with the renderer's
// counters, so that both a stale picture and needless work fail. The UI tests draw a canvas,
// change something and draw again, comparing with known colours or with a scene drawn from
// nothing. The mesh tests use MeshScene, which ties an Engine to an offscreen view, to check draw
// call counts, blending order and the frames in flight. A fixture may come up unable to render, so
// each test checks ready() or the view before anything else.
constexpr Rgba8 Black{0, 0, 0, 255}, Red{255, 0, 0, 255}, Green{0, 255, 0, 255}, Blue{0, 0, 255, 255}, White{255, 255, 255, 255};

// One texel is enough: whatever uv a sprite or mesh uses, it samples this colour.
std::shared_ptr<Texture2D> solid(Color c) {
    auto t = std::make_shared<Texture2D>(1, 1);
    t->SetPixel(0, 0, c);
    return t;
}

// A 64x64 canvas: A (white sprite tinted red) over 0..16, B (green sprite) over 40..56, an empty
// label over 0..40 x 40..64 and an element without a graphic at x 16..32 to move things into.
struct Redraw : RenderFixture {
    // These pointers stay null when the constructor returns early, so nothing may use them before
    // ready() is checked.
    SceneObject* canvasObject = nullptr;
    SceneObject *a = nullptr, *b = nullptr, *holder = nullptr;
    Image *imageA = nullptr, *imageB = nullptr;
    Text* label = nullptr;
    std::shared_ptr<const Texture> atlas;

    Redraw() {
        if (!ready()) return;
        // The three sprites are single texels of one shared texture. Changing "green" to "blue"
        // therefore keeps the texture and changes only the place sampled, which a check of the
        // texture alone would miss.
        PixelImage pixels = PixelImage::make(4, 1);
        pixels.set(0, 0, {255, 255, 255, 255});
        pixels.set(1, 0, {0, 255, 0, 255});
        pixels.set(2, 0, {0, 0, 255, 255});
        atlas = std::make_shared<const Texture>(*context, pixels, false);
        textures->addSprite("white", atlas, 0, 0, 1, 1);
        textures->addSprite("green", atlas, 1, 0, 1, 1);
        textures->addSprite("blue", atlas, 2, 0, 1, 1);
        canvasObject = &canvas("Canvas");
        // With a reference of 64x64 one canvas unit is one pixel. The case that sets 32x32 doubles
        // the scale, so A grows from 0..16 to 0..32 and covers the probe at 24, 8.
        canvasObject->addComponent<CanvasScaler>().referenceResolution = {64, 64};
        a = &element("A", *canvasObject, 0, 0, 16, 16);
        imageA = &a->addComponent<Image>();
        imageA->sprite = "white";
        imageA->color = {1, 0, 0, 1};
        b = &element("B", *canvasObject, 40, 40, 16, 16);
        imageB = &b->addComponent<Image>();
        imageB->sprite = "green";
        b->addComponent<CanvasGroup>();
        label = &element("Label", *canvasObject, 0, 40, 40, 24).addComponent<Text>();
        label->fontSize = 20;
        label->alignment = TextAnchor::MiddleCenter;
        holder = &element("Holder", *canvasObject, 16, 0, 16, 16);
    }
};

TEST(UiRedraw, OneChangeAfterAnUnchangedFrameIsDrawn) {
    // The colours before and after must differ at the probe x, y, or the pixel check would accept
    // a stale frame.
    struct Case {
        const char* name;
        std::function<void(Redraw&)> change;
        int x, y;
        Rgba8 before, after;
    };
    // The probe 8, 8 is the middle of A, 48, 48 the middle of B and 20, 52 the middle of the
    // label. The probe 24, 8 lies to the right of A and is black until A moves or grows over it.
    const Case cases[] = {
        {"an image's colour", [](Redraw& f) { f.imageA->color = {0, 0, 1, 1}; }, 8, 8, Red, Blue},
        {"an image's sprite", [](Redraw& f) { f.imageB->sprite = "blue"; }, 48, 48, Green, Blue},
        {"an object deactivated", [](Redraw& f) { f.a->setActive(false); }, 8, 8, Red, Black},
        {"an image disabled", [](Redraw& f) { f.imageA->setEnabled(false); }, 8, 8, Red, Black},
        {"an element moved under another parent", [](Redraw& f) { f.a->setParent(f.holder); }, 24, 8, Black, Red},
        {"a label's text", [](Redraw& f) { f.label->text = "\xe2\x96\x88"; }, 20, 52, Black, White},
        {"an element moved by a tween",
         [](Redraw& f) {
             UiRect* r = f.a->getComponent<UiRect>();
             // The tween takes A to x 16 through the rect's getter and setter, so it ends up over
             // 16..32. The time is advanced by hand, before the next frame is drawn.
             f.engine.service<TweenManager>().to([r] { return r->anchoredPosition(); }, [r](Vec2 v) { r->setAnchoredPosition(v); }, Vec2{16, 0}, 1.0);
             f.engine.service<TweenManager>().advance(1, 1);
             f.engine.service<TweenManager>().advance(1, 1);
         },
         24, 8, Black, Red},
        {"the canvas scaled", [](Redraw& f) { f.canvasObject->getComponent<CanvasScaler>()->referenceResolution = {32, 32}; }, 24, 8, Black,
         Red},
        {"a canvas group's alpha", [](Redraw& f) { f.b->getComponent<CanvasGroup>()->alpha = 0; }, 48, 48, Green, Black},
        {"a sprite of the atlas replaced", [](Redraw& f) { f.textures->addSprite("green", f.atlas, 2, 0, 1, 1); }, 48, 48, Green, Blue},
        {"an override sprite given",
         [](Redraw& f) { f.imageB->overrideSprite = Sprite::Create(solid({0, 0, 1, 1}), {{0, 0}, {1, 1}}, {0.5f, 0.5f}); }, 48, 48, Green,
         Blue},
        {"an element's scale", [](Redraw& f) { f.a->localScale = Vec3{2, 2, 1}; }, 24, 8, Black, Red},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case keeps one change from hiding or causing another.
        Redraw f;
        ASSERT_TRUE(f.ready());
        // The first frame builds everything; the second finds nothing changed and must be a reused
        // one, so that the change is tested against the reuse path.
        f.frame();
        PixelImage frame = f.frame();
        EXPECT_TRUE(f.renderer->stats().reused);
        EXPECT_TRUE(near(RenderFixture::at(frame, c.x, c.y), c.before));
        c.change(f);
        frame = f.frame();
        EXPECT_FALSE(f.renderer->stats().reused);
        EXPECT_TRUE(near(RenderFixture::at(frame, c.x, c.y), c.after, 8));
        // and the frame after it, reused, still shows the change
        frame = f.frame();
        EXPECT_TRUE(near(RenderFixture::at(frame, c.x, c.y), c.after, 8));
    }
}

TEST(UiRedraw, TexelsOfAnOverrideSpriteChangedInPlaceAreDrawn) {
    Redraw f;
    ASSERT_TRUE(f.ready());
    auto texture = solid({1, 0, 0, 1});
    f.imageB->overrideSprite = Sprite::Create(texture, {{0, 0}, {1, 1}}, {0.5f, 0.5f});
    f.frame();
    EXPECT_TRUE(near(RenderFixture::at(f.frame(), 48, 48), Red));
    // The image keeps the same sprite and the sprite the same texture, so comparing pointers shows
    // no difference; the renderer has to notice that the texture's content changed.
    texture->SetPixel(0, 0, {0, 0, 1, 1});
    texture->Apply();
    EXPECT_TRUE(near(RenderFixture::at(f.frame(), 48, 48), Blue));
}

TEST(UiRedraw, AnUnchangedFrameSendsNothingAndAFewMovesSendOnlyTheirRange) {
    RenderFixture f(256, 256);
    ASSERT_TRUE(f.ready());
    auto& canvas = f.canvas("Canvas");
    std::vector<UiRect*> rects;
    for (int i = 0; i < 400; ++i) {
        // The images are 8 wide at a pitch of 10, so they never overlap; image 7 starts at x 70, y
        // 0.
        auto& o = f.element("I" + std::to_string(i), canvas, static_cast<float>(i % 20) * 10, static_cast<float>(i / 20) * 10, 8, 8);
        o.addComponent<Image>();
        rects.push_back(o.getComponent<UiRect>());
    }
    f.frame();
    // The first frame sends the whole canvas, which is the measure for the partial uploads below.
    const std::size_t full = f.renderer->stats().uploadedBytes;
    ASSERT_GT(full, 0u);
    f.frame();
    EXPECT_TRUE(f.renderer->stats().reused);
    EXPECT_EQ(f.renderer->stats().uploadedBytes, 0u);
    // Frames take the two buffer sets in turn; from the third on, each holds an earlier frame.
    for (int frame = 0; frame < 3; ++frame) {
        // Image 7 goes to x 71, 72 and 73 in turn, one step per frame, while the other 399 stay
        // where they are.
        rects[7]->setAnchoredPosition({static_cast<float>(71 + frame), 0});
        PixelImage pixels = f.frame();
        EXPECT_EQ(f.renderer->stats().graphics, 400);
        // The first pass can meet a buffer set that was never filled, so it may send everything.
        // After it the upload must stay below a fiftieth of the full size, which leaves ample room
        // for one image of 400.
        if (frame > 0) {
            EXPECT_GT(f.renderer->stats().uploadedBytes, 0u);
            EXPECT_LT(f.renderer->stats().uploadedBytes * 50, full);
        }
        EXPECT_TRUE(near(RenderFixture::at(pixels, 72 + frame, 4), White));
    }
}

// 400 tinted images in a 256x256 canvas, a panel image with a child image, an image clipped by a
// mask and a label.
struct Crowd : RenderFixture {
    std::vector<UiRect*> rects;
    UiRect *panel = nullptr, *child = nullptr, *clipped = nullptr, *label = nullptr;

    Crowd() : RenderFixture(256, 256) {
        if (!ready()) return;
        auto& canvasObject = canvas("Canvas");
        for (int i = 0; i < 400; ++i) {
            auto& o = element("I" + std::to_string(i), canvasObject, static_cast<float>(i % 20) * 10, static_cast<float>(i / 20) * 10, 8, 8);
            // The three remainders give neighbours different colours, so an image drawn in the
            // wrong place shows up in the byte comparison. Image 8, for example, gets 1/6, 3/4 and
            // 1.
            o.addComponent<Image>().color = {static_cast<float>(i % 7) / 6, static_cast<float>(i % 5) / 4, static_cast<float>(i % 3) / 2, 1};
            rects.push_back(o.getComponent<UiRect>());
        }
        // The grid ends at 198 in both directions, so the elements from y 210 upwards start clear
        // of it.
        auto& p = element("Panel", canvasObject, 0, 210, 40, 40);
        p.addComponent<Image>().color = {0, 0, 1, 1};
        auto& c = element("Child", p, 4, 4, 10, 10);
        c.addComponent<Image>().color = {1, 1, 0, 1};
        auto& m = element("Mask", canvasObject, 200, 210, 40, 40);
        m.addComponent<RectMask>();
        // At 30, 30 in a 40x40 mask, this 20x20 image shows only its lower left 10x10 part. The
        // step that moves it by -12, -12 brings it wholly inside, so what the mask cuts off
        // changes too.
        auto& k = element("Clipped", m, 30, 30, 20, 20);
        k.addComponent<Image>().color = {0, 1, 1, 1};
        auto& l = element("Label", canvasObject, 90, 210, 80, 30);
        l.addComponent<Text>().text = "Ab";
        l.getComponent<Text>()->fontSize = 20;
        label = l.getComponent<UiRect>();
        panel = p.getComponent<UiRect>();
        child = c.getComponent<UiRect>();
        clipped = k.getComponent<UiRect>();
    }
};

// Moves relative to the current place, so the steps of a test add up.
void shift(UiRect& r, Vec2 by) { r.setAnchoredPosition(r.anchoredPosition() + by); }

TEST(UiRedraw, AFewElementsMovedInABigCanvasDrawAsAFullRedraw) {
    struct Step {
        const char* name;
        std::function<void(Crowd&)> change;
        int inPlace;  // graphics written again in place; 0: the frame is built again
    };
    // The steps build on each other, so their order is part of the expected pictures. The counts
    // are of graphics, not of moves: an image moved twice counts 1, a panel carrying its child 2.
    // In the last step image 0 lands at 10, 0 on image 1, while image 21 goes from 10, 10 to 0, 0,
    // the place image 0 left.
    const std::vector<Step> steps = {
        {"three images moved", [](Crowd& c) { for (int i : {3, 150, 399}) shift(*c.rects[static_cast<std::size_t>(i)], {3, 2}); }, 3},
        {"one image moved twice", [](Crowd& c) { shift(*c.rects[42], {-4, 0}); shift(*c.rects[42], {0, 5}); }, 1},
        {"a parent moved with its child", [](Crowd& c) { shift(*c.panel, {30, -5}); }, 2},
        {"a child moved alone", [](Crowd& c) { shift(*c.child, {6, 6}); }, 1},
        {"an image resized", [](Crowd& c) { c.rects[7]->setSizeDelta({14, 3}); }, 1},
        {"a label moved", [](Crowd& c) { shift(*c.label, {7, -9}); }, 1},
        {"an image moved under a mask", [](Crowd& c) { shift(*c.clipped, {-12, -12}); }, 0},
        {"images moved onto each other", [](Crowd& c) { shift(*c.rects[0], {10, 0}); shift(*c.rects[21], {-10, -10}); }, 2},
    };
    // Each step's scene drawn from nothing, by a renderer of its own (one GL context at a time).
    std::vector<PixelImage> expected;
    for (std::size_t s = 0; s < steps.size(); ++s) {
        Crowd fresh;
        ASSERT_TRUE(fresh.ready());
        // Replays every step up to s, because the moving scene keeps its earlier changes;
        // expected[2] holds the first three steps.
        for (std::size_t t = 0; t <= s; ++t) steps[t].change(fresh);
        expected.push_back(fresh.frame());
    }
    Crowd moving;
    ASSERT_TRUE(moving.ready());
    // Gives the first step an earlier frame to update in place.
    moving.frame();
    for (std::size_t s = 0; s < steps.size(); ++s) {
        SCOPED_TRACE(steps[s].name);
        steps[s].change(moving);
        PixelImage drawn = moving.frame();
        EXPECT_FALSE(moving.renderer->stats().reused);
        EXPECT_EQ(moving.renderer->stats().movedInPlace, steps[s].inPlace);
        // A fatal check, since the loop below indexes both images with one counter.
        ASSERT_EQ(drawn.bytes.size(), expected[s].bytes.size());
        int differing = 0;
        // Counts channel bytes and allows no tolerance: updating in place must give exactly the
        // picture of a full redraw.
        for (std::size_t b = 0; b < drawn.bytes.size(); ++b) differing += drawn.bytes[b] != expected[s].bytes[b] ? 1 : 0;
        EXPECT_EQ(differing, 0);
    }
}

// A 64x64 frame with an orthographic camera seeing x and y in -1..1.
struct MeshScene {
    // Declared before the view, so the view attached to this engine is destroyed first.
    Engine engine;
    std::unique_ptr<OffscreenView> view;

    MeshScene() {
        // A square screen makes the camera's width equal to its height, which gives -1..1 on both
        // axes.
        engine.screen.width = engine.screen.height = 64;
        try {
            view = std::make_unique<OffscreenView>();
        } catch (const std::exception& e) {
            // An ASSERT cannot be used in a constructor because it returns a value-less statement.
            // This records the failure and leaves the view null, which the tests check before
            // going on.
            ADD_FAILURE() << "the scene tests need a headless OpenGL ES 3 context: " << e.what();
            return;
        }
        view->attach(engine);
        auto& o = engine.createObject("Camera");
        o.localPosition = {0, 0, -10};
        auto& camera = o.addComponent<Camera>();
        camera.orthographic = true;
        // This is half the visible height, so one world unit is 32 pixels.
        camera.orthographicSize = 1;
        camera.backgroundColor = {0, 0, 0, 1};
    }
    // A square of side `size` centred at (x, y); every call makes an equal mesh of its own.
    void quad(float x, float y, float size, std::shared_ptr<Material> m) {
        auto& o = engine.createObject("q");
        o.localPosition = {x, y, 0};
        float h = size / 2;
        Mesh mesh;
        mesh.positions = {{-h, -h, 0}, {h, -h, 0}, {h, h, 0}, {-h, h, 0}};
        mesh.uv = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        mesh.triangles = {0, 1, 2, 0, 2, 3};
        o.addComponent<MeshFilter>().setMesh(mesh);
        o.addComponent<MeshRenderer>().setMaterial(std::move(m));
    }
};

// Each call makes a new material; quads share one only when they are given the same pointer.
std::shared_ptr<Material> unlit(Color c) {
    auto m = std::make_shared<Material>(ShaderLibrary::UnlitTexture);
    m->SetTexture("_MainTex", solid(c));
    return m;
}

TEST(InstancedMeshes, EqualMeshesOfOneMaterialDrawInOneCallWhereEachLies) {
    MeshScene s;
    ASSERT_TRUE(s.view);
    auto red = unlit({1, 0, 0, 1}), green = unlit({0, 1, 0, 1});
    // 400 small quads on a 20x20 grid, alternate rows in red and green
    for (int i = 0; i < 400; ++i) s.quad(-0.95f + 0.1f * static_cast<float>(i % 20), -0.95f + 0.1f * static_cast<float>(i / 20), 0.05f,
                                        (i / 20) % 2 ? green : red);
    s.view->render(s.engine);
    PixelImage frame = s.view->read();
    // Each mesh is counted here even when many go out in one call; the calls are bounded by the
    // two materials.
    EXPECT_EQ(s.view->sceneRenderer()->stats().meshDraws, 400);
    EXPECT_LE(s.view->sceneRenderer()->stats().drawCalls, 2);
    // quad (0, 0) at pixel (1.6, 1.6), quad (0, 1) one row up, quad (5, 10) at (17.6, 33.6)
    EXPECT_TRUE(near(RenderFixture::at(frame, 1, 1), Red));
    // Quads are 3.2 pixels apart and 1.6 wide, so the first covers 0.8 to 2.4 and the next 4.0 to
    // 5.6. The centre of pixel 4, at 4.5, is in the second, and that of pixel 3, at 3.5, is in the
    // gap.
    EXPECT_TRUE(near(RenderFixture::at(frame, 1, 4), Green));
    EXPECT_TRUE(near(RenderFixture::at(frame, 17, 33), Red));
    EXPECT_TRUE(near(RenderFixture::at(frame, 3, 3), Black));  // between quads
    // one edited mesh leaves the others drawn together and is drawn on its own
    s.engine.roots()[1]->getComponent<MeshFilter>()->setTriangles({0, 1, 2});
    s.view->render(s.engine);
    EXPECT_EQ(s.view->sceneRenderer()->stats().meshDraws, 400);
    // One call for each colour and one for the edited quad. It is roots()[1] because the camera
    // object was created first.
    EXPECT_LE(s.view->sceneRenderer()->stats().drawCalls, 3);
}

TEST(InstancedMeshes, BlendedDrawsKeepTheirOrder) {
    MeshScene s;
    ASSERT_TRUE(s.view);
    auto blended = [](Color c) {
        auto m = std::make_shared<Material>("Particles/Alpha Blended");
        m->SetTexture("_MainTex", solid(c));
        return m;
    };
    // Both red quads share one material, so only the green one between them keeps them from being
    // drawn together.
    auto red = blended({1, 0, 0, 0.5f}), green = blended({0, 1, 0, 0.5f});
    // red, green, red over one spot: the last red lies on top, so red outweighs green there
    s.quad(0, 0, 1, red);
    s.quad(0, 0, 1, green);
    s.quad(0, 0, 1, red);
    s.view->render(s.engine);
    Rgba8 p = RenderFixture::at(s.view->read(), 32, 32);
    // With plain source-over blending at 0.5 on black, red goes 0.5, 0.25, 0.625 and green 0, 0.5,
    // 0.25. Drawing both reds first would end with red 0.375 and green 0.5.
    EXPECT_GT(p.r, p.g);
    EXPECT_EQ(s.view->sceneRenderer()->stats().drawCalls, 3);
}

TEST(FramePacing, NoMoreThanTwoFramesAreQueuedOnTheGpu) {
    MeshScene s;
    ASSERT_TRUE(s.view);
    // Every quad gets a material of its own here, unlike in the instancing tests.
    for (int i = 0; i < 50; ++i) s.quad(0, 0, 1, unlit({1, 1, 1, 1}));
    for (int frame = 0; frame < 20; ++frame) {
        s.view->render(s.engine);
        // Nothing is read back inside the loop, as that would wait for the GPU and hide a queue
        // that keeps growing.
        EXPECT_LE(s.view->pacer().inFlight(), FramePacer::MaxInFlight);
    }
    EXPECT_TRUE(near(RenderFixture::at(s.view->read(), 32, 32), White));
}

}  // namespace
}  // namespace tw
