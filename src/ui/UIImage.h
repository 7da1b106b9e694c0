#pragma once
// UIImage: the UI image with two additions. Its hit area can be a polygon: when its object carries
// a PolygonCollider2D (looked up once, when the image is created), a pointer only hits the image
// inside that outline, so touches outside the shape reach what lies behind; an outline of fewer
// than three points is never hit. The test is the collider's own (pointInPolygon2D, the even-odd
// rule with half-open edges), so a point through which a line meets a vertex counts once, and the
// image, the collider and CMathTools.PointInPolygon2D agree on every point. And
// setHollws cuts rectangular holes into its look: an alpha mask with one texel per UI unit of the
// image (opaque black where the image shows, alpha 0 in the holes), set on its material as
// "_HollowTex" for the material's shader. The material is the image's customMaterial; an image
// without one gets a new material of the shader it names, or of "UI/Hollow" (the renderer's hollow
// UI shader) when it names none. The holes do not change the hit area.
// Holes are (x, y, width, height) in UI units, (x, y) the hole's centre relative to the image's
// centre, x to the right and y upwards. Texel (c, r) stands for the point (c - W / 2, r - H / 2),
// with W and H the size delta truncated and halved as whole numbers. A hole reaching past the edge
// is clipped to the mask; one wholly outside it, or with a value that is not a finite number, is
// skipped. A size delta that truncates below 1 or beyond PixelImage::MaxSide is refused with an
// error naming the object.
// Scripts call setHollws with a list of Rect; scene files author the holes as "hollows", a list of
// [x, y, width, height], cut when the image is created (its size is known by then). An empty list
// gives a fully opaque mask.
// `polygonCollider` is a weak reference; each setHollws makes a new mask, shared with the material.
#include <memory>
#include <vector>

#include "platform/engine/EngineObject.h"
#include "platform/physics/Colliders.h"
#include "platform/uikit/Graphic.h"

namespace tw {

struct HollowRect {
    float x = 0, y = 0, width = 0, height = 0;
};

class UIImage : public Image {
public:
    static constexpr const char* HollowTexture = "_HollowTex";
    static constexpr const char* HollowShader = "UI/Hollow";

    Ref<PolygonCollider2D> polygonCollider;

    void Awake() override;
    bool IsRaycastLocationValid(Vec2 canvasPoint) const override;
    void setHollws(const std::vector<HollowRect>& hollows);
    // The holes of the last setHollws, or those authored for the creation.
    const std::vector<HollowRect>& hollows() const { return hollows_; }
    // Holes from a scene file: cut at once on a created image, else when it is created.
    void authorHollows(std::vector<HollowRect> hollows);
    // The mask set by the last setHollws, or none.
    std::shared_ptr<Texture2D> hollowMask() const { return mask_; }

    // The mask for an image of `size` (UI units) with these holes, uploaded (Apply) and ready.
    static std::shared_ptr<Texture2D> buildMask(Vec2 size, const std::vector<HollowRect>& hollows, const std::string& owner);
    // Whether `local` lies inside the outline, by the collider's even-odd test.
    static bool intersect(Vec2 local, const std::vector<Vec2>& points);
    // Whether segments a-b and c-d properly cross: touching, an end on the other segment or being
    // collinear is no crossing.
    static bool intersectLine(Vec2 a, Vec2 b, Vec2 c, Vec2 d);

private:
    std::shared_ptr<Texture2D> mask_;
    std::vector<HollowRect> hollows_;
    bool created_ = false;
    bool hollowsAuthored_ = false;
};

}  // namespace tw
