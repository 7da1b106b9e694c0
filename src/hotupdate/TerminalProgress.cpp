#include "hotupdate/TerminalProgress.h"

#include "platform/engine/SceneObject.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>

#include "platform/engine/Log.h"

namespace tw {

void TerminalProgress::Awake() { interactive_ = ::isatty(STDERR_FILENO) == 1; }

void TerminalProgress::LateUpdate() { draw(); }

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

void TerminalProgress::OnDisable() {
    // The controller hides the screen at hand-over: show its last words, then end the line.
    draw();
    if (interactive_ && !shown_.empty()) Log::setStatusLine("");
    shown_.clear();
}

}  // namespace tw
