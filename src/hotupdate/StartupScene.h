#pragma once
// The start-up scene of a shipped game: a canvas with the progress bar (a grey track whose white
// fill shows the slider's value), the status text and the pop-up (a message and one button), an
// event system, the hot update controller wired to them, and the inactive root object AppObject
// carrying CApp. A package may bring its own "startup.json".
#include <string>

namespace tw {
const std::string& defaultStartupScene();
}
