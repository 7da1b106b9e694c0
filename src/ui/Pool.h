#pragma once
// Pool<T>: a fixed set of reusable objects. create() makes `size` objects; fetch() hands out the
// earliest-made free one, or, when all are in use, an extra object that lives outside the pool and
// is destroyed when dropped. Four callbacks (each optional) make, destroy, prepare and put away
// objects; a derived pool may override the four operations instead. fetch and drop allocate nothing
// while free pooled objects remain. Main thread only.
#include <algorithm>
#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace tw {

template <class T>
class Pool {
public:
    using CreateObjectDelegate = std::function<T()>;
    using DestroyObjectDelegate = std::function<void(T)>;
    using LoadObjectDelegate = std::function<void(T)>;
    using UnloadObjectDelegate = std::function<void(T)>;

    Pool(int initSize, CreateObjectDelegate create, DestroyObjectDelegate destroy, LoadObjectDelegate load,
         UnloadObjectDelegate unload)
        : size(std::max(0, initSize)),
          onCreateObject(std::move(create)),
          onDestroyObject(std::move(destroy)),
          onLoadObject(std::move(load)),
          onUnloadObject(std::move(unload)) {}
    virtual ~Pool() = default;

    int poolSize() const { return size; }
    std::size_t pooledCount() const { return pool.size(); }

    // Fills the pool. Throws std::invalid_argument for an empty or repeated object.
    void create() {
        pool.reserve(pool.size() + static_cast<std::size_t>(size));
        for (int i = 0; i < size; ++i) {
            T t = createObject();
            if (!present(t)) throw std::invalid_argument("Pool.create: the object is empty");
            if (find(t) != pool.end()) throw std::invalid_argument("Pool.create: an object with the same key has already been added");
            pool.emplace_back(std::move(t), false);
        }
    }

    T fetch() {
        for (auto& [t, used] : pool)
            if (!used) {
                used = true;
                loadObject(t);
                return t;
            }
        T extra = createObject();
        loadObject(extra);
        return extra;
    }

    void drop(T t) {
        unloadObject(t);
        auto it = find(t);
        if (it != pool.end())
            it->second = false;
        else
            destroyObject(t);
    }

    void destroy() {
        for (auto& [t, used] : pool) destroyObject(t);
        pool.clear();
    }

protected:
    virtual T createObject() { return onCreateObject ? onCreateObject() : T{}; }
    virtual void destroyObject(T t) {
        if (onDestroyObject) onDestroyObject(t);
    }
    virtual void loadObject(T t) {
        if (onLoadObject) onLoadObject(t);
    }
    virtual void unloadObject(T t) {
        if (onUnloadObject) onUnloadObject(t);
    }

private:
    static bool present(const T& t) {
        if constexpr (requires { static_cast<bool>(t); }) return static_cast<bool>(t);
        return true;
    }
    auto find(const T& t) {
        return std::find_if(pool.begin(), pool.end(), [&](const auto& entry) { return entry.first == t; });
    }

    int size;
    std::vector<std::pair<T, bool>> pool;  // creation order; true while handed out
    CreateObjectDelegate onCreateObject;
    DestroyObjectDelegate onDestroyObject;
    LoadObjectDelegate onLoadObject;
    UnloadObjectDelegate onUnloadObject;
};

}  // namespace tw
