#include "app/Commands.h"
#include "app/ExposedClasses.h"
#include "platform/engine/Log.h"
#include "resources/BundlePacker.h"

namespace tw {

int bundleCommand(const std::string& sourceDir, const std::string& output) {
    return reportingErrors([&] {
        // Templates are checked against the component types scene files may name.
        registerExposedClasses();
        auto result = packBundle(sourceDir, output);
        Log::info("bundled " + std::to_string(result.assets) + " assets of " + sourceDir + " into " + output);
        return 0;
    });
}

}  // namespace tw
