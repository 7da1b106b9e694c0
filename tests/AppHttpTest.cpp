// CApp's two POST tasks against a real HTTP server on 127.0.0.1, and the main loop's start guard.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "app/CApp.h"
#include "platform/engine/Engine.h"
#include "script/CLuaManager.h"
#include "support/HttpTestServer.h"
#include "support/ScriptSandbox.h"
#include "support/TempDir.h"

namespace tw {
namespace {

// Starts the app with a small Lua script and lets its POST tasks talk to a local HTTP server. The
// script's `record` function is the callback: it appends each text to the global table `answers`,
// which the fixture reads back through the Lua stack. Tests first set the server's replies, then
// start tasks, then step frames with answersAfter(). The app must have started before the Lua
// state is fetched, an order SetUp keeps; the last test does without the fixture and looks at the
// app before that start.
class AppHttp : public ::testing::Test {
protected:
    void SetUp() override {
        engine.application.persistentDataPath = dir.str();
        test::installGame(dir, R"(
luaMain = { updates = 0 }
answers = {}
function luaMain:update() self.updates = self.updates + 1 end
function record(text) table.insert(answers, text) end
)");
        auto& object = engine.createObject("AppObject");
        // Adding the component to an inactive object holds back its start until setActive(true).
        object.setActive(false);
        app = &object.addComponent<CApp>();
        object.setActive(true);
        // One frame completes the framework's start. The Lua state is fetched after it, since the
        // pointer is null before.
        engine.step(0.01);
        ASSERT_TRUE(app->isInitFramework);
        state = CLuaManager::Inst().GetLuaState();
    }

    // Runs frames until `calls` answers arrived or the time runs out; then a few more frames.
    std::vector<std::string> answersAfter(std::size_t calls) {
        // At most 400 rounds of 5 ms, so about two seconds of waiting or somewhat more. The sleep
        // gives the server real time; step() only advances the engine's own clock.
        for (int i = 0; i < 400 && answers().size() < calls; ++i) {
            engine.step(0.01);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Extra frames, so that a callback fired twice would show up as a surplus answer.
        for (int i = 0; i < 10; ++i) engine.step(0.01);
        return answers();
    }
    std::vector<std::string> answers() {
        std::vector<std::string> out;
        state->pushGlobal("answers");
        lua_State* L = state->L();
        for (int i = 1; i <= static_cast<int>(lua_objlen(L, -1)); ++i) {
            lua_rawgeti(L, -1, i);
            // The text is copied before the pop, because the characters belong to Lua.
            out.emplace_back(lua_tostring(L, -1));
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        return out;
    }

    // Members are destroyed in reverse order, so the engine goes before the server and the folder
    // it uses.
    test::TempDir dir;
    test::HttpTestServer server;
    Engine engine;
    CApp* app = nullptr;
    ScriptState* state = nullptr;
};

TEST_F(AppHttp, PostsTheJsonAndHandsBackTheText) {
    server.set("/time", {200, "{\"now\":17}"});
    server.set("/empty", {200, ""});
    ScriptFunction record = state->function("record");
    app->startTask(app->GetServerTime(server.url("/time"), "{\"q\":\"é\"}", {{"X-Token", "t1"}}, record));
    app->startTask(app->DownloadGlobalCfg(server.url("/empty"), "{}", {}, record));
    auto got = answersAfter(2);
    // The two requests may finish in either order; sorted, the empty answer comes first.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"", "{\"now\":17}"}));
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // Requests are picked by path for the same reason.
    const auto& time = requests[0].path == "/time" ? requests[0] : requests[1];
    EXPECT_EQ(time.method, "POST");
    EXPECT_EQ(time.body, "{\"q\":\"é\"}");
    EXPECT_EQ(time.headers.at("x-token"), "t1");
    const auto& empty = requests[0].path == "/empty" ? requests[0] : requests[1];
    EXPECT_EQ(empty.method, "POST");
    // With no headers passed in, none is added for the content type.
    EXPECT_EQ(empty.headers.count("content-type"), 0u);
}

TEST_F(AppHttp, FailuresCallBackOnceWithEmptyTextOrNotAtAll) {
    server.set("/broken", {500, "oops"});
    ScriptFunction record = state->function("record");
    // Port 1 on loopback: nothing listens there.
    app->startTask(app->GetServerTime("http://127.0.0.1:1/x", "{}", {}, record));
    app->startTask(app->DownloadGlobalCfg("http://127.0.0.1:1/x", "{}", {}, record));
    app->startTask(app->DownloadGlobalCfg(server.url("/broken"), "{}", {}, record));
    auto got = answersAfter(1);
    // Three tasks failed but one answer is expected: GetServerTime reports a failed connection as
    // empty text, while DownloadGlobalCfg stays silent for both a failed connection and status
    // 500. These rounds leave time for a late callback to appear.
    for (int i = 0; i < 50; ++i) {
        engine.step(0.01);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(answers(), std::vector<std::string>{""});
    EXPECT_EQ(engine.web().active(), 0u);
}

TEST_F(AppHttp, ScriptsStartTheTasksThemselves) {
    server.set("/cfg", {200, "cfg-text"});
    // Scripts know this method as `DowloadGlobalCfg`, spelled differently from the C++ name.
    state->doString("CApp.Inst:StartTask(CApp.Inst:DowloadGlobalCfg('" + server.url("/cfg") +
                    "', '{}', StringDictionary.New(), record))");
    EXPECT_EQ(answersAfter(1), std::vector<std::string>{"cfg-text"});
}

TEST(AppLoop, DoesNothingBeforeTheFrameworkStarted) {
    Engine engine;
    auto& object = engine.createObject("AppObject");
    object.setActive(false);
    auto& app = object.addComponent<CApp>();
    // Called directly, since an inactive object has not started its component.
    app.Update();
    EXPECT_EQ(CApp::Inst(), nullptr);
    EXPECT_EQ(CLuaManager::Inst().GetLuaState(), nullptr);
}

}  // namespace
}  // namespace tw
