/*
 * Writes a message as one tagged line to standard error, an optional file and the registered
 * captures. The sinks are process-wide state, and the functions here that touch them lock the same
 * mutex. That mutex is not recursive and stays locked while captures run, so a capture must not
 * log, nor create or destroy a LogCapture.
 */
#include "platform/engine/Log.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include <unistd.h>

namespace tw {
namespace {

// The log may be written from pool threads (network diagnostics), so the sinks sit behind one mutex.
struct LogSinks {
    std::mutex mutex;
    bool toStderr = true;
    std::unique_ptr<std::ofstream> file;
    std::vector<LogCapture::Sink*> captures;
    std::string status;  // the status line shown on standard error, if any
};

LogSinks& sinks() {
    static LogSinks instance;
    return instance;
}

}  // namespace

void Log::write(LogLevel level, std::string_view text) {
    const char* tag = level == LogLevel::Info ? "[info] " : "[error] ";
    std::string line = tag;
    line.append(text);
    line.push_back('\n');
    auto& s = sinks();
    std::lock_guard lock(s.mutex);
    if (s.toStderr) {
        // Returns to column 0 and erases to the end of the line; a log line shorter than the
        // status would otherwise leave the status's tail beside it.
        if (!s.status.empty()) std::fputs("\r\033[K", stderr);
        std::fwrite(line.data(), 1, line.size(), stderr);
        if (!s.status.empty()) std::fputs(s.status.c_str(), stderr);
        std::fflush(stderr);
    }
    if (s.file) {
        s.file->write(line.data(), static_cast<std::streamsize>(line.size()));
        s.file->flush();
    }
    for (auto* capture : s.captures) (*capture)(level, text);
}

void Log::info(std::string_view text) { write(LogLevel::Info, text); }
void Log::error(std::string_view text) { write(LogLevel::Error, text); }

void Log::openFile(const std::string& path) {
    auto file = std::make_unique<std::ofstream>(path, std::ios::app | std::ios::binary);
    // Checked before the swap, so a failed open leaves the current log file in use.
    if (!*file) throw std::runtime_error("cannot open log file: " + path);
    auto& s = sinks();
    std::lock_guard lock(s.mutex);
    s.file = std::move(file);
}

void Log::setStatusLine(const std::string& text) {
    auto& s = sinks();
    std::lock_guard lock(s.mutex);
    if (!s.toStderr) return;
    if (text.empty()) {
        if (!s.status.empty()) std::fputc('\n', stderr);
    } else {
        std::fputs("\r\033[K", stderr);
        std::fputs(text.c_str(), stderr);
    }
    std::fflush(stderr);
    s.status = text;
}

void Log::clearStatusLine() {
    auto& s = sinks();
    std::lock_guard lock(s.mutex);
    // Skipped when standard error is redirected, which keeps the escape codes out of a file or
    // pipe.
    if (s.toStderr && ::isatty(::fileno(stderr)) == 1) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }
    s.status.clear();
}

void Log::setStderrEnabled(bool enabled) {
    auto& s = sinks();
    std::lock_guard lock(s.mutex);
    s.toStderr = enabled;
}

// Registers the address of the member, which must stay put until the destructor removes it.
LogCapture::LogCapture(Sink sink) : sink_(std::move(sink)) {
    auto& s = sinks();
    std::lock_guard lock(s.mutex);
    s.captures.push_back(&sink_);
}

// Waits on the mutex for a write in progress, so no thread calls the sink afterwards.
LogCapture::~LogCapture() {
    auto& s = sinks();
    std::lock_guard lock(s.mutex);
    s.captures.erase(std::remove(s.captures.begin(), s.captures.end(), &sink_), s.captures.end());
}

}  // namespace tw
