#pragma once
namespace tw {
// Registers the effect components: CLihuaItemEffect.
void bindEffectsClasses();
}
