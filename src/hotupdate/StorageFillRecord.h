#pragma once
// StorageFillRecord: writes the record that the writable storage holds the installed version's files
// once the extraction's copies are flushed to disk. The flush runs off the frame and may outlast the
// start-up screen (which deactivates at the hand-over), so this engine service, not the screen, asks
// each frame whether it is done; it never waits on a frame. At teardown it waits for a flush still
// running, so a quick quit keeps the record too. The record is written only after the flush returns:
// a flush that fails, or a process that dies first, leaves the storage unrecorded and the next start
// extracts again. Main thread only (the flush itself runs on its own thread and touches no member).
#include "platform/engine/EngineService.h"

#include <future>
#include <string>

namespace tw {

class Engine;

class StorageFillRecord final : public EngineService {
public:
    explicit StorageFillRecord(Engine& engine) : engine_(engine) {}
    const char* serviceName() const override { return "Extraction"; }

    // Sets prefs key `key` to `version` once `flush` completes without an error.
    void recordOnceFlushed(std::future<void> flush, std::string key, std::string version);
    // Whether a flush is still waited for.
    bool pending() const { return flush_.valid(); }

    void afterUpdate(double, double) override { settle(false); }
    void beforeTeardown() override { settle(true); }

private:
    void settle(bool wait);

    Engine& engine_;
    std::future<void> flush_;
    std::string key_, version_;
};

}  // namespace tw
