#include "hotupdate/TerminalProgress.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>

#include "platform/engine/Log.h"

namespace tw {

void TerminalProgress::Awake() {
    interactive_ = ::isatty(STDERR_FILENO) == 1;
    keyboard_ = interactive_ && ::isatty(STDIN_FILENO) == 1;
}

void TerminalProgress::LateUpdate() {
    if (!interactive_) return;
    followPopup();
    draw();
}

void TerminalProgress::draw() {
    if (!interactive_) return;
    std::string line;
    if (Slider* bar = progressBar.get(); bar && bar->sceneObject().activeInHierarchy()) {
        constexpr int width = 30;
        int filled = static_cast<int>(std::lround(bar->normalizedValue() * width));
        line = "[" + std::string(static_cast<std::size_t>(filled), '#') + std::string(static_cast<std::size_t>(width - filled), '.') + "] ";
    }
    if (Text* text = progressTxt.get()) line += text->text;
    if (line == shown_) return;
    shown_ = line;
    Log::setStatusLine(line);
}

void TerminalProgress::followPopup() {
    SceneObject* root = popPanel_root.get();
    if (!root || !root->activeInHierarchy()) {
        popupShown_ = false;
        return;
    }
    Button* button = popPanel_btn1.get();
    bool pressable = keyboard_ && button && button->acceptsInput();
    if (!popupShown_) {
        popupShown_ = true;
        // Only a key pressed once the message is on screen counts: drop what was typed before.
        if (keyboard_) ::tcflush(STDIN_FILENO, TCIFLUSH);
        std::string message = popPanel_content.get() ? popPanel_content->text : std::string();
        // The message stays on screen above the status line.
        Log::setStatusLine(message + (pressable ? "  [press Enter]" : ""));
        Log::setStatusLine("");
        shown_.clear();
        return;
    }
    if (pressable && pressedEnter()) {
        shown_.clear();  // the echoed Enter moved the cursor to a new line
        button->onClick.Invoke();
    }
}

bool TerminalProgress::pressedEnter() {
    bool enter = false;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    while (::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP))) {
        char buffer[256];
        ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            keyboard_ = false;  // the terminal went away
            break;
        }
        for (ssize_t i = 0; i < n; ++i) enter = enter || buffer[i] == '\n' || buffer[i] == '\r';
    }
    return enter;
}

void TerminalProgress::OnDisable() {
    // The controller hides the screen at hand-over: show its last words, then end the line.
    draw();
    if (interactive_ && !shown_.empty()) Log::setStatusLine("");
    shown_.clear();
}

}  // namespace tw
