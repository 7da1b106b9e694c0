// Parsing a rich-text label and filling its mesh allocates nothing once the label's buffers, the
// shared character cache and the mesh are warm. A test binary of its own: it replaces the global
// operator new to count allocations.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "support/RichTextGlyphs.h"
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

}  // namespace
}  // namespace tw
