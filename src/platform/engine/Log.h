#pragma once
// The engine's log: two levels, one line per message, "[info] text" / "[error] text".
// Lines go to standard error and, when opened, to a log file. Tests capture lines with LogCapture.
#include <functional>
#include <string>
#include <string_view>

namespace tw {

enum class LogLevel { Info, Error };

namespace Log {
void info(std::string_view text);
void error(std::string_view text);
void write(LogLevel level, std::string_view text);
// Also writes every line to `path` (appending). Throws std::runtime_error when it cannot be opened.
void openFile(const std::string& path);
void setStderrEnabled(bool enabled);
// A status line kept at the bottom of an interactive standard error: log lines are written above
// it and it is drawn again after them. An empty text ends it (the last one stays on screen).
void setStatusLine(const std::string& text);
// Erases the status line (and anything typed on it, such as an echoed ^C) from an interactive
// standard error and forgets it: at exit the shell's prompt starts on a clean line of its own.
void clearStatusLine();
}  // namespace Log

// While alive, receives every logged line (level and text) in addition to the normal sinks.
class LogCapture {
public:
    using Sink = std::function<void(LogLevel, std::string_view)>;
    explicit LogCapture(Sink sink);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

private:
    Sink sink_;
};

}  // namespace tw
