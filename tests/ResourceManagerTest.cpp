// The resource manager: bundle and image loads from the scripts, made with `tidewell bundle` or by
// hand, against real files; the start-up order; bad bundles completing without a bundle.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/CApp.h"
#include "platform/engine/Engine.h"
#include "platform/engine/ResourceBundle.h"
#include "resources/CResourceManager.h"
#include "script/CLuaManager.h"
#include "support/HostBinary.h"
#include "support/ScriptSandbox.h"
#include "support/TempDir.h"
#include "support/ZipWriter.h"

namespace tw {
namespace {

// A PNG header of a 3 x 2 image (the pixels are never decoded here).
std::string pngHeader() {
    // The length is given because the header holds zero bytes, at the first of which a plain C
    // string would end. It adds up as 8 bytes of signature, 4 of length, 4 of type, 13 of data and
    // 4 of checksum; the checksum is left zero because only the size is read.
    std::string b("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x03\0\0\0\x02\x08\x06\0\0\0\0\0\0\0", 33);
    return b;
}

// The field refers to the id of a child that appears later in the text, so it can be resolved only
// once the whole tree is built.
const char* Template = R"({"objects": [{"name": "Hero", "components": [{"type": "ScrollRect",
    "fields": {"content": {"ref": "inner"}, "vertical": false}}],
    "children": [{"name": "Inner", "id": "inner", "components": [{"type": "UiRect"}]}]}]})";

// Runs the real application over a temporary folder and drives it through Lua. A test calls start
// with its entry script, issues loads with run, lets runUntil step frames until the callbacks have
// raised the global `done`, and then reads the outcome through number and text. Those helpers use
// the script state, so start must come first.
class ResourceManager : public ::testing::Test {
protected:
    // The data path and the game files must be in place before the application starts up. The
    // object is inactive while the component is added and is then switched on, and one frame is
    // stepped; only after the framework reports itself initialised is the script state fetched.
    void start(const std::string& entry) {
        engine.application.persistentDataPath = dir.str();
        test::installGame(dir, entry);
        auto& object = engine.createObject("AppObject");
        object.setActive(false);
        app = &object.addComponent<CApp>();
        object.setActive(true);
        engine.step(0.01);
        ASSERT_TRUE(app->isInitFramework);
        state = CLuaManager::Inst().GetLuaState();
    }
    // Steps frames until `count` loads are done, for at most 30 s (a slow machine or an emulator
    // takes many frames over a large bundle).
    void runUntil(int count) {
        // Running out of time is not reported here; the loop just ends and the caller's next
        // expectations fail. The steady clock keeps the limit unaffected by changes to the system
        // time.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (number("done") < count && std::chrono::steady_clock::now() < deadline) {
            engine.step(0.01);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // One frame more than needed, so that work left over from the last load also gets its turn
        // before the checks.
        engine.step(0.01);
    }
    // Takes a Lua expression, not a statement, because it is pasted behind an assignment to a
    // scratch global. A value that is no number reads as 0, so a misspelt name looks like zero.
    // The pop leaves the Lua stack as it was found.
    double number(const std::string& expr) {
        state->doString("__r = " + expr, "=eval");
        state->pushGlobal("__r");
        double v = lua_tonumber(state->L(), -1);
        lua_pop(state->L(), 1);
        return v;
    }
    // Going through tostring makes nil and booleans comparable as "nil", "true" and "false". The
    // text is copied into a std::string before the pop, because Lua may free the string once it is
    // off the stack. Of several values only the first counts.
    std::string text(const std::string& expr) {
        state->doString("__r = tostring(" + expr + ")", "=eval");
        state->pushGlobal("__r");
        std::string v = lua_tostring(state->L(), -1);
        lua_pop(state->L(), 1);
        return v;
    }
    void run(const std::string& code) { state->doString(code, "=test"); }
    // Writes one asset of each type: template, image, text and binary. The type follows from the
    // file, and the asset name is the path below `src` without its extension, such as ui/hero.
    std::string bundleSource() {
        dir.write("src/ui/hero.json", Template);
        dir.write("src/ui/icon.png", pngHeader());
        dir.write("src/notes/readme.txt", "hello bundle");
        // The explicit length keeps the zero byte in the middle, which would otherwise end the
        // string after one byte.
        dir.write("src/data/table.bin", std::string("\x01\x00\x02", 3));
        return (dir.path() / "src").string();
    }
    // Packs by running the built program through the shell, so the tests that use it cover the
    // command and the loader together. A failing command is recorded, but the path is returned all
    // the same and the load then fails too.
    std::string packWithCommand() {
        std::string out = (dir.path() / "game.bundle").string();
        std::string cmd = tw::test::hostCommand() + " bundle " + bundleSource() + " -o " + out + " 2>/dev/null";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        return out;
    }

