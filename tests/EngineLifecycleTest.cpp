// Lifecycle order of components: which hooks run, and when, as objects are created, activated,
// deactivated, destroyed and carried across scene loads.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/engine/Engine.h"
#include "platform/engine/ObjectTemplate.h"

namespace tw {
namespace {

// Runs short scripts of creating, activating, destroying and loading against a fresh engine and
// compares the hooks that ran with an expected sequence. Recorder components append their tag and
// hook name to this journal, which the tests share, so each test that reads it clears it first.
// Scripts push "--" into the same journal to split what a call did at once from what a later step
// did. The remaining tests cover references to destroyed objects, exceptions thrown from hooks,
// and positions along a parent chain.
std::vector<std::string> journal;

// Each override only appends one line, so the journal gives the order of calls across components
// as well as within one. Cases with several recorders pass different tags to tell them apart.
struct Recorder : SceneComponent {
    explicit Recorder(std::string t = "r") : tag(std::move(t)) {}
    std::string tag;
    void Awake() override { journal.push_back(tag + ".Awake"); }
    void OnEnable() override { journal.push_back(tag + ".OnEnable"); }
    void Start() override { journal.push_back(tag + ".Start"); }
    void Update() override { journal.push_back(tag + ".Update"); }
    void LateUpdate() override { journal.push_back(tag + ".LateUpdate"); }
    void FixedUpdate() override { journal.push_back(tag + ".FixedUpdate"); }
    void OnDisable() override { journal.push_back(tag + ".OnDisable"); }
    void OnDestroy() override { journal.push_back(tag + ".OnDestroy"); }
    void OnApplicationQuit() override { journal.push_back(tag + ".OnApplicationQuit"); }
};

using Script = std::function<void(Engine&)>;

TEST(EngineLifecycle, HooksRunInEngineOrder) {
    struct Case {
        const char* name;
        Script script;
        // The whole journal is compared, so an unexpected extra hook fails a case just as a
        // missing one does.
        std::vector<std::string> expected;
    };
    // Frames of 0.01 s: below the fixed step of 0.02 s, so FixedUpdate runs every other frame.
    const Case cases[] = {
        {"created active: awake and enable at once, start before the first update",
         [](Engine& e) {
             e.createObject("a").addComponent<Recorder>();
             // What stands before the mark was run by addComponent itself, without any frame.
             journal.push_back("--");
             e.step(0.01);
         },
         {"r.Awake", "r.OnEnable", "--", "r.Start", "r.Update", "r.LateUpdate"}},
        {"created inactive: nothing until activated",
         [](Engine& e) {
             auto& o = e.createObject("a");
             // This has to come before addComponent: on an active object, Awake and OnEnable would
             // already run inside that call.
             o.setActive(false);
             o.addComponent<Recorder>();
             // The frame passes without hooks but its time still counts. The next step reaches
             // 0.02 s, which is why FixedUpdate appears there, after Start.
             e.step(0.01);
             journal.push_back("--");
             o.setActive(true);
             journal.push_back("--");
             e.step(0.01);
         },
         {"--", "r.Awake", "r.OnEnable", "--", "r.Start", "r.FixedUpdate", "r.Update", "r.LateUpdate"}},
        {"child of an inactive parent wakes with the parent",
         [](Engine& e) {
             auto& parent = e.createObject("p");
             parent.setActive(false);
             // The child is never deactivated itself. It is inactive only through its parent, so
             // activating the parent is enough to wake it.
             e.createObject("c", &parent).addComponent<Recorder>();
             journal.push_back("--");
             parent.setActive(true);
         },
         {"--", "r.Awake", "r.OnEnable"}},
        {"deactivate disables; reactivate enables without a second awake or start",
         [](Engine& e) {
             auto& o = e.createObject("a");
             o.addComponent<Recorder>();
             e.step(0.01);
             o.setActive(false);
             // Game time reaches 0.02 s in this frame, while the object is inactive, so the
             // expected list holds no FixedUpdate at all. The third frame ends at 0.03 s, short of
             // the next fixed step.
             e.step(0.01);
             o.setActive(true);
             e.step(0.01);
         },
         {"r.Awake", "r.OnEnable", "r.Start", "r.Update", "r.LateUpdate", "r.OnDisable", "r.OnEnable", "r.Update",
          "r.LateUpdate"}},
        {"immediate destroy disables then destroys",
         [](Engine& e) {
             auto& o = e.createObject("a");
             o.addComponent<Recorder>();
             e.destroyImmediate(o);
             // The step shows that a destroyed object gets no frame hooks. Start never ran, yet
             // OnDisable and OnDestroy did, because the component had been awake and enabled.
             e.step(0.01);
         },
         {"r.Awake", "r.OnEnable", "r.OnDisable", "r.OnDestroy"}},
        {"destroying a never-active object calls no hooks",
         [](Engine& e) {
             auto& o = e.createObject("a");
             o.setActive(false);
             o.addComponent<Recorder>();
             e.destroyImmediate(o);
         },
         {}},
        {"deferred destroy waits for the end of the frame, after late update",
         [](Engine& e) {
             auto& o = e.createObject("a");
             o.addComponent<Recorder>();
             e.destroy(o);
             journal.push_back("--");
             e.step(0.01);
             // The second step must add nothing: the object went at the end of the first one.
             e.step(0.01);
         },
         {"r.Awake", "r.OnEnable", "--", "r.Start", "r.Update", "r.LateUpdate", "r.OnDisable", "r.OnDestroy"}},
        {"destroy with a delay counts game time",
         [](Engine& e) {
             auto& o = e.createObject("a");
             o.addComponent<Recorder>("d");
             // The frames end at 0.01, 0.02 and 0.03 s. The third is the first to pass 0.025 s, so
             // the object still gets that frame's Update and LateUpdate before it is disabled and
             // destroyed.
             e.destroy(o, 0.025);
             e.step(0.01);
             journal.push_back("--");
             e.step(0.01);
             journal.push_back("--");
             e.step(0.01);
         },
         {"d.Awake", "d.OnEnable", "d.Start", "d.Update", "d.LateUpdate", "--", "d.FixedUpdate", "d.Update", "d.LateUpdate",
          "--", "d.Update", "d.LateUpdate", "d.OnDisable", "d.OnDestroy"}},
        {"a disabled component gets no frame hooks",
         [](Engine& e) {
             auto& r = e.createObject("a").addComponent<Recorder>();
             // Disabling runs OnDisable at once but does not use up Start. Start waits for the
             // first frame in which the component is enabled, here the second.
             r.setEnabled(false);
             e.step(0.01);
             r.setEnabled(true);
             e.step(0.01);
         },
         {"r.Awake", "r.OnEnable", "r.OnDisable", "r.OnEnable", "r.Start", "r.FixedUpdate", "r.Update", "r.LateUpdate"}},
        {"scene load destroys all but kept objects",
         [](Engine& e) {
             e.createObject("gone").addComponent<Recorder>("gone");
             auto& kept = e.createObject("kept");
             kept.addComponent<Recorder>("kept");
             e.keepAcrossSceneLoads(kept);
             // The loaded object has no components, so it adds no journal lines. No step follows,
             // so the old objects must be destroyed within loadScene itself, before the find calls
             // below.
             e.loadScene(ObjectTemplate::fromJson(R"({"objects": [{"name": "fresh"}]})", "scene"));
             journal.push_back(e.find("gone") ? "gone found" : "gone missing");
             journal.push_back(e.find("kept") ? "kept found" : "kept missing");
             journal.push_back(e.find("fresh") ? "fresh found" : "fresh missing");
         },
         {"gone.Awake", "gone.OnEnable", "kept.Awake", "kept.OnEnable", "gone.OnDisable", "gone.OnDestroy", "gone missing",
          "kept found", "fresh found"}},
        {"made during a frame: started before the frame ends, first updated in the next",
         [](Engine& e) {
             struct Maker : Recorder {
                 Maker() : Recorder("maker") {}
                 void Update() override {
                     Recorder::Update();
                     // The frame check keeps Maker from creating another object on every update.
                     // The new component wakes inside addComponent, so its Awake and OnEnable fall
                     // between maker.Update and maker.LateUpdate, while its Start comes after
                     // maker.LateUpdate.
                     if (engine().time.frameCount == 1) engine().createObject("made").addComponent<Recorder>("made");
                 }
             };
             e.createObject("a").addComponent<Maker>();
             e.step(0.01);
             journal.push_back("--");
             e.step(0.01);
         },
         {"maker.Awake", "maker.OnEnable", "maker.Start", "maker.Update", "made.Awake", "made.OnEnable", "maker.LateUpdate",
          "made.Start", "--", "maker.FixedUpdate", "made.FixedUpdate", "maker.Update", "made.Update", "maker.LateUpdate",
          "made.LateUpdate"}},
        {"application quit reaches running components only",
         [](Engine& e) {
             e.createObject("a").addComponent<Recorder>("on");
             auto& off = e.createObject("b");
             off.setActive(false);
             // This component never woke, so it gets neither the quit hook nor any other.
             off.addComponent<Recorder>("off");
             e.deliverApplicationQuit();
         },
         {"on.Awake", "on.OnEnable", "on.OnApplicationQuit"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        journal.clear();
        Engine engine;
        c.script(engine);
        // The comparison is made while the engine is alive. Anything its destruction might add to
        // the journal is cleared before the next case.
        EXPECT_EQ(journal, c.expected);
    }
}

struct SelfDestroyer : SceneComponent {
    int updates = 0;
    void Update() override {
        // The object asks for its own destruction from inside a hook. Because destroy is deferred
        // to the end of the frame, Update can still return into a living component.
        if (++updates == 1) engine().destroy(sceneObject());
    }
};

TEST(EngineLifecycle, ReferencesSeeDestroyedObjects) {
    Engine engine;
    auto& object = engine.createObject("a");
    auto& component = object.addComponent<SelfDestroyer>();
    // The Refs are taken before the step. Afterwards only they may be asked about the object, not
    // the plain references above.
    Ref<SceneObject> objectRef(&object);
    Ref<SceneComponent> componentRef(&component);
    engine.step(0.01);
    EXPECT_FALSE(objectRef);
    EXPECT_TRUE(objectRef.destroyed());
    EXPECT_FALSE(componentRef);
    EXPECT_EQ(engine.find("a"), nullptr);
}

TEST(EngineLifecycle, HooksThatThrowAreLoggedAndTheFrameGoesOn) {
    struct Thrower : SceneComponent {
        void Update() override { throw std::runtime_error("boom"); }
    };
    std::vector<std::string> errors;
    // Only Error lines are kept, so other log output cannot upset the exact comparison below. The
    // list is declared before the capture and so outlives the callback that writes to it.
    LogCapture capture([&](LogLevel level, std::string_view text) {
        if (level == LogLevel::Error) errors.emplace_back(text);
    });
    journal.clear();
    Engine engine;
    engine.createObject("t").addComponent<Thrower>();
    engine.createObject("r").addComponent<Recorder>();
    engine.step(0.01);
    EXPECT_EQ(errors, std::vector<std::string>{"Update: boom"});
    // The recorder's LateUpdate comes after the failed Update in the same frame, so finding it
    // shows that the exception did not end the frame.
    EXPECT_NE(std::find(journal.begin(), journal.end(), "r.LateUpdate"), journal.end());
}

TEST(EngineLifecycle, AHookErrorObserverSeesTheHookAndComponentAndMayReportItItself) {
    struct Thrower : SceneComponent {
        void Start() override { throw std::runtime_error("no start"); }
        void Update() override { throw std::runtime_error("boom"); }
    };
    std::vector<std::string> errors;
    LogCapture capture([&](LogLevel level, std::string_view text) {
        if (level == LogLevel::Error) errors.emplace_back(text);
    });
    journal.clear();
    Engine engine;
    auto& thrower = engine.createObject("t").addComponent<Thrower>();
    engine.createObject("r").addComponent<Recorder>();
    std::vector<std::string> seen;
    // The return value decides about the log: true means the observer has dealt with the error,
    // false leaves it to be logged. So both errors reach seen, but only the Update one reaches
    // errors. A failed Start does not keep Update from running.
    engine.observeHookErrors([&](const char* hook, SceneComponent* component, const std::exception& e) {
        seen.push_back(std::string(hook) + ":" + e.what() + (component == &thrower ? ":thrower" : ":other"));
        return std::string_view(hook) == "Start";  // Start errors are reported by the observer
    });
    engine.step(0.01);
    EXPECT_EQ(seen, (std::vector<std::string>{"Start:no start:thrower", "Update:boom:thrower"}));
    EXPECT_EQ(errors, std::vector<std::string>{"Update: boom"});
    EXPECT_NE(std::find(journal.begin(), journal.end(), "r.LateUpdate"), journal.end());
}

TEST(EngineTransform, WorldPositionFollowsParentChain) {
    Engine engine;
    auto& parent = engine.createObject("p");
    parent.localPosition = {10, 0, 0};
    parent.localScale = {2, 2, 2};
    parent.localRotation = Quat::fromEuler({0, 0, 90});
    auto& child = engine.createObject("c", &parent);
    child.localPosition = {1, 0, 0};
    // Scale is applied first, then rotation, then the parent's position: (1, 0, 0) becomes (2, 0,
    // 0), turned 90 degrees about z it is (0, 2, 0), and moved by the parent it is (10, 2, 0).
    Vec3 p = child.position();
    EXPECT_NEAR(p.x, 10, 1e-4);
    EXPECT_NEAR(p.y, 2, 1e-4);
    // setPosition takes a world position and must undo the parent's transform. The world origin
    // corresponds to the local position (0, 5, 0).
    child.setPosition({0, 0, 0});
    EXPECT_NEAR(child.position().x, 0, 1e-4);
    EXPECT_NEAR(child.position().y, 0, 1e-4);
    EXPECT_EQ(parent.findChild("c"), &child);
    // The child already hangs below the parent, so this would close a loop in the hierarchy.
    EXPECT_THROW(parent.setParent(&child), std::invalid_argument);
}

}  // namespace
}  // namespace tw
