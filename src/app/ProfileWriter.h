#pragma once
// ProfileWriter: the `run --profile FILE` output. It receives the FrameProfiler's finished frames and
// streams them to FILE, in the format its extension names:
//   .csv   one line per frame: frame, start_ms, frame_ms, then the milliseconds of every section and
//          "other" (the rest of the frame); the sections and other add up to frame_ms
//   .json  the trace-event format that trace viewers open: per frame a complete event "frame N" with
//          its sections laid end to end inside it (each frame's section time summed, not the order
//          they ran in), and a counter event with the same figures
// With Lua sampling, finish() adds the hottest functions: to the JSON file under "luaFunctions", and
// to a second CSV file beside FILE ("NAME.lua.csv"). The writer owns its files; finish() (or the
// destructor) completes them.
#include <fstream>
#include <string>
#include <vector>

#include "platform/engine/FrameProfiler.h"
#include "platform/binding/LuaSampler.h"

namespace tw {

class ProfileWriter {
public:
    enum class Format { Csv, TraceJson };

    // Throws std::runtime_error when the extension is neither .csv nor .json or the file cannot be made.
    explicit ProfileWriter(std::string path);
    ~ProfileWriter();
    ProfileWriter(const ProfileWriter&) = delete;
    ProfileWriter& operator=(const ProfileWriter&) = delete;

    void write(const FrameProfiler::Frame& frame);
    // The sampled functions to add at finish(). Their self-time estimate is the frames' script time
    // (script update, network drain, frame events) shared out by samples.
    void setLuaFunctions(std::vector<LuaSampler::Entry> functions, std::uint64_t totalSamples);
    void finish();

    Format format() const { return format_; }
    const std::string& luaCsvPath() const { return luaCsvPath_; }
    long frames() const { return frames_; }

private:
    std::string path_, luaCsvPath_;
    Format format_;
    std::ofstream out_;
    long frames_ = 0;
    double scriptSeconds_ = 0;
    bool finished_ = false, firstEvent_ = true, haveLua_ = false;
    std::vector<LuaSampler::Entry> lua_;
    std::uint64_t luaSamples_ = 0;
};

}  // namespace tw