    // Members are destroyed in reverse order, so the folder declared first outlives the engine
    // that works on its files.
    test::TempDir dir;
    Engine engine;
    // Both pointers are borrowed and null until start has run; the fixture does not delete them.
    CApp* app = nullptr;
    ScriptState* state = nullptr;
};

// The smallest entry script: luaMain has no start function, and `done` begins at 0 so that
// callbacks can add to it.
constexpr const char* Counting = "luaMain = {} done = 0 results = {}\n";

TEST_F(ResourceManager, StartsAfterTheScriptsStartFunctionWhichCannotLoadYet) {
    // The script records what it sees in globals, because its start function runs inside the
    // fixture's start, before the test can look. The pcall turns the raised error into a value and
    // lets start-up carry on.
    start(R"(
luaMain = {}
function luaMain.start()
  instAtStart = CResourceManager.inst
  okAtStart, errAtStart = pcall(CResourceManager.LoadResByAsync, "x.bundle", function() end)
end)");
    EXPECT_EQ(text("instAtStart"), "nil");
    // A global that was never set would read "nil", so "false" also proves that luaMain.start ran
    // and the call raised.
    EXPECT_EQ(text("okAtStart"), "false");
    EXPECT_NE(text("errAtStart").find("the resource manager does not exist yet"), std::string::npos) << text("errAtStart");
    EXPECT_EQ(text("CResourceManager.inst.sceneObject.name"), "CResourceManager");
    ASSERT_NE(engine.find("CResourceManager"), nullptr);
    // The static handle and the component on the scene object must be one and the same, or scripts
    // and C++ would talk to different managers.
    EXPECT_EQ(CResourceManager::inst.get(), engine.find("CResourceManager")->getComponent<CResourceManager>());
}

