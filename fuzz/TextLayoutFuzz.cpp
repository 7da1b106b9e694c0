// Fuzzes text layout with rich text on: the text generator over any text in any of its settings,
// then a rich-text label showing the same text through its whole mesh build (markup parse, the
// generator's layout of the parsed text, the effect fill). The input's first
// four bytes choose the settings (font size and ellipsis, the rectangle's width and height, and a
// byte of wrap, overflow, best fit, bold, italic and alignment), the rest is the text: any bytes,
// so ill-formed UTF-8 (each bad byte one U+FFFD), any script, characters drawn from fallback fonts
// and characters no font has, all shaped (ligatures, joined and reordered clusters, marks piled on
// any base, mirrored brackets in right-to-left runs). Checks: the
// generator counts the characters as the decoder does, gives four vertices per visible character
// and lines that start in order inside the text, all at finite positions; the label's mesh is
// whole quads at finite positions, no more than its effects allow. Few font sizes, so the glyph
// caches stay small and the run fast.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/engine/Engine.h"
#include "platform/uikit/Canvas.h"
#include "platform/uikit/UiRect.h"
#include "platform/text/TextGenerator.h"
#include "ui/UIRichText.h"

namespace {

using namespace tw;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "text layout fuzz: %s\n", what);
    std::abort();
}

// One engine for the whole run (fonts and glyph atlas stay warm), with a canvas of one unit per
// pixel holding the label.
struct Scene {
    Engine engine;
    UiRect* richRect = nullptr;
    UIRichText* rich = nullptr;
    Scene() {
        auto& canvas = engine.createObject("Canvas");
        canvas.addComponent<Canvas>();
        auto place = [&](const char* name) -> UiRect& {
            auto& o = engine.createObject(name, &canvas);
            auto& r = o.addComponent<UiRect>();
            r.setAnchorMin({0, 0});
            r.setAnchorMax({0, 0});
            r.setPivot({0, 0});
            return r;
        };
        richRect = &place("rich");
        rich = &richRect->sceneObject().addComponent<UIRichText>();
    }
};

Scene& scene() {
    static Scene s;
    return s;
}

bool finite(const Vec2& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

void checkMesh(const UiMesh& mesh) {
    if (mesh.vertices.size() % 4 != 0 || mesh.indices.size() != mesh.vertices.size() / 4 * 6) fail("a mesh of partial quads");
    for (const UiVertex& v : mesh.vertices)
        if (!finite(v.position)) fail("a label vertex off the plane");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const int fontSizes[] = {1, 14, 33};
    const int fontSize = fontSizes[data[0] % 3];
    const float width = static_cast<float>(data[1]) * 4, height = static_cast<float>(data[2]) * 2;
    const std::uint8_t flags = data[3];
    std::string text(reinterpret_cast<const char*>(data + 4), size - 4);

    Scene& s = scene();
    TextGenerationSettings settings;
    settings.fontSize = fontSize;
    settings.horizontalOverflow = flags & 1 ? HorizontalWrapMode::Overflow : HorizontalWrapMode::Wrap;
    settings.verticalOverflow = flags & 2 ? VerticalWrapMode::Overflow : VerticalWrapMode::Truncate;
    settings.resizeTextForBestFit = (flags & 4) != 0;
    settings.resizeTextMinSize = fontSize;
    settings.resizeTextMaxSize = fontSize + 2;
    settings.bold = (flags & 8) != 0;
    settings.italic = (flags & 16) != 0;
    settings.alignment = static_cast<TextAnchor>((flags >> 5) % 9);
    settings.lineSpacing = flags & 128 ? 1.5f : 1.0f;
    settings.ellipsis = (data[0] / 3) % 2 == 1;

    const TextGeneration g = TextGenerator(s.engine.service<FontLibrary>()).generate(text, {{0, 0}, {width, height}}, settings);
    const int characters = static_cast<int>(decodeUtf8(text).size());
    if (g.characterCount != characters) fail("characters counted unlike the decoder");
    if (g.characterCountVisible < 0 || g.characterCountVisible > characters) fail("a visible count outside the text");
    if (g.vertices.size() != static_cast<std::size_t>(g.characterCountVisible) * 4) fail("not four vertices per visible character");
    if (g.drawn.size() != static_cast<std::size_t>(characters)) fail("drawn flags not one per character");
    if (g.lines.empty() || g.lines.front().startCharIdx != 0) fail("no first line at the first character");
    bool visibleIsLineStart = g.characterCountVisible == characters || g.characterCountVisible == TextGenerator::maxVisibleCharacters;
    for (std::size_t l = 0; l < g.lines.size(); ++l) {
        const TextLine& line = g.lines[l];
        if (line.startCharIdx > characters || line.height < 0 || !std::isfinite(line.topY)) fail("a line outside the text");
        if (l > 0 && line.startCharIdx < g.lines[l - 1].startCharIdx) fail("lines out of order");
        visibleIsLineStart = visibleIsLineStart || line.startCharIdx == g.characterCountVisible;
    }
    if (!visibleIsLineStart) fail("the visible count ends inside a line short of the largest");
    for (const UiVertex& v : g.vertices)
        if (!finite(v.position)) fail("a generated vertex off the plane");

    // The label: the rectangle's size, the font size and the text from the same bytes.
    s.richRect->setSizeDelta({width, height});
    s.rich->fontSize = fontSize;
    s.rich->alignment = settings.alignment;
    s.rich->text = text;
    const UiMesh& mesh = s.rich->mesh();
    checkMesh(mesh);
    if (s.rich->usedMarkup()) {
        long bound = 0;
        for (const Effect& e : s.rich->effects())
            if (e.ib > e.ia) bound += static_cast<long>(e.ib - e.ia) * 4 * (1 + RichTextMeshFill::maxOutlinePrecision);
        if (static_cast<long>(mesh.vertices.size() / 4) > bound) fail("more quads than the effects allow");
    } else if (!s.rich->parsedText().empty() || !s.rich->effects().empty()) {
        fail("a plain-drawn label keeps a parse");
    }
    return 0;
}
