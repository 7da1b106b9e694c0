#pragma once
// FrameTask: a C++20 coroutine that a SceneComponent runs on the main thread, stepped by the engine
// once per frame. Inside a task:
//   co_await NextFrame{};   resumes after the next frame's updates
//   co_await EndOfFrame{};  resumes at the end of the current frame
//   co_await operation;     resumes in the first frame where operation.isDone() holds
// The FrameTask object owns the coroutine frame: destroying it (stopping the task, or destroying the
// component that runs it) destroys the frame and everything the task holds; a WebRequest the task
// was waiting on is cancelled with it.
#include <coroutine>
#include <exception>
#include <functional>
#include <string>
#include <utility>

namespace tw {

struct NextFrame {};
struct EndOfFrame {};

template <class T>
concept PollableOperation = requires(const T& op) {
    { op.isDone() } -> std::convertible_to<bool>;
};

class FrameTask {
public:
    enum class Wait { None, NextFrame, EndOfFrame, Poll };

    struct promise_type {
        Wait wait = Wait::None;
        std::function<bool()> ready;
        std::exception_ptr error;

        FrameTask get_return_object() { return FrameTask(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { error = std::current_exception(); }

        std::suspend_always await_transform(NextFrame) {
            wait = Wait::NextFrame;
            return {};
        }
        std::suspend_always await_transform(EndOfFrame) {
            wait = Wait::EndOfFrame;
            return {};
        }
        template <PollableOperation Op>
        auto await_transform(Op& op) {
            struct Awaiter {
                promise_type& promise;
                Op& op;
                bool await_ready() const { return op.isDone(); }
                void await_suspend(std::coroutine_handle<>) {
                    promise.wait = Wait::Poll;
                    promise.ready = [o = &op] { return o->isDone(); };
                }
                void await_resume() { promise.ready = nullptr; }
            };
            return Awaiter{*this, op};
        }
        // Nested tasks are not awaited; anything else is not awaitable.
        template <class T>
        void await_transform(T&&) = delete;
    };

    FrameTask() = default;
    FrameTask(FrameTask&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    FrameTask& operator=(FrameTask&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    ~FrameTask() { reset(); }

    bool valid() const { return static_cast<bool>(handle_); }
    bool done() const { return !handle_ || handle_.done(); }
    Wait waitingFor() const { return handle_ ? handle_.promise().wait : Wait::None; }
    // True when the task waits for `moment` and may resume now.
    bool readyAt(Wait moment) const;
    // Runs the task to its next suspension. Rethrows an exception that escaped the task's body.
    void resume();

private:
    explicit FrameTask(std::coroutine_handle<promise_type> h) : handle_(h) {}
    void reset() {
        if (handle_) std::exchange(handle_, {}).destroy();
    }
    std::coroutine_handle<promise_type> handle_;
};

}  // namespace tw
