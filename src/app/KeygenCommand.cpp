/*
 * Hands the key writing to writeUpdateKeyPair; the success line is logged, and 0 returned, only
 * once that call has come back without throwing.
 */
#include "app/Commands.h"
#include "appcore/UpdateSignature.h"
#include "platform/engine/Log.h"

namespace tw {

int keygenCommand(const std::string& dir) {
    return reportingErrors([&] {
        writeUpdateKeyPair(dir);
        Log::info("wrote " + dir + "/private.pem (keep it secret), " + dir + "/public.pem and " + dir +
                  "/public.txt (its line is the updatePublicKey of settings.json)");
        return 0;
    });
}

}  // namespace tw
