#pragma once
// Graphics of the UI toolkit and their meshes. A Graphic draws into a UiMesh (quads as two
// triangles) in its element's local space (see UiRect.h), MeshEffect components on the same object
// then modify the mesh in component order (Shadow adds an offset copy behind the original, Outline
// four), and finally the vertices are mapped to canvas units through the element's whole chain of
// placements, rotations and scales. A renderer clips the mesh with effectiveClipRect (RectMask.h).
// Graphics are what pointer input hits: a raycast target whose quad holds the point, inside its
// clip rectangle, and whose IsRaycastLocationValid agrees.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/SceneComponent.h"
#include "platform/graphics/RenderAssets.h"
#include "platform/graphics/UiMesh.h"
#include "platform/text/TextGenerator.h"
#include "platform/engine/Math.h"

namespace tw {

// What a graphic draws, so renderers tell graphics apart without a dynamic_cast.
enum class GraphicKind : std::uint8_t { Plain, Image, RawImage, Text };

class Graphic : public SceneComponent {
public:
    Graphic() { declareKind(KindGraphic); }
    GraphicKind graphicKind() const { return graphicKind_; }
    Color color;
    bool raycastTarget = true;

    // The hook a derived graphic overrides to refine its hit area; `point` is in canvas units
    // (UiRect::canvasToLocal gives it in the element's local space).
    virtual bool IsRaycastLocationValid(Vec2 point) const;
    // The mesh: the graphic's own geometry, then every MeshEffect of the object, then the map to
    // canvas units. Vertices are in canvas units. It is rebuilt only after setDirty() or when its
    // inputs changed: the element's placement in the canvas, the colour, the graphic's content
    // (contentKey), the scene's components, or the enabled state and settings (settingsKey) of a
    // mesh effect on the object.
    const UiMesh& mesh();
    void setDirty() { dirty_ = true; }
    // How many times the mesh was built, for renderers' and tests' accounting.
    std::uint64_t meshBuilds() const { return builds_; }
    // A digest of everything the graphic draws that the engine's versions do not track: the
    // colour, the content, the mesh effects, a pending setDirty() and (for an image) its sprite,
    // material and their textures. A renderer that saw the scene's versions and every graphic's
    // key stay reuses its last frame.
    virtual std::size_t drawKey() const;
    // A number the renderer drawing the graphic keeps its record of it under (it checks the
    // record's owner, so a stale or foreign number only costs a new record).
    std::uint32_t renderSlot = ~0u;

protected:
    // Builds the graphic's geometry in the element's local space, inside localRect().
    virtual void populateMesh(UiMesh& mesh) const;
    // The element's rectangle in its local space; empty (zero) without a UiRect.
    UiRectArea localRect() const;
    // A digest of what a derived graphic draws beyond its rectangle and colour (text, uv, ...).
    virtual std::size_t contentKey() const { return 0; }
    GraphicKind graphicKind_ = GraphicKind::Plain;

private:
    struct MeshInputs {
        // The engine's structure, layout and transform versions and screen size: while they stay,
        // the placement below cannot have changed and is not recomputed.
        std::uint64_t structureSeen = ~0ull, layoutSeen = 0, transformSeen = 0;
        int screenW = 0, screenH = 0;
        Affine2 toCanvas;
        UiRectArea local;
        Color color;
        std::uint64_t structure = 0;
        std::size_t content = 0;
        std::size_t effects = 0;  // the mesh effects' enabled states and settings
        bool operator==(const MeshInputs& o) const;
    };
    MeshInputs currentInputs() const;
    std::size_t effectsKey() const;
    UiMesh mesh_;
    MeshInputs built_;
    bool dirty_ = true;
    std::uint64_t builds_ = 0;
};

// An image draws `overrideSprite` when set, else the sprite named `sprite` (TextureLibrary). Its
// shader and extra textures come from `customMaterial` when set, else from the shader named
// `material` and the textures named in `materialTextures`.
class Image : public Graphic {
public:
    Image() { graphicKind_ = GraphicKind::Image; }
    std::string sprite;
    std::string material;
    std::map<std::string, std::string> materialTextures;  // texture property name -> texture
    std::shared_ptr<Sprite> overrideSprite;
    std::shared_ptr<Material> customMaterial;
    std::size_t drawKey() const override;
};

class RawImage : public Graphic {
public:
    RawImage() { graphicKind_ = GraphicKind::RawImage; }
    std::string texture;
    Vec2 uvMin{0, 0}, uvMax{1, 1};

protected:
    void populateMesh(UiMesh& mesh) const override;
    std::size_t contentKey() const override;
};

struct TextGenerationSettings;

// A label: its text laid out by the TextGenerator (text/TextGenerator.h) with the engine's fonts;
// the mesh holds one quad per drawn glyph, textured from the engine's glyph atlas.
class Text : public Graphic {
public:
    Text() {
        raycastTarget = false;
        graphicKind_ = GraphicKind::Text;
    }
    std::string text;
    // A font file (a path, or one relative to the package's StreamingAssets folder) or an installed
    // font family ("Noto Sans CJK SC"); empty for the package's default font.
    std::string font;
    int fontSize = 14;
    float lineSpacing = 1;
    TextAnchor alignment = TextAnchor::UpperLeft;
    bool supportRichText = true;
    HorizontalWrapMode horizontalOverflow = HorizontalWrapMode::Wrap;
    VerticalWrapMode verticalOverflow = VerticalWrapMode::Truncate;
    bool resizeTextForBestFit = false;
    int resizeTextMinSize = 10, resizeTextMaxSize = 40;
    bool ellipsis = false;  // ends the last line shown in "…" when lines below are cut off
    // Width of the text laid out on one line, measured with its fonts.
    float preferredWidth() const;
    // Height of the text laid out in the label's width (wrapping as the label does), measured.
    float preferredHeight() const;
    // The generation settings of this label (its font, size, alignment, rich text, colour).
    TextGenerationSettings generationSettings() const;

protected:
    void populateMesh(UiMesh& mesh) const override;
    std::size_t contentKey() const override;
};

// A component that modifies the mesh of the graphic on its object. settingsKey() digests every
// setting that shapes what ModifyMesh does, so the graphic rebuilds its mesh when one changes; an
// effect whose output depends on anything else calls the graphic's setDirty() itself.
class MeshEffect : public SceneComponent {
public:
    MeshEffect() { declareKind(KindMeshEffect); }
    virtual void ModifyMesh(UiMesh& mesh) = 0;
    virtual std::size_t settingsKey() const { return 0; }
};

class Shadow : public MeshEffect {
public:
    Color effectColor{0, 0, 0, 0.5f};
    Vec2 effectDistance{1, -1};
    bool useGraphicAlpha = true;
    void ModifyMesh(UiMesh& mesh) override;
    std::size_t settingsKey() const override;

protected:
    // Appends to `out` a copy of `original` moved by `offset`, in the effect colour.
    void addCopy(UiMesh& out, const UiMesh& original, Vec2 offset) const;
};

class Outline : public Shadow {
public:
    void ModifyMesh(UiMesh& mesh) override;
};

// Alpha and raycast blocking for a subtree: a group that does not block raycasts hides its
// subtree from pointer input.
class CanvasGroup : public SceneComponent {
public:
    CanvasGroup() { declareKind(KindCanvasGroup); }
    float alpha = 1;
    bool blocksRaycasts = true;
    bool interactable = true;
};

}  // namespace tw
