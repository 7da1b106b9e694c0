#pragma once
// ObjectTemplate: a stored object hierarchy (a scene or a reusable template) read from JSON:
//   {"objects": [{"name": "AppObject", "id": "app", "active": false,
//                 "position": [0, 0, 0], "rotation": [0, 0, 0], "scale": [1, 1, 1],
//                 "components": [{"type": "CApp", "fields": {...}}],
//                 "children": [...]}]}
// Instantiating builds the whole hierarchy inactive, assigns every authored field (references
// included), then applies the stored active flags, so components awake with their fields set.
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/engine/ComponentTypes.h"

namespace tw {

class Engine;

class ObjectTemplate {
public:
    // Throws StoredObjectError naming the file for unreadable or malformed content.
    static std::shared_ptr<const ObjectTemplate> fromFile(const std::string& path);
    static std::shared_ptr<const ObjectTemplate> fromJson(const std::string& text, const std::string& origin);

    // Builds the stored roots under `parent` (nullptr: scene roots) and returns them. A copy made as a
    // clone has "(Clone)" appended to each root's name. Throws StoredObjectError, building nothing,
    // when a component type, field or reference is unknown.
    std::vector<SceneObject*> instantiate(Engine& engine, SceneObject* parent, bool asClone = false) const;
    const std::string& origin() const { return origin_; }

private:
    ObjectTemplate(nlohmann::json doc, std::string origin) : doc_(std::move(doc)), origin_(std::move(origin)) {}
    void validate() const;
    nlohmann::json doc_;
    std::string origin_;
};

}  // namespace tw
