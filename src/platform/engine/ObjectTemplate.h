#pragma once
// ObjectTemplate: a stored object hierarchy (a scene or a reusable template) read from JSON:
//   {"objects": [{"name": "AppObject", "id": "app", "active": false,
//                 "position": [0, 0, 0], "rotation": [0, 0, 0], "scale": [1, 1, 1],
//                 "components": [{"type": "CApp", "fields": {...}}],
//                 "children": [...]}]}
// A component's "type" is a class declared with ClassBinder::component(); its "fields" are the
// authored properties of that class and its bases, set through their setters, bases first and in
// declaration order. Instantiating builds the whole hierarchy inactive, assigns every authored field
// (references included), then applies the stored active flags, so components awake with their
// fields set. Objects nest at most MaxDepth levels deep within a file, and a copy must fit within
// SceneObject::MaxDepth levels of the scene under its parent. An object may stand for copies of
// another template file ({"template": "piece.json", "count": 20, ...}; see TemplateNesting.h). Every object built keeps a note of the
// stored object it came from, so that a live object can be cloned from its stored form.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Json.h"

#include "platform/engine/StoredValue.h"

namespace tw {

class Engine;
class ObjectTemplate;

// Where a built object came from: its file and its description inside that file.
struct StoredOrigin {
    std::shared_ptr<const ObjectTemplate> file;
    const nlohmann::json* object = nullptr;
};

class ObjectTemplate : public std::enable_shared_from_this<ObjectTemplate> {
public:
    static constexpr int MaxDepth = 256;

    // Throws StoredObjectError naming the file for unreadable or malformed content (with the line and
    // column of a JSON syntax error). Relative file paths in the fields of a template read from a file
    // name files beside it; in one read from text, files of the working directory.
    static std::shared_ptr<const ObjectTemplate> fromFile(const std::string& path);
    static std::shared_ptr<const ObjectTemplate> fromJson(const std::string& text, const std::string& origin);
    // Read from text whose template entries name templates `read` gives by name (a bundle's
    // assets); `name` is this one's, for finding cycles.
    static std::shared_ptr<const ObjectTemplate> fromJson(const std::string& text, const std::string& origin, const std::string& name,
                                                          const std::function<std::optional<std::string>(const std::string&)>& read);

    // Builds the stored roots under `parent` (nullptr: scene roots) and returns them. A copy made as a
    // clone has "(Clone)" appended to each root's name. Throws StoredObjectError, building nothing,
    // when a component type, field or reference is unknown or the copy would nest too deep.
    std::vector<SceneObject*> instantiate(Engine& engine, SceneObject* parent, bool asClone = false) const;
    const std::string& origin() const { return origin_; }

    // Builds a fresh copy of `original` under `parent` from the stored object it was built from, with
    // its stored fields (not their current values) and inactive. References to objects outside the
    // original's own subtree are errors. Throws StoredObjectError when `original` was made in code.
    static SceneObject& clone(Engine& engine, const SceneObject& original, SceneObject* parent);
    // Throws StoredObjectError naming the field when the stored form of `original` references an
    // object outside its own subtree, which a clone of it could not reach; `role` says what the
    // original is for ("the row template of UIList Scores"). Objects made in code pass.
    static void checkClonable(const SceneObject& original, const std::string& role);

    // The "id" the object was authored with, or nullptr for one made in code or without an id. A
    // copy keeps its template's ids, so that scripts find its parts without searching names.
    static const std::string* authoredId(const SceneObject& object);
    // `root` or the first object below it, in hierarchy order, authored with that id; nullptr if none.
    static SceneObject* findById(SceneObject& root, std::string_view id);

private:
    ObjectTemplate(nlohmann::json doc, std::string origin, std::string folder)
        : doc_(std::move(doc)), origin_(std::move(origin)), folder_(std::move(folder)) {}
    static std::shared_ptr<const ObjectTemplate> parse(const std::string& text, const std::string& origin, std::string folder,
                                                       const std::string& path,
                                                       const std::function<std::optional<std::string>(const std::string&)>& read = {});
    void validate() const;
    nlohmann::json doc_;
    std::string origin_;
    std::string folder_;  // where relative file paths in fields point; empty: the working directory
};

}  // namespace tw
