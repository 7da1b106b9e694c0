/*
 * Turns finished frames into text as they arrive, so a long run needs no store of frames; the
 * script time and the frame count are all that is summed up. The constructor picks the format and
 * writes the opening, write adds one frame, and finish completes the output once. Sampled
 * functions have to be handed over before finish, which writes them and needs the script time of
 * the whole run for their estimates.
 */
#include "app/ProfileWriter.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "platform/engine/Json.h"

#include "platform/engine/Log.h"

namespace tw {
namespace {

// Fixed at four decimals, so 0.0166667 s is written as 16.6667.
std::string ms(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", seconds * 1000.0);
    return text;
}

// The trace-event format counts its ts and dur in microseconds.
double us(double seconds) { return seconds * 1e6; }

}  // namespace

ProfileWriter::ProfileWriter(std::string path) : path_(std::move(path)) {
    std::string ext = std::filesystem::path(path_).extension().string();
    // The extension is checked before the file is opened, so a wrong name never empties an
    // existing file. The comparison is case-sensitive: ".CSV" is refused.
    if (ext == ".csv")
        format_ = Format::Csv;
    else if (ext == ".json")
        format_ = Format::TraceJson;
    else
        throw std::runtime_error("profile file " + path_ + ": the name must end in .csv or .json");
    out_.open(path_, std::ios::binary | std::ios::trunc);
    if (!out_) throw std::runtime_error("cannot write the profile file " + path_);
    if (format_ == Format::Csv) {
        out_ << "frame,start_ms,frame_ms";
        for (int s = 0; s < FrameProfiler::SectionCount; ++s) out_ << "," << profileSectionName(static_cast<ProfileSection>(s)) << "_ms";
        out_ << ",other_ms,cpu_ms\n";
        std::filesystem::path p(path_);
        // out/run.csv gives out/run.lua.csv. For the JSON format the path stays empty, as the
        // functions go into the main file.
        luaCsvPath_ = (p.parent_path() / (p.stem().string() + ".lua.csv")).string();
    } else {
        out_ << "{\"displayTimeUnit\":\"ms\",\"traceEvents\":[\n"
             << R"({"name":"process_name","ph":"M","pid":1,"tid":1,"args":{"name":"tidewell"}})";
        // The process name is already the array's first element, so every later event has to start
        // with a comma.
        firstEvent_ = false;
    }
}

ProfileWriter::~ProfileWriter() {
    try {
        // finish can throw when the second CSV file can't be opened, and an exception leaving a
        // destructor would end the program.
        finish();
    } catch (const std::exception& e) {
        Log::error(e.what());
    }
}

void ProfileWriter::write(const FrameProfiler::Frame& frame) {
    // The stream is closed by then, so late frames are dropped and not counted.
    if (finished_) return;
    ++frames_;
    for (int s = 0; s < FrameProfiler::SectionCount; ++s) {
        auto section = static_cast<ProfileSection>(s);
        if (section == ProfileSection::ScriptUpdate || section == ProfileSection::Network || section == ProfileSection::FrameEvents)
            scriptSeconds_ += frame.sections[static_cast<std::size_t>(s)];
    }
    if (format_ == Format::Csv) {
        out_ << frame.index << "," << ms(frame.start) << "," << ms(frame.total);
        for (double s : frame.sections) out_ << "," << ms(s);
        out_ << "," << ms(frame.other) << "," << ms(frame.cpu) << "\n";
        return;
    }
    auto emit = [&](const nlohmann::json& event) {
        // The separator goes before an event, so the array never ends in a stray comma. The
        // replace handler swaps invalid UTF-8 for a substitute character, where the default would
        // throw.
        out_ << (firstEvent_ ? "" : ",\n") << event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        firstEvent_ = false;
    };
    nlohmann::json args = nlohmann::json::object();
    args["frame_ms"] = frame.total * 1000.0;
    args["cpu_ms"] = frame.cpu * 1000.0;
    double at = us(frame.start);
    emit({{"name", "frame " + std::to_string(frame.index)}, {"cat", "frame"}, {"ph", "X"}, {"pid", 1}, {"tid", 1},
          {"ts", at}, {"dur", us(frame.total)}, {"args", args}});
    nlohmann::json counters = nlohmann::json::object();
    // Runs one step past the last section so that the remainder is handled in the same way. A
    // section without time gets no event, but its zero still enters the counters. With a start at
    // 2 s and sections of 3 ms and 5 ms, the events begin at 2000000 and 2003000 µs.
    for (int s = 0; s <= FrameProfiler::SectionCount; ++s) {
        bool other = s == FrameProfiler::SectionCount;
        double seconds = other ? frame.other : frame.sections[static_cast<std::size_t>(s)];
        const char* name = other ? "other" : profileSectionName(static_cast<ProfileSection>(s));
        counters[name] = seconds * 1000.0;
        if (seconds <= 0) continue;
        emit({{"name", name}, {"cat", "section"}, {"ph", "X"}, {"pid", 1}, {"tid", 1}, {"ts", at}, {"dur", us(seconds)},
              {"args", {{"ms", seconds * 1000.0}, {"frame", frame.index}}}});
        at += us(seconds);
    }
    // Uses the frame's start again, because `at` has moved on to the end of the last section.
    emit({{"name", "frame sections (ms)"}, {"ph", "C"}, {"pid", 1}, {"tid", 1}, {"ts", us(frame.start)}, {"args", counters}});
}

void ProfileWriter::setLuaFunctions(std::vector<LuaSampler::Entry> functions, std::uint64_t totalSamples) {
    lua_ = std::move(functions);
    luaSamples_ = totalSamples;
    // Set even for an empty list, so a sampled run without hits still gets its header line or
    // empty array.
    haveLua_ = true;
}

void ProfileWriter::finish() {
    if (finished_) return;
    // Set before any writing: if opening the second file throws, the destructor's call returns at
    // once instead of trying again.
    finished_ = true;
    // 50 of 200 samples make a share of 0.25, and with 1.2 s of script time an estimate of 300 ms.
    // Without samples the share is 0 instead of a division by zero.
    auto share = [&](const LuaSampler::Entry& e) { return luaSamples_ ? double(e.samples) / double(luaSamples_) : 0.0; };
    if (format_ == Format::Csv) {
        out_.close();
        if (haveLua_) {
            std::ofstream lua(luaCsvPath_, std::ios::binary | std::ios::trunc);
            if (!lua) throw std::runtime_error("cannot write " + luaCsvPath_);
            lua << "function,source,line,samples,share,self_ms_estimate\n";
            for (const auto& e : lua_) {
                // Names and sources may hold commas or quotes: quoted as CSV wants.
                auto quote = [](const std::string& s) {
                    std::string q = "\"";
                    // Each inner quote is doubled: say "hi" becomes "say ""hi""".
                    for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
                    return q + "\"";
                };
                lua << quote(e.name) << "," << quote(e.source) << "," << e.line << "," << e.samples << "," << share(e) << ","
                    << ms(share(e) * scriptSeconds_) << "\n";
            }
        }
    } else {
        // Ends the event array but not the outer object, which stays open for luaFunctions.
        out_ << "\n]";
        if (haveLua_) {
            nlohmann::json list = nlohmann::json::array();
            for (const auto& e : lua_)
                list.push_back({{"function", e.name}, {"source", e.source}, {"line", e.line}, {"samples", e.samples},
                                {"share", share(e)}, {"self_ms_estimate", share(e) * scriptSeconds_ * 1000.0}});
            out_ << ",\n\"luaFunctions\":" << list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        }
        out_ << "}\n";
        out_.close();
    }
    // A stream's failure state persists, so this one test after closing covers all the earlier
    // writes to the main file.
    if (!out_) Log::error("the profile file " + path_ + " may be incomplete: a write failed");
}

}  // namespace tw
