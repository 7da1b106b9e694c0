#pragma once
namespace tw {
// Registers the effect components: CLihuaItemEffect, CFlashStar, CFollowEffect,
// CRealTimeParticle and CWireControl.
void bindEffectsClasses();
}
