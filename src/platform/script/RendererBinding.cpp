/*
 * Describes the renderer classes to the script type registry, so that scripts can read and write a
 * renderer's material and its place in the lightmaps. The three concrete renderers add no fields
 * of their own and name Renderer as their base; they alone are marked as components.
 */
#include "platform/script/RendererBinding.h"

#include "platform/engine/Renderer.h"
#include "platform/script/ClassBinder.h"

namespace tw {

void bindRendererTypes() {
    static bool bound = false;  // registrations are final: once per process
    if (bound) return;
    bound = true;
    // The fields sit on the base type, so a field added here is declared once for the three
    // renderers below.
    defineClass<Renderer>("Renderer")
        .base<SceneComponent>()
        .field("material", &Renderer::material, authored, doc("The material drawn with."))
        .field("lightmapIndex", &Renderer::lightmapIndex, authored, doc("Index into the scene's lightmaps; -1 for none."))
        .field("lightmapScaleOffset", &Renderer::lightmapScaleOffset, authored,
               doc("Scale x, scale y, offset x, offset y within the lightmap."))
        .describe("Draws its object; keeps its place in the scene's baked lighting.");
    defineClass<MeshRenderer>("MeshRenderer").base<Renderer>().component().describe("Draws the mesh of the object's MeshFilter.");
    defineClass<SkinnedMeshRenderer>("SkinnedMeshRenderer").base<Renderer>().component().describe("Draws a skinned mesh.");
    defineClass<ParticleSystemRenderer>("ParticleSystemRenderer")
        .base<Renderer>()
        .component()
        .describe("Draws the quads of the object's particle system.");
}

}  // namespace tw
