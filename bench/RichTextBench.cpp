// Rich-text label costs, against a baseline in the same run:
//   filling the plain label of a 1,000-character parsed text (each glyph's quad copied into the
//   mesh, positions scaled)  vs  parsing the 1,000-character label with its 20 effects, laying
//   out its flags and filling its mesh (outline copies, plain glyphs, gradient copies), with the
//   allocations per fill once the buffers and the shared character cache are warm;
//   and through the whole label component (mesh rebuild: parse, the FreeType text generator, the
//   fill, the map to canvas units): a plain Text label showing the parsed text  vs  the UIRichText
//   label of the marked-up text, with the allocations per rebuild of each.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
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
std::atomic<long> allocations{0};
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

struct BenchLabel {
    std::string source = richtest::benchLabel();
    std::string parsed;
    richtest::HandGenerated generated;
    BenchLabel() {
        CharInfoCache chars;
        RichTextMeshFill fill(chars);
        fill.parse(source);
        parsed = fill.parsedText();
        generated = richtest::layOut(parsed, 40);
    }
};

const BenchLabel& label() {
    static const BenchLabel l;
    return l;
}

void BM_RichText_BaselinePlainFill1000(benchmark::State& st) {
    const GeneratedText g = label().generated.view();
    const RichTextStyle style{1, 100};
    RichMesh mesh;
    for (auto _ : st) {
        mesh.clear();
        int count = std::min(g.visibleCharCount, static_cast<int>(g.vertices.size() / 4));
        for (int c = 0; c < count; ++c) {
            for (int k = 0; k < 4; ++k) {
                GlyphVertex v = g.vertices[static_cast<std::size_t>(4 * c + k)];
                v.x /= style.pixelsPerUnit;
                v.y /= style.pixelsPerUnit;
                v.z /= style.pixelsPerUnit;
                mesh.vertices.push_back(v);
            }
        }
        benchmark::DoNotOptimize(mesh.vertices.data());
        benchmark::ClobberMemory();
    }
    st.counters["quads"] = mesh.quadCount();
    st.SetItemsProcessed(st.iterations() * 1000);
}
BENCHMARK(BM_RichText_BaselinePlainFill1000);

void BM_RichText_ParseAndFill1000With20Effects(benchmark::State& st) {
    const BenchLabel& l = label();
    const GeneratedText g = l.generated.view();
    const RichTextStyle style{1, 100};
    CharInfoCache chars;
    RichTextMeshFill fill(chars);
    RichMesh mesh;
    fill.parse(l.source);
    fill.layout(g);
    fill.render(g, style, mesh);
    long before = allocations.load();
    for (auto _ : st) {
        fill.parse(l.source);
        fill.layout(g);
        fill.render(g, style, mesh);
        benchmark::DoNotOptimize(mesh.vertices.data());
        benchmark::ClobberMemory();
    }
    st.counters["quads"] = mesh.quadCount();
    st.counters["allocs_per_fill"] =
        static_cast<double>(allocations.load() - before) / static_cast<double>(st.iterations());
    st.SetItemsProcessed(st.iterations() * 1000);
}
BENCHMARK(BM_RichText_ParseAndFill1000With20Effects);

// One label of each kind in a canvas of one unit per pixel, wide enough for about forty
// characters a line and tall enough that nothing is cut off.
struct LabelScene {
    Engine engine;
    Text* plain = nullptr;
    UIRichText* rich = nullptr;
    LabelScene() {
        auto& canvas = engine.createObject("Canvas");
        canvas.addComponent<Canvas>();
        auto make = [&](const char* name) -> SceneObject& {
            return test::placeElement(engine, name, canvas, 0, 0, 330, 4000);
        };
        plain = &make("plain").addComponent<Text>();
        plain->text = label().parsed;
        rich = &make("rich").addComponent<UIRichText>();
        rich->text = label().source;
    }
};

LabelScene& scene() {
    static LabelScene s;
    return s;
}

template <class Label>
void rebuildLoop(benchmark::State& st, Label& graphic) {
    graphic.setDirty();
    graphic.mesh();  // warm: glyphs rasterised, buffers and the character cache grown
    long before = allocations.load();
    std::size_t vertices = 0;
    for (auto _ : st) {
        graphic.setDirty();
        vertices = graphic.mesh().vertices.size();
        benchmark::DoNotOptimize(vertices);
        benchmark::ClobberMemory();
    }
    st.counters["quads"] = static_cast<double>(vertices / 4);
    st.counters["allocs_per_fill"] =
        static_cast<double>(allocations.load() - before) / static_cast<double>(st.iterations());
    st.SetItemsProcessed(st.iterations() * 1000);
}

void BM_RichText_BaselinePlainLabelComponent1000(benchmark::State& st) { rebuildLoop(st, *scene().plain); }
BENCHMARK(BM_RichText_BaselinePlainLabelComponent1000);

void BM_RichText_RichLabelComponent1000With20Effects(benchmark::State& st) { rebuildLoop(st, *scene().rich); }
BENCHMARK(BM_RichText_RichLabelComponent1000With20Effects);

}  // namespace
}  // namespace tw

BENCHMARK_MAIN();
