// Script and scene-file declaration of the hollow image. Scripts cut holes with setHollws, given a
// list of Rect (x, y: the hole's centre from the image's centre, y upwards; width, height); scene
// files author the same holes as "hollows", each [x, y, width, height].
#include "ui/UiImageBinding.h"

#include "platform/binding/ClassBinder.h"
#include "platform/engine/StoredMath.h"
#include "ui/UIImage.h"

namespace tw {

template <>
struct StoredValue<HollowRect> {
    static std::string form() { return "[x, y, width, height]"; }
    static HollowRect decode(const nlohmann::json& j, const StoredObjectIds& ids) {
        if (!j.is_array() || j.size() != 4) throw StoredObjectError("expected a hole [x, y, width, height]");
        auto at = [&](std::size_t i) { return StoredValue<float>::decode(j[i], ids); };
        return {at(0), at(1), at(2), at(3)};
    }
};

namespace {

std::vector<HollowRect> holesOf(const std::vector<UiRectArea>& rects) {
    std::vector<HollowRect> holes;
    holes.reserve(rects.size());
    for (const UiRectArea& r : rects) holes.push_back({r.min.x, r.min.y, r.size().x, r.size().y});
    return holes;
}

std::vector<UiRectArea> rectsOf(const std::vector<HollowRect>& holes) {
    std::vector<UiRectArea> rects;
    rects.reserve(holes.size());
    for (const HollowRect& h : holes) rects.push_back({{h.x, h.y}, {h.x + h.width, h.y + h.height}});
    return rects;
}

}  // namespace

void bindUiImageClasses() {
    defineClass<UIImage>("UIImage")
        .finiteNumbers()
        .base<Image>()
        .component()
        .property("polygonCollider", [](UIImage& i) { return i.polygonCollider.get(); },
                  doc("The object's polygon collider, taken when the image is created: the hit outline."))
        .method("setHollws", [](UIImage& i, const std::vector<UiRectArea>& hollows) { i.setHollws(holesOf(hollows)); },
                doc("Cuts the holes (x, y: centre from the image's centre; width, height) into a new mask on the material.",
                    {"hollows"}))
        .property("hollows", [](UIImage& i) { return rectsOf(i.hollows()); },
                  [](UIImage& i, const std::vector<UiRectArea>& hollows) { i.setHollws(holesOf(hollows)); },
                  authoredVia([](UIImage& i, std::vector<HollowRect> hollows) { i.authorHollows(std::move(hollows)); }),
                  doc("The holes of the last setHollws; scene files author them as [x, y, width, height] each."))
        .describe("An image hit only inside its object's polygon collider, with holes cut by a mask texture.");
}

}  // namespace tw
