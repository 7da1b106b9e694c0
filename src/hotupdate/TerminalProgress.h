#pragma once
// TerminalProgress: the start-up screen on an interactive terminal. When standard error is a
// terminal it shows the screen's status text and progress bar there as the screen shows them,
// redrawing one status line on change, and prints the pop-up's message on a line of its own when
// the pop-up opens. When standard input is a terminal too, Enter presses the pop-up's button (retry
// the download, or open the download page). It only reads the scene references; the screen's
// objects belong to the scene.
#include <string>

#include "platform/engine/SceneComponent.h"
#include "platform/engine/SceneObject.h"
#include "platform/uikit/Graphic.h"
#include "platform/uikit/Widgets.h"

namespace tw {

class TerminalProgress : public SceneComponent {
public:
    Ref<Slider> progressBar;
    Ref<Text> progressTxt;
    Ref<SceneObject> popPanel_root;
    Ref<Text> popPanel_content;
    Ref<Button> popPanel_btn1;

    void Awake() override;
    void LateUpdate() override;
    void OnDisable() override;

private:
    void draw();
    // Prints the pop-up once when it opens (again when it reopens); presses its button on Enter.
    void followPopup();
    bool pressedEnter();
    bool interactive_ = false;  // standard error is a terminal
    bool keyboard_ = false;     // standard input is a terminal
    std::string shown_;
    bool popupShown_ = false;
};

}  // namespace tw
