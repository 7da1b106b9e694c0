#pragma once
// SceneObject: a node of the scene hierarchy with a name, an active flag, a transform, children and
// components. The Engine owns root objects; each object owns its children and its components.
// Objects nest at most MaxDepth levels deep (a root is level 1). The walks over the hierarchy
// (activation, destruction, finding, world placement, drawing, UI layout and hit tests) descend
// one call per level; the limit keeps them within the machine stack, so creating or moving an
// object that would nest deeper is refused with an error instead.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/EngineObject.h"
#include "platform/engine/Math.h"
#include "platform/engine/SceneComponent.h"

namespace tw {

class Engine;
struct StoredOrigin;

// A local position, scale or rotation of a scene object. It reads as the plain value; every assignment counts
// as a transform change of the object's engine (Engine::transformVersion), so that caches of world
// geometry, such as the UI hit areas, know when to rebuild. Assign a whole value to change it.
template <class T>
class TrackedTransform {
public:
    TrackedTransform(std::uint64_t& changes, T value) : changes_(&changes), value_(value) {}
    TrackedTransform(const TrackedTransform&) = delete;
    TrackedTransform& operator=(const TrackedTransform& other) { return *this = other.value_; }
    TrackedTransform& operator=(const T& value) {
        value_ = value;
        ++*changes_;
        return *this;
    }
    operator const T&() const { return value_; }
    const T& get() const { return value_; }

private:
    std::uint64_t* changes_;
    T value_;
};

class SceneObject : public EngineObject {
public:
    SceneObject(Engine& engine, std::string name);
    ~SceneObject() override;

    Engine& engine() const { return *engine_; }
    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }

    bool activeSelf() const { return activeSelf_; }
    bool activeInHierarchy() const { return activeInHierarchy_; }
    // Activating an object that was inactive until then creates, enables and (next frame) starts its
    // components and those of its active children; deactivating disables them.
    void setActive(bool active);

    static constexpr int MaxDepth = 512;
    // The object's level in the hierarchy: 1 for a root, its parent's level + 1 otherwise.
    int depth() const;
    // The levels of this object's subtree: 1 for an object without children.
    int subtreeHeight() const;
    // Throws std::invalid_argument, naming both objects, unless a subtree `height` levels high fits
    // under `parent` (nullptr: at the root) within MaxDepth.
    static void requireNestingFits(const SceneObject* parent, int height, const std::string& name);

    SceneObject* parent() const { return parent_; }
    // Moves this object under `parent` (nullptr: to the scene root), keeping its local transform.
    // Throws std::invalid_argument when `parent` is this object's descendant or when the move would
    // nest the object's subtree deeper than MaxDepth; the hierarchy is then left as it was.
    void setParent(SceneObject* parent);
    const std::vector<std::unique_ptr<SceneObject>>& children() const { return children_; }
    // A descendant by "/"-separated path of names, or nullptr.
    SceneObject* findChild(std::string_view path) const;

    // The object's layer, 0..31: cameras draw the layers of their culling mask.
    int layer() const { return layer_; }
    // Throws std::invalid_argument for a layer outside 0..31.
    void setLayer(int layer);

    TrackedTransform<Vec3> localPosition;
    TrackedTransform<Quat> localRotation;
    TrackedTransform<Vec3> localScale;
    Vec3 position() const;
    void setPosition(Vec3 world);
    Quat rotation() const;

    template <class T, class... Args>
    T& addComponent(Args&&... args) {
        auto component = std::make_unique<T>(std::forward<Args>(args)...);
        T& ref = *component;
        attach(std::move(component), SceneComponent::hooksOf<T>());
        return ref;
    }
    SceneComponent& attach(std::unique_ptr<SceneComponent> component, unsigned hooks);

    template <class T>
    T* getComponent() const {
        for (const auto& c : components_)
            if (auto* t = dynamic_cast<T*>(c.get()); t && t->isAlive()) return t;
        return nullptr;
    }
    const std::vector<std::unique_ptr<SceneComponent>>& components() const { return components_; }

    // The stored object this object was built from (ObjectTemplate), or empty for objects made in code.
    std::shared_ptr<const StoredOrigin> storedOrigin;

private:
    friend class Engine;
    void refreshActive(bool parentActive);
    void destroyComponent(SceneComponent& component);

    Engine* engine_;
    std::string name_;
    int layer_ = 0;
    bool activeSelf_ = true;
    bool activeInHierarchy_ = false;
    bool persistent_ = false;  // survives scene loads (roots only)
    SceneObject* parent_ = nullptr;
    std::vector<std::unique_ptr<SceneObject>> children_;
    std::vector<std::unique_ptr<SceneComponent>> components_;
};

}  // namespace tw
