// The hollow image: its polygon hit area through the event system (convex, concave, on an edge,
// too few points, no collider), the segment test, and the mask texels of setHollws (the centred
// hole, clamping at the edges, holes outside, odd sizes, the empty list, bad sizes), and the holes
// in a rendered frame.
#include <gtest/gtest.h>

#include "app/ExposedClasses.h"
#include "platform/engine/ObjectTemplate.h"
#include "platform/physics/Colliders.h"
#include "support/RenderFixture.h"
#include "support/UiFixture.h"
#include "platform/binding/ScriptError.h"
#include "platform/binding/ScriptState.h"
#include "ui/UIImage.h"
#include "util/CMathTools.h"

namespace tw {
namespace {

// A plain image behind a UIImage, both spanning canvas (100, 100) to (300, 300); the UIImage's
// local space has its origin at its bottom-left corner.
struct HollowScene {
    // Declared first, as the constructor places both objects on this fixture's canvas and the
    // pointers below refer into it.
    test::UiFixture ui;
    SceneObject* back = nullptr;
    SceneObject* front = nullptr;
    UIImage* image = nullptr;
    // A null outline means no collider, whereas an empty one adds a collider without points; the
    // first leaves the whole quad touchable, the second nothing. The collider has to be added
    // before the UIImage, which looks for it when created.
    explicit HollowScene(const std::vector<Vec2>* outline) {
        back = &ui.element("back", 100, 100, 200, 200);
        front = &ui.element("front", 100, 100, 200, 200, nullptr, false);
        if (outline) front->addComponent<PolygonCollider2D>().setPoints(*outline);
        image = &front->addComponent<UIImage>();
    }
    // Shifts a point by the image's corner into canvas space: local (20, 30) is tested at (120,
    // 130).
    SceneObject* hitAtLocal(Vec2 local) { return ui.events->Raycast(local + Vec2{100, 100}); }
};

TEST(UiImageHits, ThePolygonDecidesAndMissesReachWhatLiesBehind) {
    // The slanted side is the line x + y = 100, so (20, 30) with a sum of 50 is inside and (80,
    // 60) with 140 is outside.
    const std::vector<Vec2> triangle{{0, 0}, {100, 0}, {0, 100}};
    // A U shape: a base up to y 30 with arms at x 0 to 30 and 70 to 100. The point (50, 60) is
    // between the arms, within the bounding box but outside the polygon.
    const std::vector<Vec2> notch{{0, 0}, {100, 0}, {100, 100}, {70, 100}, {70, 30}, {30, 30}, {30, 100}, {0, 100}};
    const std::vector<Vec2> square{{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    const std::vector<Vec2> onePoint{{50, 50}};
    const std::vector<Vec2> none;
    struct Case {
        const char* name;
        const std::vector<Vec2>* outline;
        Vec2 local;
        bool hitsFront;
    };
    // Left and bottom edges belong to the polygon, right and top edges do not, so polygons sharing
    // an edge would not both claim a point on it. The last row uses (190, 190), outside all the
    // outlines but inside the 200 x 200 quad.
    const Case cases[] = {
        {"convex, inside: one crossing", &triangle, {20, 30}, true},
        {"convex, outside beyond the edge: two crossings", &triangle, {80, 60}, false},
        {"convex, outside below: none", &triangle, {150, 5}, false},
        {"concave, in the left arm", &notch, {15, 60}, true},
        {"concave, in the base", &notch, {50, 15}, true},
        {"concave, in the notch", &notch, {50, 60}, false},
        {"on the diagonal", &square, {25, 25}, true},
        {"at the centre: the far corner's line runs through two vertices", &square, {50, 50}, true},
        {"on the other diagonal", &square, {75, 25}, true},
        {"level with a vertex, inside", &triangle, {10, 0.0001f}, true},
        {"on the bottom edge: half-open edges take it in", &square, {50, 0}, true},
        {"on the right edge: left out", &square, {100, 50}, false},
        {"on the top edge: left out", &square, {50, 100}, false},
        {"on a corner", &square, {100, 100}, false},
        {"one point", &onePoint, {50, 50}, false},
        {"no points", &none, {50, 50}, false},
        {"no collider: the whole quad", nullptr, {190, 190}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HollowScene scene(c.outline);
        // With no outline both sides are null, so this also checks that the image holds no
        // collider.
        EXPECT_EQ(scene.image->polygonCollider.get(), scene.front->getComponent<PolygonCollider2D>());
        // A miss has to return the object behind rather than nothing, which shows that the
        // untouchable part lets the pointer through.
        EXPECT_EQ(scene.hitAtLocal(c.local), c.hitsFront ? scene.front : scene.back);
    }
}

// Every point of a grid through the outlines' vertices and edges, diagonals included: a touch hits
// the image exactly where the collider and CMathTools.PointInPolygon2D say the point is inside.
TEST(UiImageHits, TouchesAgreeWithTheColliderAndPointInPolygon) {
    // A square, a diamond, the U shape and a self-crossing outline: level, upright and slanted
    // edges, a concave case and one where inside depends on the crossing rule.
    const std::vector<std::vector<Vec2>> outlines{
        {{0, 0}, {100, 0}, {100, 100}, {0, 100}},
        {{50, 0}, {100, 50}, {50, 100}, {0, 50}},
        {{0, 0}, {100, 0}, {100, 100}, {70, 100}, {70, 30}, {30, 30}, {30, 100}, {0, 100}},
        {{0, 0}, {100, 100}, {0, 100}, {100, 0}},  // a bow tie: its edges cross at the centre
    };
    int inside = 0;
    for (std::size_t k = 0; k < outlines.size(); ++k) {
        HollowScene scene(&outlines[k]);
        const auto& collider = *scene.front->getComponent<PolygonCollider2D>();
        // 12.5 is exact in binary, so the sums carry no rounding and the grid falls precisely on
        // 0, 50 and 100, where the vertices are. From -12.5 to 112.5 there are 11 steps each way,
        // 121 points per outline.
        for (float x = -12.5f; x <= 112.5f; x += 12.5f)
            for (float y = -12.5f; y <= 112.5f; y += 12.5f) {
                SCOPED_TRACE("outline " + std::to_string(k) + " at " + std::to_string(x) + ", " + std::to_string(y));
                const bool expected = CMathTools::PointInPolygon2D({x, y}, outlines[k]);
                EXPECT_EQ(collider.OverlapPoint({x, y}), expected);
                SceneObject* hit = scene.hitAtLocal({x, y});
                // Both images begin at local 0, so a negative coordinate hits nothing at all,
                // while a point between 100 and 112.5 still finds the back image.
                const bool onImage = x >= 0 && x <= 200 && y >= 0 && y <= 200;
                EXPECT_EQ(hit, expected ? scene.front : (onImage ? scene.back : nullptr));
                inside += expected;
            }
    }
    // Guards against empty agreement: if every test answered "outside", the comparisons above
    // would all pass.
    EXPECT_GT(inside, 100);
}

// A collider added later is not picked up. (150, 150) is far outside the small triangle, yet it
// hits, because the image still answers with its whole quad.
TEST(UiImageHits, TheColliderIsTakenWhenTheImageIsCreated) {
    HollowScene scene(nullptr);
    scene.front->addComponent<PolygonCollider2D>().setPoints({{0, 0}, {10, 0}, {0, 10}});
    EXPECT_FALSE(scene.image->polygonCollider);
    EXPECT_EQ(scene.hitAtLocal({150, 150}), scene.front);
}

// Unlike a component added by hand afterwards, a collider listed later in the same object is
// found: the lookup sees all the components the file gives the object.
TEST(UiImageHits, AuthoredInASceneFileTheColliderMayComeAfterTheImage) {
    registerExposedClasses();
    test::UiFixture ui;
    auto roots = ObjectTemplate::fromJson(R"({"objects": [{"name": "shape", "components": [
        {"type": "UiRect", "fields": {"anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0], "sizeDelta": [100, 100]}},
        {"type": "UIImage", "fields": {"sprite": "badge"}},
        {"type": "PolygonCollider2D", "fields": {"points": [[0, 0], [100, 0], [0, 100]]}}]}]})",
                                          "shape.json")
                     ->instantiate(ui.engine, ui.canvasObject);
    auto* image = roots.at(0)->getComponent<UIImage>();
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(image->polygonCollider);
    EXPECT_EQ(ui.events->Raycast({20, 30}), roots[0]);
    // Nothing lies behind this shape, so a miss gives null here.
    EXPECT_EQ(ui.events->Raycast({80, 60}), nullptr);
}

// Segments a-b and c-d count as crossing only when they meet at an inner point of both. The X
// meets at (1, 1), the middle of each; in the third row (1, 1) is an end of the first segment, so
// it does not count.
TEST(UiImageHits, SegmentsCrossOnlyProperly) {
    struct Case {
        const char* name;
        Vec2 a, b, c, d;
        bool crosses;
    };
    const Case cases[] = {
        {"an X", {0, 0}, {2, 2}, {0, 2}, {2, 0}, true},
        {"apart", {0, 0}, {1, 1}, {3, 0}, {3, 5}, false},
        {"an end on the other", {0, 0}, {1, 1}, {1, 0}, {1, 2}, false},
        {"touching at the ends", {0, 0}, {1, 1}, {1, 1}, {2, 0}, false},
        {"collinear and overlapping", {0, 0}, {2, 0}, {1, 0}, {3, 0}, false},
        {"parallel", {0, 0}, {2, 0}, {0, 1}, {2, 1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UIImage::intersectLine(c.a, c.b, c.c, c.d), c.crosses);
    }
}

// The bounds of the transparent texels and their count.
struct Holes {
    // The minimums start above and the maximums below any texel, so the first transparent one sets
    // all four. While count is 0 the bounds mean nothing.
    int minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1, count = 0;
};
// Walks the mask in bottom-left coordinates to match the hole rectangles; with a height of 100, y
// 0 reads pixel row 99. It also checks each texel, which must be black and either fully clear or
// fully opaque.
Holes holesOf(const Texture2D& mask) {
    Holes h;
    for (int y = 0; y < mask.height(); ++y)
        for (int x = 0; x < mask.width(); ++x) {
            // (x, y) from the bottom-left corner; the pixels are kept top row first.
            Rgba8 p = mask.pixels().at(x, mask.height() - 1 - y);
            EXPECT_TRUE(p.a == 0 || p.a == 255);
            // The bytes are promoted to int before adding, so the sum cannot wrap round to 0.
            EXPECT_EQ(p.r + p.g + p.b, 0) << "black";
            std::uint8_t a = p.a;
            if (a) continue;
            ++h.count;
            h.minX = std::min(h.minX, x), h.maxX = std::max(h.maxX, x);
            h.minY = std::min(h.minY, y), h.maxY = std::max(h.maxY, y);
        }
    return h;
}

TEST(UiImageMask, HolesBecomeTransparentBlocks) {
    struct Case {
        const char* name;
        Vec2 size;
        std::vector<HollowRect> holes;
        int width, height;
        Holes expected;  // bounds of the transparent texels, inclusive; count
    };
    // A hole's x and y place its centre relative to the image's centre. In 200 x 100, (0, 0, 50,
    // 20) covers 100 - 25 = 75 to 124 and 50 - 10 = 40 to 59. The hole at (90, 45) would cover 170
    // to 209 and 85 to 104, and is cut at 199 and 99, leaving 30 x 15. For 101.9 x 51 the size
    // becomes 101 x 51 with its centre at (50, 25), so the 2 x 2 hole takes 49 to 50 and 24 to 25.
    const Case cases[] = {
        {"a centred hole", {200, 100}, {{0, 0, 50, 20}}, 200, 100, {75, 40, 124, 59, 50 * 20}},
        {"clamped at the right and top", {200, 100}, {{90, 45, 40, 20}}, 200, 100, {170, 85, 199, 99, 30 * 15}},
        {"clamped at the left and bottom", {200, 100}, {{-100, -50, 10, 10}}, 200, 100, {0, 0, 4, 4, 25}},
        {"wholly outside: skipped", {200, 100}, {{500, 0, 10, 10}, {0, -80, 10, 10}}, 200, 100, {}},
        {"a negative size cuts nothing", {200, 100}, {{0, 0, -10, 10}}, 200, 100, {}},
        {"not a number: skipped", {200, 100}, {{std::nanf(""), 0, 10, 10}}, 200, 100, {}},
        {"odd sizes halve as whole numbers", {101.9f, 51}, {{0, 0, 2, 2}}, 101, 51, {49, 24, 50, 25, 4}},
        {"two holes", {200, 100}, {{-50, 0, 10, 10}, {50, 0, 10, 10}}, 200, 100, {45, 45, 154, 54, 200}},
        {"the empty list", {200, 100}, {}, 200, 100, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto mask = UIImage::buildMask(c.size, c.holes, "img");
        EXPECT_EQ(mask->width(), c.width);
        EXPECT_EQ(mask->height(), c.height);
        // Measured against a new texture's version, so the check does not depend on where the
        // count starts.
        EXPECT_EQ(mask->version(), Texture2D(1, 1).version() + 1) << "applied once";
        Holes h = holesOf(*mask);
        // The count complements the bounds: the two separate holes share the bounds 45 to 154, and
        // only the total of 200 shows that the texels between them stayed opaque.
        EXPECT_EQ(h.count, c.expected.count);
        // An empty expectation holds only the starting bounds, so there is nothing further to
        // compare.
        if (c.expected.count == 0) continue;
        EXPECT_EQ(h.minX, c.expected.minX);
        EXPECT_EQ(h.minY, c.expected.minY);
        EXPECT_EQ(h.maxX, c.expected.maxX);
        EXPECT_EQ(h.maxY, c.expected.maxY);
    }
}

TEST(UiImageMask, SetHollwsPutsANewMaskOnTheMaterial) {
    test::UiFixture ui;
    SceneObject& o = ui.element("panel", 0, 0, 200, 100, nullptr, false);
    auto& image = o.addComponent<UIImage>();
    // Even an empty list builds a mask and a material, rather than leaving the image without
    // either.
    image.setHollws({});
    auto first = image.hollowMask();
    ASSERT_TRUE(first);
    EXPECT_EQ(holesOf(*first).count, 0) << "the empty list: fully opaque";
    ASSERT_TRUE(image.customMaterial);
    EXPECT_EQ(image.customMaterial->shader, "UI/Hollow") << "an image naming no shader gets the hollow one";
    EXPECT_EQ(image.customMaterial->GetTexture("_HollowTex"), first);
    // Kept to compare identity after the second call, so that anything already using this material
    // sees the new holes without being given another one.
    auto material = image.customMaterial;
    image.setHollws({{0, 0, 50, 20}});
    EXPECT_NE(image.hollowMask(), first) << "each call makes a new texture";
    EXPECT_EQ(holesOf(*first).count, 0) << "the previous one is left as it was";
    EXPECT_EQ(image.customMaterial, material) << "the same material, its texture replaced";
    EXPECT_EQ(holesOf(*image.customMaterial->GetTexture("_HollowTex")).count, 1000);
    // The holes leave the hit area alone.
    EXPECT_EQ(ui.events->Raycast({100, 50}), &o);

    // A negative width, a width of 0.5 that drops to 0 as a whole number, and one that is too
    // large are all refused.
    for (Vec2 bad : {Vec2{-5, 10}, Vec2{0.5f, 10}, Vec2{20000, 10}}) {
        o.getComponent<UiRect>()->setSizeDelta(bad);
        try {
            image.setHollws({});
            ADD_FAILURE() << "no error";
        } catch (const std::invalid_argument& e) {
            // The message is checked, not just the type, because it has to name the object whose
            // size is at fault.
            EXPECT_NE(std::string(e.what()).find("UIImage on panel: the image size"), std::string::npos) << e.what();
        }
    }
    // The size is rejected before anything is replaced, so material and image still agree on the
    // earlier mask.
    EXPECT_EQ(image.customMaterial->GetTexture("_HollowTex"), image.hollowMask()) << "a refused size keeps the last mask";

    // An image naming its shader keeps it.
    SceneObject& named = ui.element("named", 0, 0, 20, 10, nullptr, false);
    auto& second = named.addComponent<UIImage>();
    // The shader name is set first because setHollws creates the custom material and takes the
    // name from here.
    second.material = "Game/Cutout";
    second.setHollws({});
    EXPECT_EQ(second.customMaterial->shader, "Game/Cutout");
}

// Holes come from scripts as Rect lists and from scene files as "hollows", cut when the image is
// created; holes outside the image are skipped, the empty list gives an opaque mask, and a hole that
// is not a finite number is refused with an error naming the argument.
TEST(UiImageMask, ScriptsAndSceneFilesCutHoles) {
    // Registration comes first, since both the scene text and the script state below refer to the
    // classes by name.
    registerExposedClasses();
    test::UiFixture ui;
    // Builds one 200 x 100 object; fields is pasted in as raw JSON members, and an empty string
    // gives a UIImage with default fields.
    auto image = [](const std::string& name, const std::string& fields) {
        return R"({"name": ")" + name + R"(", "components": [
            {"type": "UiRect", "fields": {"anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0], "sizeDelta": [200, 100]}},
            {"type": "UIImage", "fields": {)" + fields + "}}]}";
    };
    auto roots = ObjectTemplate::fromJson(R"({"objects": [)" + image("authored", R"("hollows": [[0, 0, 50, 20], [500, 0, 10, 10]])") +
                                              ", " + image("scripted", "") + "]}",
                                          "holes.json")
                     ->instantiate(ui.engine, ui.canvasObject);
    auto* authored = roots.at(0)->getComponent<UIImage>();
    // No call to setHollws was made here: the mask comes from the "hollows" field alone.
    ASSERT_TRUE(authored->hollowMask());
    EXPECT_EQ(holesOf(*authored->hollowMask()).count, 50 * 20) << "the hole outside the image is skipped";
    EXPECT_EQ(authored->customMaterial->GetTexture("_HollowTex"), authored->hollowMask());

    // A separate script state rather than the manager's; the types must be exported into it before
    // the script can use Rect or SceneObject.
    ScriptState state;
    state.exportTypes();
    auto* scripted = roots.at(1)->getComponent<UIImage>();
    state.doString("img = SceneObject.Find('scripted'):GetComponent('UIImage') "
                   "img:setHollws({Rect.New(0, 0, 50, 20), Rect.New(90, 45, 40, 20), Rect.New(-300, 0, 10, 10)})",
                   "=holes");
    ASSERT_TRUE(scripted->hollowMask());
    // The first hole gives 1000 texels, the second is cut at the corner to 450, and they do not
    // overlap. The third is centred at x 100 - 300 = -200 and is skipped, for a total of 1450.
    EXPECT_EQ(holesOf(*scripted->hollowMask()).count, 50 * 20 + 30 * 15);
    // Assigning the property recuts the mask just as the method does; no setHollws call comes
    // between this line and the check.
    state.doString("n = #img.hollows img.hollows = {}", "=holes");
    EXPECT_EQ(holesOf(*scripted->hollowMask()).count, 0) << "the empty list: fully opaque";
    state.doString("img:setHollws({})", "=holes");
    EXPECT_EQ(holesOf(*scripted->hollowMask()).count, 0);
    try {
        // 1/0 is infinity in Lua. The script call refuses it outright, while buildMask called
        // directly skips a hole that is not a number.
        state.doString("img:setHollws({Rect.New(0, 0, 1/0, 20)})", "=holes");
        ADD_FAILURE() << "no error";
    } catch (const ScriptError& e) {
        EXPECT_NE(e.message().find("bad argument #1 to 'UIImage.setHollws' (hollows: finite numbers expected"), std::string::npos)
            << e.message();
    }
    // A hole that is not four numbers is an error of the scene file.
    EXPECT_THROW(ObjectTemplate::fromJson(R"({"objects": [)" + image("bad", R"("hollows": [[0, 0, 50]])") + "]}", "bad.json")
                     ->instantiate(ui.engine, ui.canvasObject),
                 StoredObjectError);
}

}  // namespace
}  // namespace tw

namespace tw {
namespace {

// The 200 x 100 example drawn: the hole (0, 0, 50, 20) shows the background through the renderer's
// hollow shader, the rest of the image draws, edges included.
TEST(UiImageRender, TheHolesShowWhatLiesBehindInARenderedFrame) {
    // The frame is as large as the image, so one canvas unit is one pixel and the probes can use
    // mask coordinates directly.
    test::RenderFixture f(200, 100);
    // Without a working renderer there is no frame to probe, so the test stops here.
    ASSERT_TRUE(f.ready());
    SceneObject& canvas = f.canvas("canvas");
    SceneObject& o = f.element("panel", canvas, 0, 0, 200, 100);
    auto& image = o.addComponent<UIImage>();
    image.color = {1, 0, 0, 1};
    image.setHollws({{0, 0, 50, 20}});
    // The frame is cleared to blue, which is the colour the hole must let through.
    PixelImage frame = f.frame({0, 0, 1, 1});
    const Rgba8 red{255, 0, 0, 255}, blue{0, 0, 255, 255};
    struct Probe {
        int x, y;
        Rgba8 expected;
    };
    // The hole covers x 75 to 124 and y 40 to 59. Two of its corners and its centre must be blue,
    // the pixels one step outside each side red, so an error of a single texel is caught.
    const Probe probes[] = {{100, 50, blue}, {75, 40, blue}, {124, 59, blue}, {74, 50, red}, {125, 50, red},
                            {100, 39, red},  {100, 60, red}, {5, 5, red},     {195, 95, red}};
    for (const Probe& p : probes) {
        SCOPED_TRACE(std::to_string(p.x) + ", " + std::to_string(p.y));
        // Colours are compared with a tolerance instead of byte for byte, since they come from a
        // rendered frame.
        EXPECT_TRUE(test::near(test::RenderFixture::at(frame, p.x, p.y), p.expected));
    }
}

}  // namespace
}  // namespace tw