TEST_F(ResourceManager, BundleMadeByTheCommandRoundTrips) {
    start(Counting);
    std::string path = packWithCommand();
    run("CResourceManager.LoadResByAsync('" + path + "', function(op) result = op; done = done + 1 end)");
    runUntil(1);
    // Everything below needs the bundle, so the test stops here if there is none and prints the
    // load's error.
    ASSERT_EQ(text("result.bundle ~= nil"), "true") << text("result.error");
    EXPECT_EQ(text("result.isDone"), "true");
    run("b = result.bundle");
    EXPECT_EQ(text("b:LoadText('notes/readme')"), "hello bundle");
    EXPECT_EQ(text("b:LoadAsset('notes/readme', 'text').type"), "text");
    // A length of 3 shows that the zero byte inside the file did not cut the data short.
    EXPECT_EQ(number("#b:LoadBytes('data/table')"), 3);
    EXPECT_EQ(text("b:LoadAsset('ui/icon', 'image').format"), "png");
    // Packs both sizes into one number: width 3 and height 2 give 3 * 10 + 2 = 32, and swapped
    // sizes would give 23.
    EXPECT_EQ(number("b:LoadAsset('ui/icon').width * 10 + b:LoadAsset('ui/icon').height"), 32);
    // The asset hands out the file's encoded bytes, as many as pngHeader wrote, not decoded
    // pixels.
    EXPECT_EQ(number("#b:LoadAsset('ui/icon').bytes"), 33);
    EXPECT_EQ(number("#b:LoadAllAssets()"), 4);
    // A template instantiates as a clone with its references resolved inside the copy.
    run("hero = b:Instantiate('ui/hero')");
    EXPECT_EQ(text("hero.name"), "Hero(Clone)");
    EXPECT_EQ(text("hero:GetComponent('ScrollRect').content.sceneObject == hero:FindChild('Inner')"), "true");
    EXPECT_EQ(text("hero:GetComponent('ScrollRect').vertical"), "false");
    EXPECT_EQ(text("b:LoadAsset('ui/hero', 'template').template:Instantiate().name"), "Hero(Clone)");
    // Asking for the wrong type, or a missing name, is a clear error; so is any use after Unload.
    EXPECT_EQ(text("select(2, pcall(b.LoadAsset, b, 'ui/icon', 'template'))"),
              "ResourceBundle " + path + ": asset ui/icon is a image, not a template");
    EXPECT_NE(text("select(2, pcall(b.LoadText, b, 'ui/hero'))").find("is a template, not a text"), std::string::npos);
    EXPECT_NE(text("select(2, pcall(b.LoadAsset, b, 'nothing'))").find("has no asset nothing"), std::string::npos);
    EXPECT_NE(text("select(2, pcall(b.LoadAsset, b, 'ui/icon', 'sound'))").find("unknown asset type"), std::string::npos);
    run("b:Unload()");
    // Clones do not depend on the bundle: hero still answers after Unload, while the bundle itself
    // refuses further loads.
    EXPECT_EQ(text("hero.name"), "Hero(Clone)");
    EXPECT_NE(text("select(2, pcall(b.LoadText, b, 'notes/readme'))").find("is unloaded"), std::string::npos);
}

TEST_F(ResourceManager, ContextTableComesFirstAndOnlyWhenGiven) {
    start(Counting);
    std::string path = packWithCommand();
    // select('#', ...) counts arguments even when they are nil. A count of 1 without a context
    // therefore shows that the context slot is left out and not filled with nil.
    run("ctx = {tag = 'ctx'}\n"
        "CResourceManager.LoadResByAsync('" + path + "', function(...) withCtx = {n = select('#', ...), ...}; done = done + 1 end, ctx)\n"
        "CResourceManager.LoadResByAsync('" + path + "', function(...) without = {n = select('#', ...), ...}; done = done + 1 end)\n");
    runUntil(2);
    EXPECT_EQ(number("withCtx.n"), 2);
    EXPECT_EQ(text("withCtx[1] == ctx"), "true");
    EXPECT_EQ(text("withCtx[2].bundle ~= nil"), "true");
    EXPECT_EQ(number("without.n"), 1);
    EXPECT_EQ(text("without[1].bundle ~= nil"), "true");
}

TEST_F(ResourceManager, TwoLoadsInOneFrameEachGetTheirOwnResult) {
    start(Counting);
    std::string good = packWithCommand();
    std::string bad = dir.write("bad.bundle", "not a zip");
    // Both requests are made in one script chunk, so no frame passes between them. The good load
    // carries a context table and the bad one does not, so a mix-up of callbacks or arguments
    // would show.
    run("order = {}\n"
        "CResourceManager.LoadResByAsync('" + good + "', function(t, op) t.op = op; table.insert(order, 'good'); done = done + 1 end, {})\n"
        "CResourceManager.LoadResByAsync('" + bad + "', function(op) badOp = op; table.insert(order, 'bad'); done = done + 1 end)\n"
        "goodT = nil\n");
    runUntil(2);
    // Only the number of callbacks is checked, since the order in which the two loads finish is
    // left open.
    EXPECT_EQ(number("#order"), 2);
    EXPECT_EQ(text("badOp.bundle"), "nil");
    // The path on the result ties the failure to the file that caused it.
    EXPECT_EQ(text("badOp.path"), bad);
}

