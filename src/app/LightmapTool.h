#pragma once
// `tidewell lightmaps save TEMPLATE.json --lightmap TEXTURE...`: records the baked lighting of an
// object template into the template. The template is built in a scratch scene whose lightmap list
// holds the given colour textures (image files, recorded by their paths relative to the
// template's folder, against which they are read back), every
// CPrefabLightmapData in it runs SaveLightmap, and its records (the renderers as references, given
// an "id" when they have none) and textures are written back into the component's fields in the
// file. Throws StoredObjectError or the
// component's error, leaving the file as it was.
#include <string>
#include <vector>

namespace tw {

struct LightmapSaveResult {
    int components = 0;  // CPrefabLightmapData components saved
    int renderers = 0;   // records written
};

LightmapSaveResult saveTemplateLightmaps(const std::string& templatePath, const std::vector<std::string>& lightmapTextures);

}  // namespace tw
