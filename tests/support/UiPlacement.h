#pragma once
// A UI element for tests: an object under `parent` whose rectangle spans [x, x+w] x [y, y+h] of the
// parent's rectangle, placed by its bottom-left corner.
#include <string>

#include "platform/engine/Engine.h"
#include "platform/uikit/UiRect.h"

namespace tw::test {

inline SceneObject& placeElement(Engine& engine, const std::string& name, SceneObject& parent, float x, float y, float w,
                                 float h) {
    auto& o = engine.createObject(name, &parent);
    auto& r = o.addComponent<UiRect>();
    r.setAnchorMin({0, 0});
    r.setAnchorMax({0, 0});
    r.setPivot({0, 0});
    r.setAnchoredPosition({x, y});
    r.setSizeDelta({w, h});
    return o;
}

}  // namespace tw::test
