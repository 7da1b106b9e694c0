/*
 * Keeps one pending flush at a time and turns its success into a prefs entry; queueing and
 * teardown block in settle(), while the frame poll returns at once.
 */
#include "hotupdate/StorageFillRecord.h"

#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"

#include <chrono>
#include <exception>

namespace tw {

void StorageFillRecord::recordOnceFlushed(std::future<void> flush, std::string key, std::string version) {
    settle(true);  // an earlier flush (a second extraction in one run) is recorded first
    flush_ = std::move(flush);
    key_ = std::move(key);
    version_ = std::move(version);
}

void StorageFillRecord::settle(bool wait) {
    if (!flush_.valid()) return;
    if (!wait && flush_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
    try {
        // get() also empties flush_, whether it returns or throws, so each flush is settled once.
        flush_.get();
    } catch (const std::exception& e) {
        Log::error(std::string("extraction not recorded: the copies did not reach the disk: ") + e.what());
        return;
    }
    engine_.prefs().SetString(key_, version_);
}

}  // namespace tw
