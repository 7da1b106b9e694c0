// Rich-text label costs, against a baseline in the same run:
//   filling the plain label of a 1,000-character parsed text (each glyph's quad copied into the
//   mesh, positions scaled)  vs  parsing the 1,000-character label with its 20 effects, laying
//   out its flags and filling its mesh (outline copies, plain glyphs, gradient copies), with the
//   allocations per fill once the buffers and the shared character cache are warm;
//   and through the whole label component (mesh rebuild: parse, the FreeType text generator, the
//   fill, the map to canvas units): a plain Text label showing the parsed text  vs  the UIRichText
//   label of the marked-up text, with the allocations per rebuild of each;
//   and hostile texts of 1 MB against texts of the same length and the same tags written
//   harmlessly: the text generator laying out 1 MB of "<" without a ">"  vs  1 MB of letters and
//   spaces; the markup parser over 100,000 engine tags nested in one another (and inside an
//   outline)  vs  the same 100,000 tags one after another; each also through a whole rich label
//   in a rectangle that shows a few lines (the rest is cut off, as a real label cuts it).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

#include "platform/engine/Engine.h"
#include "platform/uikit/Canvas.h"
#include "platform/uikit/UiRect.h"
#include "platform/text/TextGenerator.h"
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

// 1 MB texts of one shape each.
constexpr std::size_t megabyte = 1 << 20;

std::string repeatedTo(std::string_view unit, std::size_t length) {
    std::string s;
    s.reserve(length + unit.size());
    while (s.size() < length) s += unit;
    return s;
}

std::string lettersAndSpaces() { return repeatedTo("lorem ipsum dolor ", megabyte); }
std::string unclosedLt() { return std::string(megabyte, '<'); }

// 100,000 "<color=#ff0000>" ... "x" ... "</color>" in an outline, nested or one after another.
std::string engineTags(bool nested) {
    constexpr int count = 100000;
    std::string s = "<outline=1,0,#f00>";
    if (nested) {
        for (int k = 0; k < count; ++k) s += "<color=#ff0000>";
        s += "x";
        for (int k = 0; k < count; ++k) s += "</color>";
    } else {
        for (int k = 0; k < count; ++k) s += "<color=#ff0000>x</color>";
    }
    return s + "</outline>";
}

void generateLoop(benchmark::State& st, const std::string& text) {
    Engine engine;
    TextGenerationSettings settings;
    settings.fontSize = 14;
    const UiRectArea rect{{0, 0}, {330, 4000}};
    TextGenerator generator(engine.service<FontLibrary>());
    generator.generate(text.substr(0, 4096), rect, settings);  // warm: glyphs rasterised
    int characters = 0;
    for (auto _ : st) {
        TextGeneration g = generator.generate(text, rect, settings);
        characters = g.characterCount;
        benchmark::DoNotOptimize(g.vertices.data());
    }
    st.counters["chars"] = characters;
    st.SetBytesProcessed(st.iterations() * static_cast<std::int64_t>(text.size()));
}

void BM_RichText_BaselineGenerate1MBLetters(benchmark::State& st) { generateLoop(st, lettersAndSpaces()); }
BENCHMARK(BM_RichText_BaselineGenerate1MBLetters)->Unit(benchmark::kMillisecond);

void BM_RichText_Generate1MBUnclosedLt(benchmark::State& st) { generateLoop(st, unclosedLt()); }
BENCHMARK(BM_RichText_Generate1MBUnclosedLt)->Unit(benchmark::kMillisecond);

void parseLoop(benchmark::State& st, const std::string& text) {
    RichTextMarkup markup;
    std::size_t parsed = 0;
    for (auto _ : st) {
        markup.parse(text);
        parsed = markup.parsedText().size();
        benchmark::DoNotOptimize(parsed);
    }
    st.counters["parsed_bytes"] = static_cast<double>(parsed);
    st.counters["effects"] = static_cast<double>(markup.effects().size());
    st.SetBytesProcessed(st.iterations() * static_cast<std::int64_t>(text.size()));
}

void BM_RichText_BaselineParse100000EngineTagsInARow(benchmark::State& st) { parseLoop(st, engineTags(false)); }
BENCHMARK(BM_RichText_BaselineParse100000EngineTagsInARow)->Unit(benchmark::kMillisecond);

void BM_RichText_Parse100000NestedEngineTags(benchmark::State& st) { parseLoop(st, engineTags(true)); }
BENCHMARK(BM_RichText_Parse100000NestedEngineTags)->Unit(benchmark::kMillisecond);

void BM_RichText_Parse1MBUnclosedLt(benchmark::State& st) { parseLoop(st, unclosedLt()); }
BENCHMARK(BM_RichText_Parse1MBUnclosedLt)->Unit(benchmark::kMillisecond);

// A rich label of 330 x 200 units (a dozen lines shown) holding one of the texts.
void labelLoop(benchmark::State& st, const std::string& text) {
    Engine engine;
    auto& canvas = engine.createObject("Canvas");
    canvas.addComponent<Canvas>();
    auto& label = test::placeElement(engine, "label", canvas, 0, 0, 330, 200).addComponent<UIRichText>();
    label.text = text;
    label.mesh();
    std::size_t vertices = 0;
    for (auto _ : st) {
        label.setDirty();
        vertices = label.mesh().vertices.size();
        benchmark::DoNotOptimize(vertices);
    }
    st.counters["quads"] = static_cast<double>(vertices / 4);
    st.SetBytesProcessed(st.iterations() * static_cast<std::int64_t>(text.size()));
}

void BM_RichText_BaselineLabel1MBLetters(benchmark::State& st) { labelLoop(st, lettersAndSpaces()); }
BENCHMARK(BM_RichText_BaselineLabel1MBLetters)->Unit(benchmark::kMillisecond);

void BM_RichText_Label1MBUnclosedLt(benchmark::State& st) { labelLoop(st, unclosedLt()); }
BENCHMARK(BM_RichText_Label1MBUnclosedLt)->Unit(benchmark::kMillisecond);

void BM_RichText_BaselineLabel100000EngineTagsInARow(benchmark::State& st) { labelLoop(st, engineTags(false)); }
BENCHMARK(BM_RichText_BaselineLabel100000EngineTagsInARow)->Unit(benchmark::kMillisecond);

void BM_RichText_Label100000NestedEngineTags(benchmark::State& st) { labelLoop(st, engineTags(true)); }
BENCHMARK(BM_RichText_Label100000NestedEngineTags)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tw

BENCHMARK_MAIN();
