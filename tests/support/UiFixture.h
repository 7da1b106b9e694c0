#pragma once
// Builds small UI trees for tests: a canvas (1280x720 reference, one unit per pixel on the default
// screen) with an event system, and elements placed by their bottom-left corner.
#include "platform/engine/Engine.h"
#include "platform/uikit/Canvas.h"
#include "platform/uikit/EventSystem.h"
#include "platform/uikit/Graphic.h"
#include "platform/uikit/UiRect.h"
#include "support/UiPlacement.h"

namespace tw::test {

struct UiFixture {
    Engine engine;
    SceneObject* canvasObject = nullptr;
    EventSystem* events = nullptr;

    UiFixture();
    ~UiFixture();

    // An element whose rectangle spans [x, x+w] x [y, y+h] of its parent's rectangle.
    SceneObject& element(const std::string& name, float x, float y, float w, float h, SceneObject* parent = nullptr,
                         bool image = true);
};

}  // namespace tw::test
