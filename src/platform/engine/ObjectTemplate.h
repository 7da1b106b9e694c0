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
// fields set. Objects nest at most MaxDepth levels deep. Every object built keeps a note of the
// stored object it came from, so that a live object can be cloned from its stored form.
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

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
    // column of a JSON syntax error).
    static std::shared_ptr<const ObjectTemplate> fromFile(const std::string& path);
    static std::shared_ptr<const ObjectTemplate> fromJson(const std::string& text, const std::string& origin);

    // Builds the stored roots under `parent` (nullptr: scene roots) and returns them. A copy made as a
    // clone has "(Clone)" appended to each root's name. Throws StoredObjectError, building nothing,
    // when a component type, field or reference is unknown.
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

private:
    ObjectTemplate(nlohmann::json doc, std::string origin) : doc_(std::move(doc)), origin_(std::move(origin)) {}
    void validate() const;
    nlohmann::json doc_;
    std::string origin_;
};

}  // namespace tw
