#pragma once
// The bundle packer behind `tidewell bundle SOURCE_DIR -o FILE`: every file under the source folder
// becomes an asset of a ResourceBundle archive (see platform/engine/ResourceBundle.h for the format)
// named by its path relative to the folder without the extension ("ui/hero.json" is "ui/hero").
// The type follows the file: a JSON file of the stored-object form {"objects": [...]} is a template,
// .png/.jpg/.jpeg an image, .txt/.json/.lua/.md/.csv/.xml/.html/.ini/.cfg/.yaml/.yml text, anything
// else binary.
#include <string>

namespace tw {

struct BundlePackResult {
    int assets = 0;
};

// Throws std::runtime_error naming the file at fault (an unreadable file, an image that is not a
// PNG or JPEG, a template that does not load, the archive that cannot be written).
BundlePackResult packBundle(const std::string& sourceDir, const std::string& outFile);

}  // namespace tw
