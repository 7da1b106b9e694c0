/*
 * Runs the lightmap recording for one template and logs its totals, summed over the components
 * found; a template without such components still counts as a success and returns 0.
 */
#include "app/Commands.h"
#include "app/LightmapTool.h"
#include "platform/engine/Log.h"

namespace tw {

int lightmapsSaveCommand(const std::string& templatePath, const std::vector<std::string>& lightmapTextures) {
    return reportingErrors([&] {
        auto result = saveTemplateLightmaps(templatePath, lightmapTextures);
        Log::info("recorded " + std::to_string(result.renderers) + " lightmapped renderers of " + std::to_string(result.components) +
                  " CPrefabLightmapData in " + templatePath);
        return 0;
    });
}

}  // namespace tw
