// FrameTask coroutines: their waits, stopping, and dying with their component.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/engine/Engine.h"

namespace tw {
namespace {

// Steps an engine by hand and checks where in a frame coroutines resume and when they are
// destroyed. Host writes its own callbacks to the same log as the coroutine, so their order can be
// compared. Endless tasks hold a shared_ptr whose weak_ptr outside shows when the coroutine's
// locals are gone.
struct Host : SceneComponent {
    std::vector<std::string> log;
    void Update() override { log.push_back("update"); }
    void LateUpdate() override { log.push_back("late"); }
};

struct Flag {
    bool done = false;
    bool isDone() const { return done; }
};

// The coroutine keeps references, so the host and the flag must outlive it.
FrameTask waits(Host& h, Flag& flag) {
    h.log.push_back("begin");
    co_await NextFrame{};
    h.log.push_back("next frame");
    co_await EndOfFrame{};
    h.log.push_back("end of frame");
    co_await flag;
    h.log.push_back("operation done");
}

TEST(FrameTask, ResumesAtEachKindOfWait) {
    Engine engine;
    auto& host = engine.createObject("h").addComponent<Host>();
    Flag flag;
    engine.step(0.01);
    // Drops the entries of the component's first step, so the log starts with the task.
    host.log.clear();
    TaskId id = host.startTask(waits(host, flag));
    EXPECT_NE(id, 0u);
    EXPECT_EQ(host.log, (std::vector<std::string>{"begin"}));
    engine.step(0.01);
    engine.step(0.01);
    flag.done = true;
    engine.step(0.01);
    // The first step resumes after Update and again after LateUpdate. The second finds the flag
    // unset and logs only the callbacks; the third resumes after Update.
    EXPECT_EQ(host.log, (std::vector<std::string>{"begin", "update", "next frame", "late", "end of frame", "update",
                                                   "late", "update", "operation done", "late"}));
    EXPECT_FALSE(host.hasTasks());
}

struct Tracker {
    std::shared_ptr<int> alive = std::make_shared<int>(1);
};

FrameTask forever(std::weak_ptr<int>* observer, int* steps) {
    auto local = std::make_shared<int>(7);
    *observer = local;
    for (;;) {
        ++*steps;
        co_await NextFrame{};
    }
}

TEST(FrameTask, StopAndComponentDeathDestroyTheTask) {
    Engine engine;
    auto& object = engine.createObject("h");
    auto& host = object.addComponent<Host>();
    std::weak_ptr<int> first, second;
    int steps1 = 0, steps2 = 0;
    TaskId a = host.startTask(forever(&first, &steps1));
    host.startTask(forever(&second, &steps2));
    engine.step(0.01);
    // One pass ran inside startTask, up to the first wait, and one in the step.
    EXPECT_EQ(steps1, 2);
    host.stopTask(a);
    EXPECT_TRUE(first.expired());
    engine.step(0.01);
    EXPECT_EQ(steps1, 2);
    EXPECT_EQ(steps2, 3);
    engine.destroyImmediate(object);
    EXPECT_TRUE(second.expired());
}

TEST(FrameTask, DeactivationStopsTasksAndATaskThatThrowsIsLogged) {
    Engine engine;
    auto& object = engine.createObject("h");
    auto& host = object.addComponent<Host>();
    std::weak_ptr<int> observer;
    int steps = 0;
    host.startTask(forever(&observer, &steps));
    object.setActive(false);
    EXPECT_TRUE(observer.expired());

    object.setActive(true);
    std::vector<std::string> errors;
    LogCapture capture([&](LogLevel level, std::string_view text) {
        if (level == LogLevel::Error) errors.emplace_back(text);
    });
    auto failing = []() -> FrameTask {
        co_await NextFrame{};
        throw std::runtime_error("task broke");
    };
    host.startTask(failing());
    engine.step(0.01);
    // The throw comes after a wait, so it surfaces during the step, which logs it and drops the
    // task instead of passing it on.
    EXPECT_EQ(errors, std::vector<std::string>{"FrameTask failed: task broke"});
    EXPECT_FALSE(host.hasTasks());
}

}  // namespace
}  // namespace tw
