/*
 * Builds the meshes of UI graphics and digests what they draw. mesh() compares the engine's
 * versions and the graphic's own inputs with those of the last build; on a difference populateMesh
 * makes geometry in the element's local space, the enabled effects rework it, and the result is
 * mapped to canvas units. Effects run before that mapping, so their offsets turn and scale with
 * the element. drawKey() is a separate digest for renderers and builds nothing. A value that
 * shapes the geometry therefore has to reach contentKey() or settingsKey(), or its change leaves
 * the old mesh standing.
 */
#include "platform/uikit/Graphic.h"

#include <bit>
#include <functional>

#include "platform/engine/Engine.h"
#include "platform/engine/SceneObject.h"
#include "platform/uikit/UiRect.h"
#include "platform/text/TextGenerator.h"

namespace tw {

bool Graphic::IsRaycastLocationValid(Vec2) const { return true; }

UiRectArea Graphic::localRect() const {
    auto* rect = sceneObject().getComponent<UiRect>();
    return rect ? rect->localRect() : UiRectArea{};
}

void Graphic::populateMesh(UiMesh& mesh) const {
    // The test keeps an object without a UiRect from getting a degenerate quad at the origin,
    // since localRect() answers zero there.
    if (sceneObject().getComponent<UiRect>()) {
        UiRectArea r = localRect();
        mesh.addQuad(r.min, r.max, color);
    }
}

// The layout and transform versions and the screen size are left out on purpose: when they move
// but the placement comes out equal, the mesh can stay.
bool Graphic::MeshInputs::operator==(const MeshInputs& o) const {
    return toCanvas.a == o.toCanvas.a && toCanvas.b == o.toCanvas.b && toCanvas.c == o.toCanvas.c && toCanvas.d == o.toCanvas.d &&
           toCanvas.t == o.toCanvas.t && local == o.local && color == o.color && structure == o.structure && content == o.content && effects == o.effects;
}

Graphic::MeshInputs Graphic::currentInputs() const {
    MeshInputs in;
    const Engine* e = Engine::hasCurrent() ? &Engine::current() : nullptr;
    if (e) {
        in.structureSeen = e->structureVersion;
        in.layoutSeen = e->uiLayoutVersion;
        in.transformSeen = e->transformVersion;
        in.screenW = e->screen.width;
        in.screenH = e->screen.height;
    }
    // The stored placement is reusable only after a first build, hence the test of builds_.
    // Without a current engine there are no versions to trust, and the placement is computed on
    // each call.
    if (e && builds_ > 0 && in.structureSeen == built_.structureSeen && in.layoutSeen == built_.layoutSeen &&
        in.transformSeen == built_.transformSeen && in.screenW == built_.screenW && in.screenH == built_.screenH) {
        in.toCanvas = built_.toCanvas;
        in.local = built_.local;
    } else {
        for (const auto& c : sceneObject().components())
            if (c->hasKind(KindUiRect) && c->isAlive()) {
                UiSpace space = uiSpaceOf(sceneObject());
                in.toCanvas = space.toCanvas;
                in.local = space.rect;
                break;
            }
    }
    in.color = color;
    // This copy takes part in operator== while structureSeen does not, so a structure change
    // rebuilds the mesh even at an unchanged placement.
    in.structure = in.structureSeen;
    in.content = contentKey();
    in.effects = effectsKey();
    return in;
}

std::size_t Graphic::effectsKey() const {
    std::size_t key = 0;
    for (const auto& c : sceneObject().components())
        if (c->hasKind(KindMeshEffect) && c->isAlive()) {
            const auto& effect = static_cast<const MeshEffect&>(*c);
            // The enabled state sits in the lowest bit, below the settings, and multiplying first
            // makes the order count. With two effects whose settingsKey() is 0, enabled then
            // disabled gives 1, then 1000003; disabled then enabled gives 0, then 1.
            key = (key * 1000003u) ^ (effect.settingsKey() * 2u + (effect.enabled() ? 1u : 0u));
        }
    return key;
}

const UiMesh& Graphic::mesh() {
    // The common frame: the scene's versions stand, so the placement stands; only the graphic's own
    // inputs need a look.
    if (!dirty_ && builds_ > 0 && Engine::hasCurrent()) {
        const Engine& e = Engine::current();
        if (e.structureVersion == built_.structureSeen && e.uiLayoutVersion == built_.layoutSeen &&
            e.transformVersion == built_.transformSeen && e.screen.width == built_.screenW && e.screen.height == built_.screenH &&
            color == built_.color && contentKey() == built_.content && effectsKey() == built_.effects)
            return mesh_;
    }
    MeshInputs inputs = currentInputs();
    if (!dirty_ && builds_ > 0 && inputs == built_) {
        built_ = inputs;  // the versions seen move on; the mesh stays
        return mesh_;
    }
    // The inputs are those taken before populateMesh runs. If laying out text advances the atlas
    // epoch, the next call sees another content key and builds again.
    built_ = inputs;
    ++builds_;
    mesh_.clear();
    populateMesh(mesh_);
    // Each effect receives the output of the one before it, so component order shapes the result.
    for (const auto& c : sceneObject().components())
        if (c->hasKind(KindMeshEffect) && c->isAlive() && c->enabled()) static_cast<MeshEffect&>(*c).ModifyMesh(mesh_);
    if (auto* rect = sceneObject().getComponent<UiRect>()) {
        Affine2 toCanvas = rect->localToCanvas();
        for (UiVertex& v : mesh_.vertices) v.position = toCanvas.apply(v.position);
    }
    dirty_ = false;
    return mesh_;
}

namespace {
// Digests for drawKey(), cheap enough to take for every graphic every frame.
std::size_t mixKey(std::size_t key, std::size_t value) { return (key ^ value) * 0x100000001b3ull; }
std::size_t floatsKey(std::size_t key, std::initializer_list<float> values) {
    // Bits are mixed rather than values compared, so 0 and -0 give different keys.
    for (float f : values) key = mixKey(key, std::bit_cast<std::uint32_t>(f));
    return key;
}
std::size_t stringKey(std::size_t key, const std::string& s) {
    // The length goes in first to keep neighbouring strings apart: "ab" then "c" must not mix the
    // same sequence as "a" then "bc".
    key = mixKey(key, s.size());
    for (unsigned char c : s) key = mixKey(key, c);
    return key;
}
std::size_t textureKey(std::size_t key, const Texture2D* texture) {
    // The address tells textures apart, and the version catches a change within the same one. Null
    // mixes in as address 0 alone.
    key = mixKey(key, reinterpret_cast<std::uintptr_t>(texture));
    return texture ? mixKey(key, static_cast<std::size_t>(texture->version())) : key;
}
}  // namespace

std::size_t Graphic::drawKey() const {
    // The seed differs while a setDirty() is pending, so a key taken before mesh() clears the flag
    // differs from one taken after it.
    std::size_t key = floatsKey(dirty_ ? 1u : 2u, {color.r, color.g, color.b, color.a});
    return mixKey(mixKey(key, contentKey()), effectsKey());
}

// These inputs stay out of contentKey(), so a new sprite or material changes this key without
// rebuilding the quad.
std::size_t Image::drawKey() const {
    std::size_t key = stringKey(stringKey(Graphic::drawKey(), sprite), material);
    for (const auto& [property, name] : materialTextures) key = stringKey(stringKey(key, property), name);
    if (overrideSprite) {
        key = textureKey(key, overrideSprite->texture.get());
        key = floatsKey(key, {overrideSprite->rect.min.x, overrideSprite->rect.min.y, overrideSprite->rect.max.x, overrideSprite->rect.max.y});
    }
    if (customMaterial) {
        key = stringKey(key, customMaterial->shader);
        for (const auto& [property, texture] : customMaterial->textures()) key = textureKey(stringKey(key, property), texture.get());
    }
    return key;
}

std::size_t RawImage::contentKey() const {
    std::size_t h = std::hash<std::string>{}(texture);
    for (float f : {uvMin.x, uvMin.y, uvMax.x, uvMax.y}) h = h * 1000003u ^ std::hash<float>{}(f);
    return h;
}

void RawImage::populateMesh(UiMesh& mesh) const {
    if (sceneObject().getComponent<UiRect>()) {
        UiRectArea r = localRect();
        mesh.addQuad(r.min, r.max, color, uvMin, uvMax);
    }
}

// Covers each field generationSettings() passes on except the colour, which MeshInputs compares
// itself. A setting added there belongs here too.
std::size_t Text::contentKey() const {
    // The factor on the font's hash keeps equal text and font strings from cancelling to zero.
    std::size_t h = std::hash<std::string>{}(text) ^ std::hash<std::string>{}(font) * 31u;
    for (int v : {fontSize, static_cast<int>(alignment), supportRichText ? 1 : 0, static_cast<int>(horizontalOverflow),
                  static_cast<int>(verticalOverflow), resizeTextForBestFit ? 1 : 0, resizeTextMinSize, resizeTextMaxSize, ellipsis ? 1 : 0})
        h = h * 1000003u ^ std::hash<int>{}(v);
    h = h * 1000003u ^ std::hash<float>{}(lineSpacing);
    // The glyphs' places in the atlas move when it grows or evicts: the quads are made again. (Epoch 0,
    // nothing moved yet, keys as no atlas at all, so the label that starts the font library keeps its key.)
    const FontLibrary* fonts = engine().findService<FontLibrary>();
    if (fonts && fonts->atlasEpoch() != 0) h = h * 1000003u ^ std::hash<std::uint64_t>{}(fonts->atlasEpoch());
    return h;
}

TextGenerationSettings Text::generationSettings() const {
    TextGenerationSettings s;
    s.font = font;
    s.fontSize = fontSize;
    s.lineSpacing = lineSpacing;
    s.alignment = alignment;
    s.richText = supportRichText;
    s.horizontalOverflow = horizontalOverflow;
    s.verticalOverflow = verticalOverflow;
    s.resizeTextForBestFit = resizeTextForBestFit;
    s.resizeTextMinSize = resizeTextMinSize;
    s.resizeTextMaxSize = resizeTextMaxSize;
    s.ellipsis = ellipsis;
    s.color = color;
    return s;
}

namespace {
// The text laid out with the label's settings in `rect`, every line kept; nothing when the font fails.
TextGeneration measure(const Text& label, UiRectArea rect, bool oneLine) {
    TextGenerationSettings s = label.generationSettings();
    // Lines below the rectangle must count towards the height, whatever the label itself does with
    // them.
    s.verticalOverflow = VerticalWrapMode::Overflow;
    if (oneLine) s.horizontalOverflow = HorizontalWrapMode::Overflow;
    FontLibrary& fonts = label.engine().service<FontLibrary>();
    try {
        return TextGenerator(fonts).generate(label.text, rect, s);
    } catch (const FontError& e) {
        fonts.reportOnce(e.what());
        return {};
    }
}
}  // namespace

float Text::preferredWidth() const {
    if (text.empty()) return 0;
    // A zero rectangle will do, because the one-line layout overflows instead of wrapping at its
    // width.
    return measure(*this, {{0, 0}, {0, 0}}, true).textWidth;
}

float Text::preferredHeight() const {
    if (text.empty()) return 0;
    UiRectArea r = sceneObject().getComponent<UiRect>() ? localRect() : UiRectArea{{0, 0}, {0, 0}};
    return measure(*this, r, horizontalOverflow == HorizontalWrapMode::Overflow).textHeight;
}

void Text::populateMesh(UiMesh& mesh) const {
    if (!sceneObject().getComponent<UiRect>() || text.empty()) return;
    FontLibrary& fonts = engine().service<FontLibrary>();
    TextGeneration g;
    try {
        g = TextGenerator(fonts).generate(text, localRect(), generationSettings());
    } catch (const FontError& e) {
        fonts.reportOnce(e.what());
        // The mesh is left without glyphs, yet mesh() records it as built, so the layout is tried
        // again only after an input changes or setDirty().
        return;
    }
    // One quad per drawn glyph; markup, blanks and characters cut off by the rectangle add none.
    for (int c = 0; c < g.characterCountVisible; ++c) {
        if (!g.drawn[static_cast<std::size_t>(c)]) continue;
        // Counted from the mesh, not from c, because skipped characters leave no gap. If character
        // 0 is not drawn and 1 is, vertices 4 to 7 of the generation land at 0 to 3 here.
        int base = static_cast<int>(mesh.vertices.size());
        for (int v = 0; v < 4; ++v) mesh.vertices.push_back(g.vertices[static_cast<std::size_t>(c) * 4 + static_cast<std::size_t>(v)]);
        for (int i : {0, 1, 2, 2, 3, 0}) mesh.indices.push_back(base + i);
    }
}

std::size_t Shadow::settingsKey() const {
    std::size_t h = useGraphicAlpha ? 1u : 2u;
    for (float f : {effectColor.r, effectColor.g, effectColor.b, effectColor.a, effectDistance.x, effectDistance.y})
        h = h * 1000003u ^ std::hash<float>{}(f);
    return h;
}

void Shadow::addCopy(UiMesh& out, const UiMesh& original, Vec2 offset) const {
    int base = static_cast<int>(out.vertices.size());
    for (UiVertex v : original.vertices) {
        v.position = v.position + offset;
        // The vertex's own alpha counts, so faded text casts a fainter shadow: 0.5 under an effect
        // alpha of 0.5 gives 0.25. Texture coordinates stay as copied, which keeps the glyph
        // shapes.
        float alpha = useGraphicAlpha ? v.color.a * effectColor.a : effectColor.a;
        v.color = {effectColor.r, effectColor.g, effectColor.b, alpha};
        out.vertices.push_back(v);
    }
    // Indices are shifted past what `out` held on entry, so base has to be read before the
    // vertices are appended.
    for (int i : original.indices) out.indices.push_back(i + base);
}

namespace {
// Appends `original` after the copies already in `out`, so the copies are drawn behind it.
void appendOriginal(UiMesh& out, const UiMesh& original) {
    int base = static_cast<int>(out.vertices.size());
    out.vertices.insert(out.vertices.end(), original.vertices.begin(), original.vertices.end());
    for (int i : original.indices) out.indices.push_back(i + base);
}
}  // namespace

void Shadow::ModifyMesh(UiMesh& mesh) {
    // A separate mesh is needed because the original is read while copies are appended, and the
    // copies must come first.
    UiMesh out;
    addCopy(out, mesh, effectDistance);
    appendOriginal(out, mesh);
    mesh = std::move(out);
}

void Outline::ModifyMesh(UiMesh& mesh) {
    UiMesh out;
    Vec2 d = effectDistance;
    // The four diagonal offsets make a quad's 4 vertices and 6 indices into 20 and 30 with the
    // original. The default distance (1, -1) gives (1, -1), (1, 1), (-1, -1) and (-1, 1), so
    // flipping a sign yields the same corners.
    for (Vec2 offset : {Vec2{d.x, d.y}, Vec2{d.x, -d.y}, Vec2{-d.x, d.y}, Vec2{-d.x, -d.y}}) addCopy(out, mesh, offset);
    appendOriginal(out, mesh);
    mesh = std::move(out);
}

}  // namespace tw
