#pragma once
// Script bindings of the render assets (Texture2D, Sprite, Material, RenderTexture), the scene
// drawing components (Camera, MeshRenderer) and RenderSettings.
namespace tw {
void bindRenderTypes();
}
