#pragma once
// Base of everything the engine can destroy (scene objects and components), and Ref<T>, the weak
// reference that host code and scripts hold to them. A destroyed object is detected through its
// liveness cell; a Ref never dangles.
#include <cstdint>
#include <memory>

namespace tw {

struct LivenessCell {
    bool alive = true;
};

class EngineObject {
public:
    EngineObject() : cell_(std::make_shared<LivenessCell>()), id_(nextId()) {}
    virtual ~EngineObject() { cell_->alive = false; }
    EngineObject(const EngineObject&) = delete;
    EngineObject& operator=(const EngineObject&) = delete;

    bool isAlive() const { return cell_->alive; }
    // Unique for the life of the process, never reused: a key that outlives the object.
    std::uint64_t instanceId() const { return id_; }
    const std::shared_ptr<LivenessCell>& liveness() const { return cell_; }

protected:
    // Called when destruction begins, so that references see the object as gone during its last hooks.
    void markDestroyed() { cell_->alive = false; }

private:
    static std::uint64_t nextId() {
        static std::uint64_t counter = 0;
        return ++counter;
    }
    std::shared_ptr<LivenessCell> cell_;
    std::uint64_t id_;
};

template <class T>
class Ref {
public:
    Ref() = default;
    Ref(T* object) : ptr_(object), cell_(object ? object->liveness() : nullptr) {}  // NOLINT: implicit by design
    T* get() const { return cell_ && cell_->alive ? ptr_ : nullptr; }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    // True once the referenced object has been destroyed (false for a reference that never had one).
    bool destroyed() const { return cell_ && !cell_->alive; }
    bool operator==(const Ref& other) const { return get() == other.get(); }

private:
    T* ptr_ = nullptr;
    std::shared_ptr<LivenessCell> cell_;
};

}  // namespace tw
