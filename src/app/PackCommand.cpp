/*
 * Packs a content folder under a version and, when a key file is named, signs the resulting file
 * list.
 */
#include "app/Commands.h"
#include "hotupdate/PackageBuilder.h"
#include "platform/engine/Log.h"

namespace tw {

int packCommand(const std::string& sourceDir, const std::string& version, const std::string& privateKey,
                const std::string& runtimeLuaDir) {
    return reportingErrors([&] {
        auto result = packContent(sourceDir, version, runtimeLuaDir);
        Log::info("packed " + std::to_string(result.files) + " files in " + sourceDir + " as version " + version);
        // Signing must follow packing, because a signature made earlier would cover the previous
        // files.txt.
        if (!privateKey.empty()) {
            signManifest(sourceDir, privateKey);
            Log::info("signed " + sourceDir + "/files.txt as files.txt.sig");
        }
        return 0;
    });
}

}  // namespace tw
