/*
 * Finds the clip of an object by walking from it up to the root and intersecting the areas of the
 * active masks met on the way.
 */
#include "platform/uikit/RectMask.h"

#include <vector>

#include "platform/engine/SceneObject.h"
#include "platform/uikit/ScrollRect.h"
#include "platform/uikit/UiRect.h"

namespace tw {
namespace {

// No clip yet means unlimited, so the first area is taken whole.
void clipTo(std::optional<UiRectArea>& clip, const UiRectArea& area) { clip = clip ? intersect(*clip, area) : area; }

}  // namespace

std::optional<UiRectArea> effectiveClipRect(const SceneObject& object) {
    std::optional<UiRectArea> clip;
    std::vector<const SceneObject*> below;  // the path from `object` up to the ancestor looked at
    for (const SceneObject* o = &object; o; o = o->parent()) {
        below.push_back(o);
        for (const auto& c : o->components()) {
            // A ScrollRect, too, takes part only if it carries KindUiMask.
            if (!c->hasKind(KindUiMask) || !c->isActiveAndEnabled()) continue;
            if (dynamic_cast<const RectMask*>(c.get())) {
                UiSpace space = uiSpaceOf(*o);
                clipTo(clip, boundsOf(space.toCanvas.apply(space.rect.corners())));
            } else if (auto* scroll = dynamic_cast<const ScrollRect*>(c.get())) {
                // The viewport clips the content's subtree: does the path run through the content?
                const UiRect* content = scroll->content.get();
                const UiRect* view = scroll->viewportRect();
                if (!content || !view) continue;
                // Something beside the content, such as a scrollbar under the same ScrollRect, has
                // a path that misses the content object and stays unclipped by this viewport.
                for (const SceneObject* p : below)
                    if (p == &content->sceneObject()) {
                        clipTo(clip, view->canvasRect());
                        break;
                    }
            }
        }
    }
    return clip;
}

}  // namespace tw
