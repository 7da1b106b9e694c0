/*
 * Turns a std::exception thrown by a command into a logged message and status 1.
 */
#include "app/Commands.h"

#include "platform/engine/Log.h"

namespace tw {

int reportingErrors(const std::function<int()>& command) {
    try {
        return command();
    } catch (const std::exception& e) {
        Log::error(e.what());
        return 1;
    }
}

}  // namespace tw
