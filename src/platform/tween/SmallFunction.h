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
            invoke_ = [](void* self, Args... args) -> R { return (*static_cast<Fn*>(self))(std::forward<Args>(args)...); };
            manage_ = [](void* self, void* target) {
                auto* fn = static_cast<Fn*>(self);
                if (target) ::new (target) Fn(std::move(*fn));
                fn->~Fn();
            };
        } else {
            *reinterpret_cast<Fn**>(buffer_) = new Fn(std::forward<F>(f));
            invoke_ = [](void* self, Args... args) -> R { return (**static_cast<Fn**>(self))(std::forward<Args>(args)...); };
            manage_ = [](void* self, void* target) {
                auto** fn = static_cast<Fn**>(self);
                if (target) {
                    *static_cast<Fn**>(target) = *fn;
                } else {
                    delete *fn;
                }
            };
        }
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
        if (manage_) manage_(buffer_, nullptr);
        invoke_ = nullptr;
        manage_ = nullptr;
    }
    explicit operator bool() const { return invoke_ != nullptr; }
    R operator()(Args... args) { return invoke_(buffer_, std::forward<Args>(args)...); }

private:
    template <class Fn>
    static constexpr bool fitsInline() {
        return sizeof(Fn) <= InlineBytes && alignof(Fn) <= alignof(std::max_align_t) &&
               std::is_nothrow_move_constructible_v<Fn>;
    }
    void take(SmallFunction& other) noexcept {
        if (!other.manage_) return;
        other.manage_(other.buffer_, buffer_);
        invoke_ = other.invoke_;
        manage_ = other.manage_;
        other.invoke_ = nullptr;
        other.manage_ = nullptr;
    }

    alignas(std::max_align_t) unsigned char buffer_[InlineBytes < sizeof(void*) ? sizeof(void*) : InlineBytes];
    R (*invoke_)(void*, Args...) = nullptr;
    void (*manage_)(void*, void*) = nullptr;
};

}  // namespace tw