TEST_F(ResourceManager, LocalImageLoadsReportFailureThenSuccessOnTheSameRecord) {
    start(Counting);
    std::string image = dir.write("pic.png", pngHeader());
    std::string missing = (dir.path() / "none.png").string();
    std::vector<std::string> errors;
    // Collects error lines for as long as the capture lives. The vector is declared before it and
    // so outlives the callback that refers to it.
    LogCapture capture([&](LogLevel level, std::string_view t) {
        if (level == LogLevel::Error) errors.emplace_back(t);
    });
    // `bytes` gets a value beforehand so that the test can tell a failed load that leaves the
    // record's data alone from one that clears it. `calls` counts the runs of this first callback.
    run("info = CLoadInfo.New()\n"
        "info.bytes = 'old'\n"
        "info.filePath = 'file://" + missing + "'\n"
        "CResourceManager.LoadLocalImage(info, function(rec) got = rec; calls = (calls or 0) + 1; done = done + 1 end)\n");
    runUntil(1);
    EXPECT_EQ(text("got == info"), "true");
    EXPECT_EQ(text("info.isError"), "true");
    EXPECT_EQ(text("info.bytes"), "old");
    ASSERT_GE(errors.size(), 2u);
    EXPECT_EQ(errors[0], "Pellum file://" + missing);
    // rfind with position 0 tests for a prefix. The reason behind it is not spelled out here; the
    // next check only asks that there is one.
    EXPECT_EQ(errors[1].rfind("Pellum Load local image error : ", 0), 0u) << errors[1];
    EXPECT_GT(errors[1].size(), std::string("Pellum Load local image error : ").size());

    // The record is used again with a valid file, so success has to reset isError and replace the
    // old bytes. With a context table given, the callback receives the context first and the
    // record second.
    run("info.filePath = 'file://" + image + "'\n"
        "CResourceManager.LoadLocalImage(info, function(ctx, rec) got2 = rec; ctx2 = ctx; done = done + 1 end, {k = 1})\n");
    // `done` was not reset, so the second load brings it from 1 to 2.
    runUntil(2);
    EXPECT_EQ(text("got2 == info"), "true");
    EXPECT_EQ(number("ctx2.k"), 1);
    EXPECT_EQ(text("info.isError"), "false");
    EXPECT_EQ(number("#info.bytes"), 33);
    // The first callback belongs to the first load only; starting another load with the same
    // record must not run it again.
    EXPECT_EQ(number("calls"), 1);
}

TEST_F(ResourceManager, BadCallsRaiseAtOnceAndAFolderIsAFailedLoad) {
    start(Counting);
    std::string path = packWithCommand();
    std::vector<std::string> errors;
    LogCapture capture([&](LogLevel level, std::string_view t) {
        if (level == LogLevel::Error) errors.emplace_back(t);
    });
    struct Case {
        const char* call;
        const char* outcome;  // "ok", or a part of the error raised
    };
    // A nil record is refused in the call itself, whereas leaving out the callback is allowed,
    // both for the direct call and for a task that is made and started by hand.
    const Case cases[] = {
        {"CResourceManager.LoadLocalImage(nil, function() done = done + 1 end)", "CResourceManager.LoadLocalImage: loadInfo is nil"},
        {"CResourceManager.inst:LoadLocalImageByRequest(nil, function() end)", "CResourceManager.LoadLocalImageByRequest: loadInfo is nil"},
        {"CResourceManager.LoadResByAsync(bundlePath)", "ok"},
        {"CResourceManager.inst:StartTask(CResourceManager.inst:LoadFromFileByAsync(bundlePath))", "ok"},
    };
    // The calls in the table refer to this global, so it has to be set before the loop.
    run("bundlePath = '" + path + "'");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // The whole call is wrapped in a function so that errors from nested calls among its
        // arguments are caught by the pcall too.
        run(std::string("ok, err = pcall(function() ") + c.call + " end)");
        if (std::string(c.outcome) == "ok") {
            EXPECT_EQ(text("ok"), "true") << text("err");
        } else {
            EXPECT_EQ(text("ok"), "false");
            EXPECT_NE(text("err").find(c.outcome), std::string::npos) << text("err");
        }
    }
    // Gives the loads without a callback frames to run in. `done` must stay 0, because the refused
    // call may not run its callback later, and nothing may be logged as an error.
    for (int i = 0; i < 10; ++i) engine.step(0.01);
    EXPECT_EQ(number("done"), 0);
    // The message is evaluated only when the expectation fails, so front() is never asked of an
    // empty vector.
    EXPECT_TRUE(errors.empty()) << errors.front();

    // A folder is no image: the load fails like a missing file.
    std::filesystem::create_directories(dir.path() / "pictures");
    std::string folder = (dir.path() / "pictures").string();
    run("info = CLoadInfo.New() info.bytes = 'old' info.filePath = 'file://" + folder +
        "' CResourceManager.LoadLocalImage(info, function() done = done + 1 end)");
    runUntil(1);
    EXPECT_EQ(text("info.isError"), "true");
    EXPECT_EQ(text("info.bytes"), "old");
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "Pellum file://" + folder);
    EXPECT_EQ(errors[1], "Pellum Load local image error : file " + folder + " is a folder, not a file");
}

