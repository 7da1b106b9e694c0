#pragma once
namespace tw {
// Registers the panel and widget host classes: CUIBase, EventSender, UIButton, CAnimationEvent,
// Proxy and the scene-object Pool.
void bindUiHostClasses();
}
