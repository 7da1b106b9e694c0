#pragma once
// CPrefabLightmapData: carries an object template's baked lighting. At authoring time SaveLightmap
// records, for every lightmapped mesh renderer of the object and its active descendants, the
// renderer's lightmap index and scale-offset, and the scene's lightmap textures; the records are
// stored with the template (`tidewell lightmaps save`). When an object carrying the component is
// created, LoadLightmap gives the recorded renderers their scale-offset back and, when textures were
// recorded, merges them into the scene's lightmap list (non-directional): a texture the list already
// shows keeps its entry, any other is appended, and each renderer's recorded index is turned into
// its texture's index in the scene's list. So the scene's own lightmaps and those of every object
// made from other templates stay where their renderers look for them. Without recorded textures the
// recorded indices are applied as they are.
// Records hold weak references to their renderers; one whose renderer is gone is logged and
// skipped. The textures are shared with the scene's lightmap list once installed.
#include <memory>
#include <vector>

#include "platform/engine/EngineObject.h"
#include "platform/engine/Math.h"
#include "platform/engine/SceneComponent.h"
#include "platform/graphics/Renderer.h"

namespace tw {

struct RendererInfo {
    Ref<Renderer> renderer;
    int lightmapIndex = Renderer::NoLightmap;
    Vec4 lightmapOffsetScale{1, 1, 0, 0};  // scale x, scale y, offset x, offset y
};

class CPrefabLightmapData : public SceneComponent {
public:
    std::vector<std::shared_ptr<Texture2D>> lightmapTexs;  // entry i: the colour texture of lightmap i
    std::vector<RendererInfo> mRendererInfoList;

    // Throws std::runtime_error naming both objects at a renderer that is not a mesh renderer; the
    // records made before it stay, lightmapTexs keeps its old value.
    void SaveLightmap();
    void LoadLightmap();
    void Awake() override { LoadLightmap(); }
};

}  // namespace tw
