#pragma once
// ReloadingShader and CUIReloadingShader: component types that scene content names; they carry no
// behaviour (their creation hook does nothing). CUIReloadingShader keeps an authored particle
// system reference, `ps`.
#include "platform/engine/EngineObject.h"
#include "platform/engine/SceneComponent.h"
#include "platform/particles/ParticleSystem.h"

namespace tw {

class ReloadingShader : public SceneComponent {
public:
    void Awake() override {}
};

class CUIReloadingShader : public SceneComponent {
public:
    Ref<ParticleSystem> ps;
    void Awake() override {}
};

}  // namespace tw
