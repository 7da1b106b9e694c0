// UI drawing: off-screen frames read back and compared with the expected pixels.
#include <gtest/gtest.h>

#include "app/ExposedClasses.h"
#include "platform/engine/Log.h"
#include "platform/binding/ScriptState.h"
#include "platform/uikit/Graphic.h"
#include "platform/uikit/ScrollRect.h"
#include "support/RenderFixture.h"

namespace tw {
namespace {

using test::near;
using test::RenderFixture;

// A and B fill the left and right halves of the canvas, each stretching a single texel of the
// two-texel atlas. C lies on top of A without a sprite, so its colour alone is drawn. Alpha thus
// comes once from a texture and once from the colour field.
TEST(UiRender, ASpriteWithAlphaBlendsOverTheBackground) {
    RenderFixture f;
    ASSERT_TRUE(f.ready());
    PixelImage pixels = PixelImage::make(2, 1);
    pixels.set(0, 0, {0, 255, 0, 255});  // opaque green
    pixels.set(1, 0, {0, 255, 0, 128});  // half-transparent green
    auto atlas = std::make_shared<const Texture>(*f.context, pixels, false);
    f.textures->addSprite("opaque", atlas, 0, 0, 1, 1);
    f.textures->addSprite("half", atlas, 1, 0, 1, 1);
    auto& canvas = f.canvas("Canvas");
    f.element("A", canvas, 0, 0, 32, 64).addComponent<Image>().sprite = "opaque";
    f.element("B", canvas, 32, 0, 32, 64).addComponent<Image>().sprite = "half";
    auto& tinted = f.element("C", canvas, 8, 48, 8, 8).addComponent<Image>();
    tinted.color = {1, 0, 0, 0.5f};  // untextured, half red over the opaque green
    // Clearing to opaque blue gives the half-transparent green something other than black to mix
    // with, so the part the background contributes can be measured.
    PixelImage frame = f.frame({0, 0, 1, 1});
    EXPECT_TRUE(near(RenderFixture::at(frame, 10, 10), {0, 255, 0, 255}));
    // Green 255 at alpha 128/255 gives 128, and the blue behind keeps 255 * (1 - 128/255) = 127.
    EXPECT_TRUE(near(RenderFixture::at(frame, 48, 10), {0, 128, 127, 255}));
    // C covers 8..16 by 48..56: half red over A's green leaves about 128 of red and 127 of green.
    EXPECT_TRUE(near(RenderFixture::at(frame, 12, 52), {128, 127, 0, 255}));
}

TEST(UiRender, CanvasesDrawBySortingOrderThenHierarchy) {
    RenderFixture f;
    ASSERT_TRUE(f.ready());
    // The canvases are created in an order that differs from their sorting orders: Front comes
    // first but has the highest order. Drawing them simply as created would put Green over Red and
    // fail the first check.
    auto& front = f.canvas("Front", 2);
    auto& back = f.canvas("Back", 1);
    auto& same1 = f.canvas("SameFirst", 0);
    auto& same2 = f.canvas("SameSecond", 0);
    f.element("Red", front, 0, 0, 32, 32).addComponent<Image>().color = {1, 0, 0, 1};
    f.element("Green", back, 0, 0, 64, 64).addComponent<Image>().color = {0, 1, 0, 1};
    // Blue covers 32..64 both ways and White 32..48, so they overlap in White's square. Green
    // hides both until Back's order drops below theirs.
    f.element("Blue", same1, 32, 32, 32, 32).addComponent<Image>().color = {0, 0, 1, 1};
    f.element("White", same2, 32, 32, 16, 16).addComponent<Image>().color = {1, 1, 1, 1};
    // inside one canvas: later siblings over earlier ones, children over their parent
    auto& parent = f.element("Parent", back, 40, 0, 24, 24);
    parent.addComponent<Image>().color = {0, 0, 0, 1};
    f.element("Child", parent, 0, 0, 8, 8).addComponent<Image>().color = {1, 1, 0, 1};
    PixelImage frame = f.frame();
    EXPECT_TRUE(near(RenderFixture::at(frame, 10, 10), {255, 0, 0, 255}));    // order 2 over order 1
    EXPECT_TRUE(near(RenderFixture::at(frame, 56, 56), {0, 255, 0, 255}));    // order 1 over both order-0 canvases
    // This point lies beyond the parent, which ends at y = 24, and beyond Red, which ends at 32,
    // so Green shows.
    EXPECT_TRUE(near(RenderFixture::at(frame, 50, 30), {0, 255, 0, 255}));
    EXPECT_TRUE(near(RenderFixture::at(frame, 44, 4), {255, 255, 0, 255}));   // child over parent
    EXPECT_TRUE(near(RenderFixture::at(frame, 60, 20), {0, 0, 0, 255}));      // parent over the earlier sibling
    // With order -1 Back falls behind the two order-0 canvases. The field is written directly
    // between two frames, so the next frame has to sort by its present value.
    f.engine.find("Back")->getComponent<Canvas>()->sortingOrder = -1;
    frame = f.frame();
    EXPECT_TRUE(near(RenderFixture::at(frame, 36, 36), {255, 255, 255, 255})); // same order: hierarchy decides
    // White ends at 48, so at 56 Blue shows, itself now in front of Green.
    EXPECT_TRUE(near(RenderFixture::at(frame, 56, 56), {0, 0, 255, 255}));
}

TEST(UiRender, CanvasGroupAlphaMultipliesDownTheTree) {
    RenderFixture f;
    ASSERT_TRUE(f.ready());
    auto& canvas = f.canvas("Canvas");
    auto& outer = f.element("Outer", canvas, 0, 0, 64, 64);
    // Alpha set on a parent has to reach images that have no group of their own: "Half" gets 0.5,
    // and "Quarter", below a second group, gets 0.5 * 0.5 = 0.25.
    outer.addComponent<CanvasGroup>().alpha = 0.5f;
    f.element("Half", outer, 0, 0, 32, 64).addComponent<Image>();
    auto& inner = f.element("Inner", outer, 32, 0, 32, 64);
    inner.addComponent<CanvasGroup>().alpha = 0.5f;
    f.element("Quarter", inner, 0, 0, 32, 64).addComponent<Image>();
    PixelImage frame = f.frame();
    EXPECT_TRUE(near(RenderFixture::at(frame, 10, 10), {128, 128, 128, 255}));
    // White at alpha 0.25 over black gives 255 * 0.25 = 63.75, rounded to 64.
    EXPECT_TRUE(near(RenderFixture::at(frame, 50, 10), {64, 64, 64, 255}));
    // Neither the image nor its own fields are touched here, so the second frame also shows that a
    // change on an ancestor's group takes effect.
    outer.getComponent<CanvasGroup>()->alpha = 0;
    frame = f.frame();
    EXPECT_TRUE(near(RenderFixture::at(frame, 10, 10), {0, 0, 0, 255}));
}

TEST(UiRender, ScrollViewContentIsClippedAtItsViewport) {
    RenderFixture f;
    ASSERT_TRUE(f.ready());
    auto& canvas = f.canvas("Canvas");
    auto& view = f.element("ScrollView", canvas, 16, 16, 32, 32);
    auto& viewport = f.element("Viewport", view, 0, 0, 32, 32);
    // The viewport covers 16..48 on the canvas, and the offset of -16 puts the content over 0..64.
    // Red would fill the whole frame if nothing clipped it, so black at a point outside can come
    // only from the clip.
    auto& content = f.element("Content", viewport, -16, -16, 64, 64);
    content.addComponent<Image>().color = {1, 0, 0, 1};
    auto& scroll = view.addComponent<ScrollRect>();
    scroll.viewport = Ref<UiRect>(viewport.getComponent<UiRect>());
    scroll.content = Ref<UiRect>(content.getComponent<UiRect>());
    PixelImage frame = f.frame();
    // The two inside points lie near opposite corners of the viewport, so a clip that is too tight
    // at either end fails here.
    EXPECT_TRUE(near(RenderFixture::at(frame, 20, 20), {255, 0, 0, 255}));
    EXPECT_TRUE(near(RenderFixture::at(frame, 46, 46), {255, 0, 0, 255}));
    // One point lies outside diagonally and one past each of the four edges, so a clip missing on
    // a single side is caught and named by its coordinates.
    for (auto [x, y] : {std::pair{4, 4}, {10, 30}, {52, 30}, {30, 52}, {30, 10}})
        EXPECT_TRUE(near(RenderFixture::at(frame, x, y), {0, 0, 0, 255})) << x << ", " << y;
}

TEST(UiRender, ImagesSharingAnAtlasDrawInOneBatch) {
    RenderFixture f(256, 256);
    ASSERT_TRUE(f.ready());
    PixelImage pixels = PixelImage::make(16, 16);
    auto atlas = std::make_shared<const Texture>(*f.context, pixels);
    // Each sprite is a one-pixel-wide column of the same texture, so the sixteen names differ in
    // texture coordinates but share one texture.
    for (int i = 0; i < 16; ++i) f.textures->addSprite("s" + std::to_string(i), atlas, i, 0, 1, 16);
    auto& canvas = f.canvas("Canvas");
    // The images form a grid of 50 columns and 40 rows, 5 units apart and 4 units wide, so they
    // take up 250 by 200 and stay inside the 256 x 256 frame without overlapping. Neighbours use
    // different sprites, because the name cycles with i % 16.
    for (int i = 0; i < 2000; ++i)
        f.element("I" + std::to_string(i), canvas, static_cast<float>(i % 50) * 5, static_cast<float>(i / 50) * 5, 4, 4)
            .addComponent<Image>()
            .sprite = "s" + std::to_string(i % 16);
    f.frame();
    // The statistics are read after the frame that fills them. The count of graphics guards the
    // next check: few batches would mean nothing if images had been left out.
    EXPECT_EQ(f.renderer->stats().graphics, 2000);
    // A batch for each sprite would need at least 16, and one for each change of sprite about
    // 2000.
    EXPECT_LE(f.renderer->stats().batches, 4);
}

// Each call to prepare reports the builds made since the one before, so the test makes one change
// between two calls and reads its cost alone. The calls must keep this order, as a skipped one
// would add its builds to the next count.
TEST(UiRender, MeshesAreRebuiltOnlyWhenTheyChange) {
    RenderFixture f;
    ASSERT_TRUE(f.ready());
    auto& canvas = f.canvas("Canvas");
    auto& a = f.element("A", canvas, 0, 0, 8, 8);
    auto& image = a.addComponent<Image>();
    f.element("B", canvas, 8, 0, 8, 8).addComponent<Text>().text = "hi";
    // Two builds: the image of A and the text of B, neither of them prepared before.
    EXPECT_EQ(f.renderer->prepare(f.engine).meshBuilds, 2u);
    EXPECT_EQ(f.renderer->prepare(f.engine).meshBuilds, 0u);
    // The colour is written straight to the field with no call to setDirty, and it must still be
    // noticed. B is unchanged, so one build is expected and not two.
    image.color = {1, 0, 0, 1};
    EXPECT_EQ(f.renderer->prepare(f.engine).meshBuilds, 1u);
    a.getComponent<UiRect>()->setAnchoredPosition({2, 2});
    EXPECT_EQ(f.renderer->prepare(f.engine).meshBuilds, 1u);
    // The new text has the same length as the old one, so comparing lengths would miss the change.
    f.engine.find("B")->getComponent<Text>()->text = "ho";
    EXPECT_EQ(f.renderer->prepare(f.engine).meshBuilds, 1u);
    // No value differs here: setDirty by itself asks for the rebuild.
    image.setDirty();
    EXPECT_EQ(f.renderer->prepare(f.engine).meshBuilds, 1u);
}

TEST(UiRender, AnUnknownMaterialDrawsWithTheDefaultShader) {
    RenderFixture f;
    ASSERT_TRUE(f.ready());
    auto& canvas = f.canvas("Canvas");
    f.element("A", canvas, 0, 0, 64, 64).addComponent<Image>().material = "Game/NoSuchShader";
    PixelImage frame = f.frame();
    // White is what a plain image draws, so the element was neither skipped nor drawn in some
    // error colour.
    EXPECT_TRUE(near(RenderFixture::at(frame, 30, 30), {255, 255, 255, 255}));
}

// Sprite names come from the texture library: the game names its own from the scripts, and a name
// found nowhere draws white with one error naming it.
TEST(UiRender, ImagesDrawTheGamesNamedSpritesAndReportAnUnknownNameOnce) {
    registerExposedClasses();
    RenderFixture f;
    ASSERT_TRUE(f.ready());
    // Declared before the capture, whose callback holds a reference to it, so that it is destroyed
    // after the capture.
    std::vector<std::string> errors;
    LogCapture capture([&](LogLevel level, std::string_view line) {
        if (level == LogLevel::Error) errors.emplace_back(line);
    });
    // The four elements take one 32 x 32 quarter of the frame each. B and D both end up with the
    // missing name, B from the script and D from here, which is what puts the single error to the
    // test.
    auto& canvas = f.canvas("Canvas");
    f.element("A", canvas, 0, 0, 32, 32).addComponent<Image>();
    f.element("B", canvas, 32, 0, 32, 32).addComponent<Image>();
    f.element("C", canvas, 0, 32, 32, 32).addComponent<RawImage>();
    f.element("D", canvas, 32, 32, 32, 32).addComponent<Image>().sprite = "icons/missing";
    ScriptState lua;
    lua.exportTypes();
    // The texture holds a red texel on the left and a blue one on the right. The sprite
    // "icons/red" cuts out the left one, while "strip" names the whole texture.
    lua.doString(R"(
local tex = Texture2D.New(2, 1)
tex.filterMode = FilterMode.Point
tex:SetPixel(0, 0, Color.New(1, 0, 0, 1))
tex:SetPixel(1, 0, Color.New(0, 0, 1, 1))
tex:Apply()
TextureLibrary.AddSprite("icons/red", Sprite.Create(tex, Rect.New(0, 0, 1, 1), Vector2.New(0.5, 0.5)))
TextureLibrary.AddTexture("strip", tex)
assert(TextureLibrary.Contains("icons/red") and not TextureLibrary.Contains("icons/missing"))
SceneObject.Find("A"):GetComponent("Image").sprite = "icons/red"
SceneObject.Find("B"):GetComponent("Image").sprite = "icons/missing"
SceneObject.Find("C"):GetComponent("RawImage").texture = "strip"
)", "=sprites");
    // The second frame looks up the missing name again and must add no further error.
    for (int frameNo = 0; frameNo < 2; ++frameNo) {
        SCOPED_TRACE(frameNo);
        PixelImage frame = f.frame();
        EXPECT_TRUE(near(RenderFixture::at(frame, 16, 16), {255, 0, 0, 255})) << "the game's sprite";
        EXPECT_TRUE(near(RenderFixture::at(frame, 48, 16), {255, 255, 255, 255})) << "an unknown name draws white";
        // The raw image spans x 0..32 and shows two texels, so each takes 16 pixels: x = 4 falls
        // in the red one and x = 28 in the blue one.
        EXPECT_TRUE(near(RenderFixture::at(frame, 4, 48), {255, 0, 0, 255})) << "a raw image's texture by name: the left half";
        EXPECT_TRUE(near(RenderFixture::at(frame, 28, 48), {0, 0, 255, 255})) << "and the right half";
    }
    ASSERT_EQ(errors.size(), 1u) << "one error for the name, however many images and frames show it";
    EXPECT_NE(errors[0].find("no sprite named \"icons/missing\" in the texture library"), std::string::npos) << errors[0];
    // The name the image was given later is found from then on; removing it brings back the white.
    lua.doString("TextureLibrary.AddSprite('icons/missing', TextureLibrary.GetSprite('icons/red'))", "=late");
    EXPECT_TRUE(near(RenderFixture::at(f.frame(), 48, 16), {255, 0, 0, 255}));
    lua.doString("assert(TextureLibrary.Remove('icons/missing'))", "=remove");
    EXPECT_TRUE(near(RenderFixture::at(f.frame(), 48, 16), {255, 255, 255, 255}));
    // A script error leaves doString as a C++ exception, so a failing assert in one of the chunks
    // above ends the test as a failure.
    EXPECT_THROW(lua.doString("TextureLibrary.AddSprite('', TextureLibrary.GetSprite('icons/red'))", "=empty"), std::exception);
}

}  // namespace
}  // namespace tw
