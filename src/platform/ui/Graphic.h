#pragma once
// Graphics of the UI toolkit and their meshes. A Graphic draws into a UiMesh (quads as two
// triangles) in its element's local space (see UiRect.h), MeshEffect components on the same object
// then modify the mesh in component order (Shadow adds an offset copy behind the original, Outline
// four), and finally the vertices are mapped to canvas units through the element's whole chain of
// placements, rotations and scales. A renderer clips the mesh with effectiveClipRect (RectMask.h).
// Graphics are what pointer input hits: a raycast target whose quad holds the point, inside its
// clip rectangle, and whose IsRaycastLocationValid agrees.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/SceneComponent.h"
#include "platform/engine/Texture.h"
#include "platform/ui/UiGeometry.h"

namespace tw {

struct UiVertex {
    Vec2 position;
    Color color;
    Vec2 uv;
};

struct UiMesh {
    std::vector<UiVertex> vertices;
    std::vector<int> indices;
    void clear() {
        vertices.clear();
        indices.clear();
    }
    // Adds a quad from corner `min` to `max` with one colour.
    void addQuad(Vec2 min, Vec2 max, Color color, Vec2 uvMin = {0, 0}, Vec2 uvMax = {1, 1});
};

class Graphic : public SceneComponent {
public:
    Graphic() { declareKind(KindGraphic); }
    Color color;
    bool raycastTarget = true;

    // The hook a derived graphic overrides to refine its hit area; `point` is in canvas units
    // (UiRect::canvasToLocal gives it in the element's local space).
    virtual bool IsRaycastLocationValid(Vec2 point) const;
    // Rebuilds the mesh: the graphic's own geometry, then every MeshEffect of the object, then the
    // map to canvas units. Vertices are in canvas units.
    const UiMesh& mesh();
    void setDirty() { dirty_ = true; }

protected:
    // Builds the graphic's geometry in the element's local space, inside localRect().
    virtual void populateMesh(UiMesh& mesh) const;
    // The element's rectangle in its local space; empty (zero) without a UiRect.
    UiRectArea localRect() const;

private:
    UiMesh mesh_;
    bool dirty_ = true;
};

class Image : public Graphic {
public:
    std::string sprite;
    std::string material;
    std::map<std::string, std::string> materialTextures;  // texture property name -> texture
    // Texture properties whose texels were made at run time (a renderer uploads them), by property
    // name; setting one also names it in materialTextures.
    std::map<std::string, std::shared_ptr<const Texture2D>> materialTextureData;
    void setMaterialTexture(const std::string& property, std::shared_ptr<const Texture2D> texture) {
        materialTextures[property] = texture ? texture->name : std::string();
        materialTextureData[property] = std::move(texture);
    }
};

class RawImage : public Graphic {
public:
    std::string texture;
    Vec2 uvMin{0, 0}, uvMax{1, 1};

protected:
    void populateMesh(UiMesh& mesh) const override;
};

enum class TextAnchor { UpperLeft, UpperCenter, UpperRight, MiddleLeft, MiddleCenter, MiddleRight, LowerLeft, LowerCenter, LowerRight };

class Text : public Graphic {
public:
    Text() { raycastTarget = false; }
    std::string text;
    int fontSize = 14;
    TextAnchor alignment = TextAnchor::UpperLeft;
    bool supportRichText = true;
    // Width of the text laid out on one line, from a fixed advance of half the font size per character.
    float preferredWidth() const;

protected:
    void populateMesh(UiMesh& mesh) const override;
};

class MeshEffect : public SceneComponent {
public:
    virtual void ModifyMesh(UiMesh& mesh) = 0;
};

class Shadow : public MeshEffect {
public:
    Color effectColor{0, 0, 0, 0.5f};
    Vec2 effectDistance{1, -1};
    bool useGraphicAlpha = true;
    void ModifyMesh(UiMesh& mesh) override;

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
    float alpha = 1;
    bool blocksRaycasts = true;
    bool interactable = true;
};

}  // namespace tw
