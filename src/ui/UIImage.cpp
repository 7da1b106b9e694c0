/*
 * Cuts rectangular holes into an image by drawing them as transparent pixels in a mask texture,
 * which goes to the custom material. Hollows authored before Awake are only stored, and Awake
 * applies them; later ones are applied at once. Separately, a polygon collider on the object, if
 * there is one, replaces the image's own raycast test with a point-in-polygon test.
 */
#include "ui/UIImage.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "platform/engine/Log.h"
#include "platform/engine/SceneObject.h"
#include "platform/uikit/UiRect.h"

namespace tw {
namespace {

float crossOf(Vec2 u, Vec2 v) { return u.x * v.y - u.y * v.x; }

}  // namespace

void UIImage::Awake() {
    Image::Awake();
    polygonCollider = Ref<PolygonCollider2D>(sceneObject().getComponent<PolygonCollider2D>());
    // Set before the stored hollows are applied, so from here on authorHollows builds the mask
    // directly.
    created_ = true;
    if (!hollowsAuthored_) return;
    hollowsAuthored_ = false;
    // A size that cannot hold a mask is logged here so that creation still completes; after
    // creation, authorHollows lets the same exception reach its caller.
    try {
        setHollws(hollows_);
    } catch (const std::exception& e) {
        Log::error(e.what());
    }
}

void UIImage::authorHollows(std::vector<HollowRect> hollows) {
    if (created_) {
        setHollws(hollows);
        return;
    }
    hollows_ = std::move(hollows);
    hollowsAuthored_ = true;
}

bool UIImage::intersectLine(Vec2 a, Vec2 b, Vec2 c, Vec2 d) {
    // The ends of each segment must lie strictly on opposite sides of the other. Segments that
    // merely touch, or are collinear, give a zero product and do not count.
    return crossOf(c - a, d - a) * crossOf(c - b, d - b) < 0 && crossOf(a - c, b - c) * crossOf(a - d, b - d) < 0;
}

// A segment from a far corner miscounts when it passes exactly through a vertex (a square's whole
// diagonal would be missed); the half-open edge rule counts such a vertex once.
bool UIImage::intersect(Vec2 local, const std::vector<Vec2>& points) { return pointInPolygon2D(local, points); }

bool UIImage::IsRaycastLocationValid(Vec2 canvasPoint) const {
    const PolygonCollider2D* collider = polygonCollider.get();
    if (!collider) return Image::IsRaycastLocationValid(canvasPoint);
    Vec2 local = canvasPoint;
    if (const auto* rect = sceneObject().getComponent<UiRect>()) local = rect->canvasToLocal(canvasPoint).value_or(Vec2{});
    return intersect(local, collider->points());
}

std::shared_ptr<Texture2D> UIImage::buildMask(Vec2 size, const std::vector<HollowRect>& hollows, const std::string& owner) {
    auto side = [&](float v) {
        // Written as a negated range so that NaN is refused too. The upper bound is MaxSide + 1
        // because the cast drops the fraction.
        if (!(v >= 1 && v < static_cast<float>(PixelImage::MaxSide + 1)))
            throw std::invalid_argument("UIImage on " + owner + ": the image size " + std::to_string(size.x) + " x " +
                                        std::to_string(size.y) + " cannot hold a mask (each side 1.." +
                                        std::to_string(PixelImage::MaxSide) + ")");
        return static_cast<int>(v);
    };
    const int w = side(size.x), h = side(size.y);
    // Opaque black everywhere; rows are kept top to bottom, so mask row r is image row h - 1 - r.
    PixelImage pixels = PixelImage::make(w, h);
    for (std::size_t i = 3; i < pixels.bytes.size(); i += 4) pixels.bytes[i] = 255;
    const auto halfW = static_cast<float>(w / 2), halfH = static_cast<float>(h / 2);
    for (const HollowRect& hole : hollows) {
        if (!std::isfinite(hole.x) || !std::isfinite(hole.y) || !std::isfinite(hole.width) || !std::isfinite(hole.height)) continue;
        // Holes are placed by their centre, measured from the middle of the mask. In a mask 100
        // wide, x = 10 and width = 20 give 10 - 10 + 50 = 50 to 70.
        float xmin = std::max(hole.x - hole.width * 0.5f + halfW, 0.0f);
        float ymin = std::max(hole.y - hole.height * 0.5f + halfH, 0.0f);
        float xmax = std::min(hole.x + hole.width * 0.5f + halfW, static_cast<float>(w));
        float ymax = std::min(hole.y + hole.height * 0.5f + halfH, static_cast<float>(h));
        // Wholly outside the mask, or inverted by a negative size: nothing to cut.
        if (!(xmax > xmin && ymax > ymin)) continue;
        const int x0 = static_cast<int>(xmin), y0 = static_cast<int>(ymin);
        // Start and size are truncated separately: 50.5 to 70 gives x0 = 50 and bw = 19, so
        // columns 50 to 68. A hole less than a pixel wide or high cuts nothing.
        const int bw = static_cast<int>(xmax - xmin), bh = static_cast<int>(ymax - ymin);
        for (int r = y0; r < std::min(y0 + bh, h); ++r)
            for (int c = x0; c < std::min(x0 + bw, w); ++c)
                pixels.bytes[(static_cast<std::size_t>(h - 1 - r) * static_cast<std::size_t>(w) + static_cast<std::size_t>(c)) * 4 + 3] = 0;
    }
    auto mask = std::make_shared<Texture2D>(std::move(pixels));
    mask->name = owner + HollowTexture;
    mask->filterMode = FilterMode::Point;
    mask->Apply();
    return mask;
}

void UIImage::setHollws(const std::vector<HollowRect>& hollows) {
    const auto* rect = sceneObject().getComponent<UiRect>();
    // buildMask can throw, so it runs before any member changes; a failure leaves the previous
    // mask and hollows in place.
    auto mask = buildMask(rect ? rect->sizeDelta() : Vec2{}, hollows, sceneObject().name());
    mask_ = mask;
    hollows_ = hollows;
    // The material is made once and kept; later calls only swap its mask texture.
    if (!customMaterial) customMaterial = std::make_shared<Material>(material.empty() ? HollowShader : material);
    customMaterial->SetTexture(HollowTexture, std::move(mask));
}

}  // namespace tw
