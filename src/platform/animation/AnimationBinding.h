#pragma once
// Script bindings of AnimationClip, AnimationState, Animation, AnimatorController and Animator, and
// how scene files author their clips and controllers (as file paths).
namespace tw {
void bindAnimationTypes();
}
