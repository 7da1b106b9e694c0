#pragma once
// TerminalProgress: when standard error is an interactive terminal, shows the start-up screen's
// status text and progress bar there as the screen shows them, redrawing one line on change.
#include <string>

#include "platform/engine/SceneComponent.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/Widgets.h"

namespace tw {

class TerminalProgress : public SceneComponent {
public:
    Ref<Slider> progressBar;
    Ref<Text> progressTxt;
    void Awake() override;
    void LateUpdate() override;
    void OnDisable() override;

private:
    void draw();
    bool interactive_ = false;
    std::string shown_;
};

}  // namespace tw
