#pragma once
namespace tw {
// Registers CTweenHelper and the tweening library's script types (Tween, TweenEase, TweenLoopType).
void bindTweenClasses();
}
