/*
 * Keeps the tree of scene objects: activation, ownership moves, name lookup, world placement and
 * component lifetime. An object's effective activity is cached in activeInHierarchy_, and
 * refreshActive carries changes down the tree, waking components and reporting them to the engine
 * as it goes. Changes to structure, activity or layer raise the engine's structureVersion. Hooks
 * run in the middle of these walks and can change the tree, so state is tested again after them.
 */
#include "platform/engine/SceneObject.h"

#include <algorithm>
#include <stdexcept>

#include "platform/engine/Engine.h"

namespace tw {

SceneObject::SceneObject(Engine& engine, std::string name)
    : localPosition(engine.transformVersion, Vec3{}),
      localRotation(engine.transformVersion, Quat{}),
      localScale(engine.transformVersion, Vec3{1, 1, 1}),
      engine_(&engine),
      name_(std::move(name)) {}

SceneObject::~SceneObject() {
    markDestroyed();
    // Children go before this object's own components; the members' reverse declaration order
    // would do the opposite.
    children_.clear();
    components_.clear();
}

void SceneObject::setActive(bool active) {
    if (activeSelf_ == active) return;
    activeSelf_ = active;
    // A root has no parent to wait for, so it counts as having an active one.
    refreshActive(parent_ ? parent_->activeInHierarchy_ : true);
}

void SceneObject::refreshActive(bool parentActive) {
    bool now = parentActive && activeSelf_;
    // Stops the descent where nothing changes: a child with activeSelf_ false stays inactive when
    // its parent is activated, and its subtree is not visited.
    if (now == activeInHierarchy_) return;
    ++engine_->structureVersion;
    activeInHierarchy_ = now;
    Ref<SceneObject> self(this);
    // Hooks may add components or children: walk by index and stop if this object dies.
    for (std::size_t i = 0; i < components_.size() && self && activeInHierarchy_ == now; ++i) {
        SceneComponent& c = *components_[i];
        if (!c.isAlive()) continue;
        if (now && !c.awoken_) {
            // Set before the hook runs, so a nested activation change from inside Awake cannot
            // call it a second time.
            c.awoken_ = true;
            engine_->guarded("Awake", &c, [&] { c.Awake(); });
            if (!self || !c.isAlive()) continue;
        }
        if (c.enabled_ && c.awoken_) engine_->componentRunning(c, now);
        // Applies to disabled components too, since their tasks run independently of the enabled
        // flag.
        if (!now) c.stopAllTasks();
    }
    for (std::size_t i = 0; i < children_.size() && self && activeInHierarchy_ == now; ++i)
        children_[i]->refreshActive(now);
}

void SceneObject::setParent(SceneObject* parent) {
    if (parent == parent_) return;
    for (auto* p = parent; p; p = p->parent_)
        if (p == this) throw std::invalid_argument("cannot parent " + name_ + " under its own descendant");
    // Both checks come before detach, so a refused move leaves the tree untouched.
    requireNestingFits(parent, subtreeHeight(), name_);
    ++engine_->structureVersion;
    auto owned = engine_->detach(*this);
    parent_ = parent;
    if (parent) {
        parent->children_.push_back(std::move(owned));
    } else {
        engine_->roots_.push_back(std::move(owned));
    }
    refreshActive(parent ? parent->activeInHierarchy_ : true);
}

int SceneObject::depth() const {
    int levels = 1;
    for (const SceneObject* p = parent_; p; p = p->parent_) ++levels;
    return levels;
}

int SceneObject::subtreeHeight() const {
    // Iterative, so that measuring a subtree never needs more stack than the subtree is deep.
    int height = 0;
    // Each entry pairs an object with its level, counting this object as 1; the largest level seen
    // is the height.
    std::vector<std::pair<const SceneObject*, int>> pending{{this, 1}};
    while (!pending.empty()) {
        auto [object, level] = pending.back();
        pending.pop_back();
        height = std::max(height, level);
        for (const auto& child : object->children_) pending.emplace_back(child.get(), level + 1);
    }
    return height;
}

// The parent's depth and the subtree's height add up: under a parent at level 510, a subtree of
// height 2 reaches 512 and fits, while height 3 would reach 513 and throws.
void SceneObject::requireNestingFits(const SceneObject* parent, int height, const std::string& name) {
    if (!parent) {
        if (height <= MaxDepth) return;
    } else if (parent->depth() + height <= MaxDepth) {
        return;
    }
    throw std::invalid_argument("cannot nest " + name + (parent ? " under " + parent->name_ : std::string(" at the root")) +
                                ": objects nest at most " + std::to_string(MaxDepth) + " levels deep");
}

// Takes one path part per level and follows the first living child of that name, without going
// back to try a sibling of the same name. An empty path gives nullptr, not this object.
SceneObject* SceneObject::findChild(std::string_view path) const {
    const SceneObject* node = this;
    while (!path.empty() && node) {
        auto slash = path.find('/');
        auto part = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
        const SceneObject* next = nullptr;
        for (const auto& child : node->children_)
            if (child->isAlive() && child->name_ == part) {
                next = child.get();
                break;
            }
        node = next;
    }
    return const_cast<SceneObject*>(node == this ? nullptr : node);
}

void SceneObject::setLayer(int layer) {
    if (layer < 0 || layer > 31)
        throw std::invalid_argument("SceneObject " + name_ + ": layer " + std::to_string(layer) + " is outside 0..31");
    if (layer_ == layer) return;
    layer_ = layer;
    ++engine_->structureVersion;  // cameras draw by layer
}

Quat SceneObject::rotation() const { return parent_ ? parent_->rotation() * localRotation.get() : localRotation.get(); }

Vec3 SceneObject::position() const {
    if (!parent_) return localPosition;
    // Each level scales the offset by its direct parent's localScale, then rotates it; setPosition
    // undoes the same steps in reverse.
    return parent_->position() + parent_->rotation().rotate(scale(localPosition, parent_->localScale));
}

void SceneObject::setPosition(Vec3 world) {
    if (!parent_) {
        localPosition = world;
        return;
    }
    Quat r = parent_->rotation();
    // The conjugate equals the inverse only for a unit quaternion, so rotations must be
    // normalized.
    Quat inverse{-r.x, -r.y, -r.z, r.w};
    Vec3 local = inverse.rotate(world - parent_->position());
    Vec3 s = parent_->localScale;
    // With an unrotated parent at x = 10 and scale 2, world x = 16 gives (16 - 10) / 2 = 3. An
    // axis of zero scale has no inverse and gets 0.
    localPosition = {s.x != 0 ? local.x / s.x : 0, s.y != 0 ? local.y / s.y : 0, s.z != 0 ? local.z / s.z : 0};
}

SceneComponent& SceneObject::attach(std::unique_ptr<SceneComponent> component, unsigned hooks) {
    SceneComponent& c = *component;
    ++engine_->structureVersion;
    c.object_ = this;
    c.hooks_ = hooks;
    components_.push_back(std::move(component));
    // On an inactive object the component is only stored; refreshActive wakes it later.
    if (activeInHierarchy_) {
        Ref<SceneComponent> ref(&c);
        c.awoken_ = true;
        engine_->guarded("Awake", &c, [&] { c.Awake(); });
        // Awake may have destroyed or disabled the component or deactivated the object.
        if (ref && c.enabled_ && activeInHierarchy_) engine_->componentRunning(c, true);
    }
    return c;
}

void SceneObject::destroyComponent(SceneComponent& c) {
    ++engine_->structureVersion;
    if (c.running_) engine_->componentRunning(c, false);
    if (c.awoken_) engine_->guarded("OnDestroy", &c, [&] { c.OnDestroy(); });
    // Searched for after the hooks, which may have shifted or changed the list.
    auto it = std::find_if(components_.begin(), components_.end(), [&](auto& p) { return p.get() == &c; });
    if (it == components_.end()) return;
    // Taken out of the list before it is freed, so its destructor runs when components_ no longer
    // holds it.
    std::unique_ptr<SceneComponent> doomed = std::move(*it);
    components_.erase(it);
}

}  // namespace tw
