#pragma once
namespace tw {
// Registers UIImage for scripts and scene files.
void bindUiImageClasses();
}
