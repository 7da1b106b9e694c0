#pragma once
// SmallFunction<R(Args...), N>: a move-only callable holder that keeps callables of up to N bytes
// inside itself, so that storing a setter or a callback with a few captured references allocates
// nothing; larger callables go to the heap. The tweening library keeps its setters and callbacks in
// these, inside its pooled records. The holder owns its callable.
#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace tw {

template <class Signature, std::size_t InlineBytes = 48>
class SmallFunction;

template <class R, class... Args, std::size_t InlineBytes>
class SmallFunction<R(Args...), InlineBytes> {
public:
    SmallFunction() = default;
    SmallFunction(std::nullptr_t) {}  // NOLINT: implicit, like std::function
    template <class F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, SmallFunction> && std::is_invocable_r_v<R, F&, Args...>)
    SmallFunction(F&& f) {  // NOLINT: implicit, like std::function
        using Fn = std::remove_cvref_t<F>;
        if constexpr (std::is_pointer_v<Fn> || std::is_member_pointer_v<Fn>) {
            if (!f) return;
        }
        if constexpr (fitsInline<Fn>()) {
            ::new (static_cast<void*>(buffer_)) Fn(std::forward<F>(f));
        } else {
            *reinterpret_cast<Fn**>(buffer_) = new Fn(std::forward<F>(f));
        }
        ops_ = &OpsOf<Fn>::ops;
    }
    SmallFunction(SmallFunction&& other) noexcept { take(other); }
    SmallFunction& operator=(SmallFunction&& other) noexcept {
        if (this != &other) {
            reset();
            take(other);
        }
        return *this;
    }
    SmallFunction(const SmallFunction&) = delete;
    SmallFunction& operator=(const SmallFunction&) = delete;
    ~SmallFunction() { reset(); }

    void reset() {
        if (ops_) ops_->manage(buffer_, nullptr);
        ops_ = nullptr;
    }
    explicit operator bool() const { return ops_ != nullptr; }
    R operator()(Args... args) { return ops_->invoke(buffer_, std::forward<Args>(args)...); }

private:
    template <class Fn>
    static constexpr bool fitsInline() {
        return sizeof(Fn) <= InlineBytes && alignof(Fn) <= alignof(std::max_align_t) &&
               std::is_nothrow_move_constructible_v<Fn>;
    }
    // How to call, move and destroy one type of callable; one table per type, shared by all holders.
    struct Ops {
        R (*invoke)(void*, Args...);
        void (*manage)(void* self, void* moveTo);  // moves into `moveTo` when given; destroys `self`
    };
    template <class Fn>
    struct OpsOf {
        static R invoke(void* self, Args... args) {
            if constexpr (fitsInline<Fn>())
                return (*static_cast<Fn*>(self))(std::forward<Args>(args)...);
            else
                return (**static_cast<Fn**>(self))(std::forward<Args>(args)...);
        }
        static void manage(void* self, void* moveTo) {
            if constexpr (fitsInline<Fn>()) {
                auto* fn = static_cast<Fn*>(self);
                if (moveTo) ::new (moveTo) Fn(std::move(*fn));
                fn->~Fn();
            } else {
                auto** fn = static_cast<Fn**>(self);
                if (moveTo)
                    *static_cast<Fn**>(moveTo) = *fn;
                else
                    delete *fn;
            }
        }
        static constexpr Ops ops{&OpsOf::invoke, &OpsOf::manage};
    };
    void take(SmallFunction& other) noexcept {
        if (!other.ops_) return;
        other.ops_->manage(other.buffer_, buffer_);
        ops_ = other.ops_;
        other.ops_ = nullptr;
    }

    alignas(std::max_align_t) unsigned char buffer_[InlineBytes < sizeof(void*) ? sizeof(void*) : InlineBytes];
    const Ops* ops_ = nullptr;
};

}  // namespace tw
