/*
 * Turns the registered script types into reference text, written as annotation files in one
 * directory, as a single markdown file, or both; an empty path skips that output.
 */
#include <filesystem>

#include "app/Commands.h"
#include "app/ExposedClasses.h"
#include "platform/binding/ApiReference.h"
#include "platform/engine/FileIo.h"
#include "platform/engine/Log.h"

namespace tw {

int apiCommand(const std::string& luaLsDir, const std::string& markdownFile) {
    return reportingErrors([&] {
        // The reference is generated from the exposed classes' declarations.
        registerExposedClasses();
        // Has to come after the registration above, or the exposed classes could be absent from
        // the list both outputs share.
        auto types = api::registeredTypes();
        if (!luaLsDir.empty()) {
            auto files = api::luaLsAnnotations(types);
            // Files go out one by one, so an exception midway leaves the earlier ones written and
            // skips the markdown.
            for (const auto& [name, text] : files) writeFileAtomically((std::filesystem::path(luaLsDir) / name).string(), text, false);
            Log::info("wrote " + std::to_string(files.size()) + " annotation files to " + luaLsDir);
        }
        if (!markdownFile.empty()) {
            writeFileAtomically(markdownFile, api::markdownReference(types), false);
            Log::info("wrote the API reference to " + markdownFile);
        }
        return 0;
    });
}

}  // namespace tw
