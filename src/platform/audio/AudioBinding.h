#pragma once
// Script bindings of AudioClip, AudioSource and AudioListener (with the global volume and pause).
namespace tw {
void bindAudioTypes();
}
