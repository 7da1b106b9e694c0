/*
 * Puts an event system and a scaled canvas into the engine, then places elements under that canvas
 * unless a parent is given, each with an Image unless the caller declines it.
 */
#include "support/UiFixture.h"

namespace tw::test {

UiFixture::UiFixture() {
    auto& es = engine.createObject("EventSystem");
    events = &es.addComponent<EventSystem>();
    canvasObject = &engine.createObject("Canvas");
    canvasObject->addComponent<Canvas>();
    canvasObject->addComponent<CanvasScaler>();
}

UiFixture::~UiFixture() = default;

SceneObject& UiFixture::element(const std::string& name, float x, float y, float w, float h, SceneObject* parent, bool image) {
    auto& o = placeElement(engine, name, parent ? *parent : *canvasObject, x, y, w, h);
    if (image) o.addComponent<Image>();
    return o;
}

}  // namespace tw::test