TEST_F(ResourceManager, TasksMadeWithoutStartingThemRunWhenStarted) {
    start(Counting);
    std::string path = packWithCommand();
    run("task = CResourceManager.inst:LoadFromFileByAsync('" + path + "', function(op) made = op; done = done + 1 end)");
    // Making the task does not start the load: after five frames the callback still has not run.
    // Only StartTask below sets it going.
    for (int i = 0; i < 5; ++i) engine.step(0.01);
    EXPECT_EQ(text("made"), "nil");
    run("CResourceManager.inst:StartTask(task)");
    runUntil(1);
    EXPECT_EQ(text("made.bundle ~= nil"), "true");
}

// Bundles that must complete with no bundle and an error naming the fault.
TEST_F(ResourceManager, BadBundlesCompleteWithoutABundle) {
    start(Counting);
    std::string good = packWithCommand();
    std::string goodBytes;
    {
        // The good bundle is read as raw bytes so that the truncated case can write just its first
        // half.
        std::ifstream in(good, std::ios::binary);
        goodBytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Builds an otherwise valid index with a single text asset, so that the entry path is the only
    // thing that can be refused.
    auto index = [](const std::string& path) {
        return std::string(R"({"format": "tidewell-bundle", "version": 1, "assets": [{"name": "x", "type": "text", "path": ")") +
               path + R"("}]})";
    };
    struct Case {
        std::string name;
        std::function<void(const std::string&)> make;
        std::string error;
    };
    // Each maker receives a bare file name: dir.write takes it as it is, while writeZip needs the
    // full path. The truncated case works because a zip archive keeps its directory at the end,
    // which the first half lacks.
    std::vector<Case> cases = {
        {"corrupt", [&](const std::string& p) { dir.write(p, std::string(4096, '\x5a')); }, "not a readable zip archive"},
        {"truncated", [&](const std::string& p) { dir.write(p, goodBytes.substr(0, goodBytes.size() / 2)); }, "not a readable zip archive"},
        {"other format", [&](const std::string& p) { test::writeZip((dir.path() / p).string(), {{"readme.txt", "hi"}}); }, "no index bundle.json"},
        {"foreign index", [&](const std::string& p) { test::writeZip((dir.path() / p).string(), {{"bundle.json", "{\"format\": \"other\"}"}}); },
         "is not a tidewell-bundle index"},
        {"absolute entry", [&](const std::string& p) { test::writeZip((dir.path() / p).string(), {{"bundle.json", index("/etc/passwd")}}); },
         "index entry /etc/passwd leaves the bundle"},
        {"dot-dot entry", [&](const std::string& p) {
             // The archive does contain an entry of this name, so the refusal must come from the
             // path and not from a missing entry. One folder down and two up ends one level above
             // the bundle.
             test::writeZip((dir.path() / p).string(), {{"bundle.json", index("assets/../../x.txt")}, {"assets/../../x.txt", "x"}});
         }, "index entry assets/../../x.txt leaves the bundle"},
        {"missing entry", [&](const std::string& p) { test::writeZip((dir.path() / p).string(), {{"bundle.json", index("assets/gone.txt")}}); },
         "index entry assets/gone.txt is missing from the archive"},
        {"bad template", [&](const std::string& p) {
             // The index is valid and the template breaks off inside an object, so the error has
             // to name the entry and not the index.
             test::writeZip((dir.path() / p).string(),
                            {{"bundle.json", R"({"format": "tidewell-bundle", "assets": [{"name": "t", "type": "template", "path": "t.json"}]})"},
                             {"t.json", "{\"objects\": [{\"name\": 1"}});
         }, "entry t.json is not valid JSON"},
        {"numeric format", [&](const std::string& p) { test::writeZip((dir.path() / p).string(), {{"bundle.json", R"({"format": 7})"}}); },
         "bundle.json is not a tidewell-bundle index (\"format\": 7)"},
        {"deep index", [&](const std::string& p) {
             // Nesting this deep could exhaust the stack of a parser that recurses once per level,
             // so it has to be refused at the limit and not followed to the end.
             test::writeZip((dir.path() / p).string(), {{"bundle.json", std::string(100000, '[') + std::string(100000, ']')}});
         }, "bundle.json nests deeper than the limit of 128 levels"},
        {"over the total", [&](const std::string& p) {
             // Three entries of 48 MiB each fit one by one, not together (the archive is 150 KB).
             const std::string zeros(48u << 20, '\0');
             // Each entry has 50331648 bytes. Two make 100663296, still below the limit of
             // 134217728; the third brings the sum to 150994944, which is why the error names
             // c.bin.
             const std::string idx = R"({"format": "tidewell-bundle", "assets": [)"
                                     R"({"name": "a", "type": "binary", "path": "a.bin"}, {"name": "b", "type": "binary", "path": "b.bin"},)"
                                     R"({"name": "c", "type": "binary", "path": "c.bin"}]})";
             test::writeZipViews((dir.path() / p).string(), {{"bundle.json", idx}, {"a.bin", zeros}, {"b.bin", zeros}, {"c.bin", zeros}});
         }, "entry c.bin (50331648 bytes) takes the bundle past its 134217728-byte limit of uncompressed content"},
        {"bad image", [&](const std::string& p) {
             // The content decides, not the extension: an entry called .png with a GIF signature
             // is refused.
             test::writeZip((dir.path() / p).string(),
                            {{"bundle.json", R"({"format": "tidewell-bundle", "assets": [{"name": "i", "type": "image", "path": "i.png"}]})"},
                             {"i.png", "GIF89a"}});
         }, "entry i.png is not a PNG or JPEG image"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        // Every case gets a file of its own, so no result can come from an earlier case.
        std::string file = "case" + std::to_string(i) + ".bundle";
        cases[i].make(file);
        // The counter and the result are cleared in the same chunk that starts the load, so values
        // from the case before cannot satisfy the checks.
        run("done = 0 op = nil CResourceManager.LoadResByAsync('" + (dir.path() / file).string() + "', function(o) op = o; done = 1 end)");
        runUntil(1);
        // A failed load must still call back with a result object; without one, reading op.bundle
        // would itself raise an error.
        EXPECT_EQ(text("op ~= nil"), "true");
        EXPECT_EQ(text("op.bundle"), "nil");
        EXPECT_NE(text("op.error").find(cases[i].error), std::string::npos) << text("op.error");
    }
}

