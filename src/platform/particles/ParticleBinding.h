#pragma once
// Script bindings of the particle system, its bursts and its simulation spaces.
namespace tw {
void bindParticleTypes();
}
