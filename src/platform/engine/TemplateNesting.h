#pragma once
// Templates inside templates: a stored object may stand for copies of another template file,
//   {"template": "piece.json", "count": 20, "name": "Piece", "position": [0, 0, 0],
//    "components": [{"type": "Image", "fields": {"color": [1, 0.8, 0.2]}}],
//    "overrides": {"icon": {"components": [{"type": "Image", "fields": {"sprite": "star"}}]}},
//    "children": [...]}
// which reading the outer file replaces by `count` copies (default 1) of the included file's one
// root object. Each copy takes the entry's name, active flag, position, rotation and scale when
// given; the entry's components are laid over the root's (the fields of a component of the same
// type are overridden one by one, other types are added); "overrides" does the same for the
// objects of the included file by their ids; the entry's children follow the root's own.
//
// Ids stay unique in the outer file: an object of copy k authored as "icon" gets the id
// "SCOPE/icon", where SCOPE is the entry's id (with "/k" added when count > 1) or, for an entry
// without an id, a number of its own; references inside the copy follow. The authored id is kept
// as "@id" (ObjectTemplate::authoredId reads it), so scripts find a copy's parts as authored. A
// copy whose file lies in another folder notes that folder as "@folder", where its relative file
// paths point.
//
// A template read from a bundle names the bundle's other template assets by name instead of files.
//
// Included files may include others, to MaxNesting files deep; a file that includes itself, at any
// depth, is refused naming the chain, and so is an expansion beyond MaxObjects objects and an
// included path that is not a regular file of at most MaxFileBytes.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/engine/Json.h"

namespace tw {

struct TemplateNesting {
    static constexpr int MaxNesting = 16;
    static constexpr int MaxCount = 10000;
    static constexpr int MaxObjects = 100000;
    static constexpr std::uintmax_t MaxFileBytes = 16u << 20;  // an included file; only regular files are read

    // The text of an included template by the name an entry gives, or nothing when there is none.
    using Reader = std::function<std::optional<std::string>(const std::string& name)>;

    // Replaces every template entry in `doc["objects"]`, at any depth, by its copies. `origin` names
    // the file for errors; `folder` is where its relative paths point (empty: the working
    // directory); `path` is the file itself when it was read from one (empty otherwise), or its
    // name for `read`. With `read`, entries name templates it gives rather than files. Throws
    // StoredObjectError naming the file and the entry.
    static void expand(nlohmann::json& doc, const std::string& origin, const std::string& folder, const std::string& path,
                       const Reader& read = {});
};

}  // namespace tw