TEST_F(ResourceManager, ATemplateOfUnknownComponentsFailsWhenUsedNamingItsEntry) {
    start(Counting);
    std::string path = (dir.path() / "t.bundle").string();
    test::writeZip(path, {{"bundle.json", R"({"format": "tidewell-bundle", "assets": [{"name": "t", "type": "template", "path": "t.json"}]})"},
                          {"t.json", R"({"objects": [{"name": "x", "components": [{"type": "Nope"}]}]})"}});
    run("CResourceManager.LoadResByAsync('" + path + "', function(op) result = op; done = 1 end)");
    runUntil(1);
    // The bundle loads although the component type is unknown, because types are looked up only
    // when the template is instantiated. The error then names both the bundle and the entry.
    ASSERT_EQ(text("result.bundle ~= nil"), "true") << text("result.error");
    std::string err = text("select(2, pcall(result.bundle.Instantiate, result.bundle, 't'))");
    EXPECT_NE(err.find(path + ":t.json"), std::string::npos) << err;
    EXPECT_NE(err.find("unknown component type Nope"), std::string::npos) << err;
}

// A bundle's templates include one another by asset name; a cycle among them is refused.
TEST_F(ResourceManager, ABundlesTemplatesIncludeItsOtherTemplatesByName) {
    start(Counting);
    std::string path = (dir.path() / "t.bundle").string();
    // burst includes piece three times by its asset name, and loop includes itself, the shortest
    // possible cycle.
    test::writeZip(path, {{"bundle.json", R"({"format": "tidewell-bundle", "assets": [
                               {"name": "burst", "type": "template", "path": "burst.json"},
                               {"name": "piece", "type": "template", "path": "piece.json"},
                               {"name": "loop", "type": "template", "path": "loop.json"}]})"},
                          {"burst.json", R"({"objects": [{"name": "Burst", "children": [{"template": "piece", "count": 3}]}]})"},
                          {"piece.json", R"({"objects": [{"name": "Piece", "children": [{"name": "Glow", "id": "glow"}]}]})"},
                          {"loop.json", R"({"objects": [{"name": "Loop", "children": [{"template": "loop"}]}]})"}});
    run("CResourceManager.LoadResByAsync('" + path + "', function(op) result = op; done = 1 end)");
    runUntil(1);
    // The bundle loads with the cyclic template inside it; the cycle is refused only when loop is
    // instantiated, and burst stays usable.
    ASSERT_EQ(text("result.bundle ~= nil"), "true") << text("result.error");
    // text accepts only an expression, so the steps that need a local variable are wrapped in a
    // function that is called on the spot. The result shows three children and that the id glow is
    // found within one copy.
    EXPECT_EQ(text("(function() local b = result.bundle:Instantiate('burst') return b.childCount .. ' ' .. b:GetChild(2):FindById('glow').name end)()"),
              "3 Glow");
    std::string err = text("select(2, pcall(result.bundle.Instantiate, result.bundle, 'loop'))");
    EXPECT_NE(err.find("templates include each other: loop -> loop"), std::string::npos) << err;
}

