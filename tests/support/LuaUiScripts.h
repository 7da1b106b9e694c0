#pragma once
// A test fixture for host classes driven from real Lua scripts: a UI tree (UiFixture), a game whose
// entry script defines a few helpers, the script manager started on it, and the frame step with a
// fixed time step. Helpers in Lua: note(...) appends its arguments (objects by name, numbers with
// up to three decimals) to `log`; near(a, b) compares numbers within 1e-3.
#include <gtest/gtest.h>

#include <string>

#include "app/ExposedClasses.h"
#include "platform/engine/Log.h"
#include "script/CLuaManager.h"
#include "support/ScriptSandbox.h"
#include "support/TempDir.h"
#include "support/UiFixture.h"

namespace tw::test {

class LuaUiScripts : public ::testing::Test {
protected:
    void SetUp() override;

    void run(const std::string& code) { lua->doString(code, "=test"); }
    // The value of a Lua expression, as text.
    std::string eval(const std::string& expression);
    // The notes of `log` so far, joined by spaces; the log starts afresh.
    std::string takeLog();
    // The message of the error `code` raises, or "no error".
    std::string errorOf(const std::string& code);
    // `n` frames of `dt` seconds each.
    void frames(int n, double dt = 0.1) {
        for (int i = 0; i < n; ++i) ui.engine.step(dt);
    }

    TempDir dir;
    UiFixture ui;
    ScriptState* lua = nullptr;
};

}  // namespace tw::test
