// Parsing a rich-text label and filling its mesh allocates nothing once the label's buffers, the
// shared character cache and the mesh are warm. A test binary of its own: it replaces the global
// operator new to count allocations.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "platform/engine/Engine.h"
#include "platform/uikit/Canvas.h"
#include "platform/uikit/UiRect.h"
#include "support/RichTextGlyphs.h"
#include "support/UiPlacement.h"
#include "ui/UIRichText.h"
#include "ui/richtext/RichTextMesh.h"

namespace {
long allocations = 0;
}

void* operator new(std::size_t size) {
    ++allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace tw {
namespace {

TEST(RichTextAllocation, ParseAndFillAllocateNothingOnceWarm) {
    const std::string label = richtest::benchLabel();
    CharInfoCache chars;
    RichTextMeshFill fill(chars);
    ASSERT_TRUE(fill.parse(label));
    ASSERT_EQ(fill.parsedText().size(), 1000u);
    ASSERT_EQ(fill.effects().size(), 21u);
    const auto generated = richtest::layOut(fill.parsedText(), 40);
    RichMesh mesh;
    fill.layout(generated.view());
    fill.render(generated.view(), {}, mesh);
    const int quads = mesh.quadCount();

    long before = allocations;
    for (int round = 0; round < 50; ++round) {
        ASSERT_TRUE(fill.parse(label));
        fill.layout(generated.view());
        fill.render(generated.view(), {}, mesh);
    }
    EXPECT_EQ(allocations - before, 0);
    EXPECT_EQ(mesh.quadCount(), quads);
}

TEST(RichTextAllocation, ShorterLabelsReuseTheWarmBuffers) {
    CharInfoCache chars;
    RichTextMeshFill fill(chars);
    RichMesh mesh;
    const std::string labels[] = {richtest::benchLabel(), "<outline=1,2,#fff>short</outline>", "<b>x</b><text>y</text>",
                                  "<text>a</outline>", "plain"};
    std::vector<richtest::HandGenerated> generated;
    for (const auto& l : labels) {
        fill.parse(l);
        generated.push_back(richtest::layOut(fill.parsedText(), 40));
        fill.layout(generated.back().view());
        fill.render(generated.back().view(), {}, mesh);
    }
    long before = allocations;
    for (int round = 0; round < 20; ++round) {
        for (std::size_t k = 0; k < std::size(labels); ++k) {
            if (!fill.parse(labels[k])) continue;
            fill.layout(generated[k].view());
            fill.render(generated[k].view(), {}, mesh);
        }
    }
    EXPECT_EQ(allocations - before, 0);
}

// Through the whole label: a warm rebuild of a rich label allocates exactly what the text generator
// allocates for a plain label of the same parsed text (a fixed few buffers per layout, none per
// character); the label's own parser, flags, vertex buffers and mesh are reused.
TEST(RichTextAllocation, ARichLabelAllocatesNoMoreThanAPlainLabelOfItsText) {
    Engine engine;
    auto& canvas = engine.createObject("Canvas");
    canvas.addComponent<Canvas>();
    auto element = [&](const char* name) -> SceneObject& {
        return test::placeElement(engine, name, canvas, 0, 0, 330, 4000);
    };
    const std::string sources[] = {richtest::benchLabel(), "\xC3\xA9t\xC3\xA9 <outline=1,2,#fff>\xC3\xBC</outline> <b>x</b>"};
    for (const std::string& source : sources) {
        SCOPED_TRACE(source.substr(0, 20));
        auto& rich = element("rich").addComponent<UIRichText>();
        rich.text = source;
        rich.mesh();
        ASSERT_TRUE(rich.usedMarkup());
        auto& plain = element("plain").addComponent<Text>();
        plain.text = rich.parsedText();
        plain.mesh();
        auto perRebuild = [](Graphic& g) {
            long before = allocations;
            for (int round = 0; round < 10; ++round) {
                g.setDirty();
                g.mesh();
            }
            return (allocations - before) / 10;
        };
        long plainAllocations = perRebuild(plain);
        EXPECT_EQ(perRebuild(rich), plainAllocations);
        EXPECT_LT(plainAllocations, 100);
    }
}

}  // namespace
}  // namespace tw
