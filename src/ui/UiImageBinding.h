#pragma once
namespace tw {
// Registers UIImage for scene files (the scripts are not offered the class).
void bindUiImageClasses();
}