TEST(ResourceBundleFile, ImageSizesComeFromPngAndJpegHeaders) {
    int w = 0, h = 0;
    std::string format;
    ASSERT_TRUE(readImageSize(pngHeader(), w, h, format));
    EXPECT_EQ(w * 10 + h, 32);
    EXPECT_EQ(format, "png");
    // SOI, an APP0 segment, then SOF0 with height 5 and width 7.
    const unsigned char raw[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 'a', 'b', 0xFF, 0xC0, 0x00, 0x0B, 0x08,
                                 0x00, 0x05, 0x00, 0x07, 0x01, 0x01, 0x11, 0x00};
    // The array contains zero bytes, so its size is passed along. The APP0 length of 4 counts its
    // own two bytes plus 'a' and 'b'; the reader has to skip by it to reach the frame header.
    std::string jpeg(reinterpret_cast<const char*>(raw), sizeof raw);
    ASSERT_TRUE(readImageSize(jpeg, w, h, format));
    // The frame header stores the height before the width, so reading them in the wrong order
    // would give 5 here.
    EXPECT_EQ(w, 7);
    EXPECT_EQ(h, 5);
    EXPECT_EQ(format, "jpeg");
    EXPECT_FALSE(readImageSize("GIF89a", w, h, format));
    // These bytes begin like a JPEG but end before any frame header, so the reader must report
    // failure and not read on past the end.
    EXPECT_FALSE(readImageSize(std::string("\xFF\xD8\xFF", 3), w, h, format));
}

}  // namespace
}  // namespace tw
