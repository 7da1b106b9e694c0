#pragma once
// ScriptError: the one exception type for errors raised by scripts. It carries the script's message
// and the stack traceback at the point of the error; what() gives both.
#include <stdexcept>
#include <string>

namespace tw {

class ScriptError : public std::runtime_error {
public:
    ScriptError(std::string message, std::string traceback)
        : std::runtime_error(traceback.empty() ? message : message + "\n" + traceback),
          message_(std::move(message)),
          traceback_(std::move(traceback)) {}
    const std::string& message() const { return message_; }
    const std::string& traceback() const { return traceback_; }

private:
    std::string message_;
    std::string traceback_;
};

}  // namespace tw
