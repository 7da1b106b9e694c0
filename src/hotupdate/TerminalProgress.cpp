#include "hotupdate/TerminalProgress.h"

#include "platform/engine/SceneObject.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>

namespace tw {

void TerminalProgress::Awake() { interactive_ = ::isatty(STDERR_FILENO) == 1; }

void TerminalProgress::LateUpdate() {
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
    std::fprintf(stderr, "\r\033[K%s", line.c_str());
    std::fflush(stderr);
}

void TerminalProgress::OnDisable() {
    if (interactive_ && !shown_.empty()) std::fputc('\n', stderr);
    shown_.clear();
}

}  // namespace tw
