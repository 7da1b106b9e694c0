/*
 * Signs one update control file with the given private key and logs the text signUpdateFile
 * returns.
 */
#include "app/Commands.h"
#include "appcore/UpdateSignature.h"
#include "platform/engine/Log.h"

namespace tw {

int signControlCommand(const std::string& controlFile, const std::string& privateKey) {
    return reportingErrors([&] {
        Log::info("wrote " + signUpdateFile(privateKey, controlFile));
        return 0;
    });
}

}  // namespace tw
