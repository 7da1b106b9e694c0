#pragma once
namespace tw {
// Registers the small widgets UIMoney, UILoopEffect (with UILoopEffectConfig), ClickEffect and
// UIGradient, their enums, and the Gradient value type.
void bindSmallWidgetClasses();
}
