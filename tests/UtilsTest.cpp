// CGameUtils and CMathTools: names with "(Clone)", layer masks, text encodings, files, time stamps,
// the local address from the real interfaces, and the geometry of points and polygons.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>

#include "app/CApp.h"
#include "platform/engine/Engine.h"
#include "script/CLuaManager.h"
#include "support/HttpTestServer.h"
#include "support/ScriptSandbox.h"
#include "support/TempDir.h"
#include "support/UiFixture.h"
#include "platform/uikit/Widgets.h"
#include "util/CGameUtils.h"
#include "util/CMathTools.h"

namespace tw {
namespace {

// Checks the helper functions along two routes. The fixture boots an engine with a small script
// game on disk, and its tests run Lua code that calls the helpers through their script bindings;
// the plain tests call the same static C++ functions directly. In the fixture, control passes from
// SetUp to the Lua state, and results come back as text through eval. Script globals such as r, b
// or answers carry values from one doString to later eval calls in the same test. Requests
// progress only while the test steps the engine.
class GameUtilsScripts : public ::testing::Test {
protected:
    // The order matters: the data directory and the scripts are in place before CApp is added, and
    // one engine step passes before the Lua state is fetched.
    void SetUp() override {
        engine.application.persistentDataPath = dir.str();
        test::installGame(dir, R"(
luaMain = {}
Hero = {}
function Hero.onHit(args) return {"hit", args[1], #args} end
)");
        auto& object = engine.createObject("AppObject");
        object.addComponent<CApp>();
        engine.step(0.01);
        state = CLuaManager::Inst().GetLuaState();
    }
    // Runs the expression afresh on each call and returns its text. Lua's tostring ignores extra
    // arguments, so an expression with several results yields the first: a failing pcall gives
    // "false" without its message. The result is cut at the first zero byte, because it is built
    // from a C string.
    std::string eval(const std::string& expr) {
        state->doString("__r = tostring(" + expr + ")", "=eval");
        state->pushGlobal("__r");
        // Copied before the pop, since the pointer from Lua is only guaranteed while the value
        // stays on the stack.
        std::string out = lua_tostring(state->L(), -1);
        lua_pop(state->L(), 1);
        return out;
    }
    // Declared before the engine, so it is destroyed after it and the directory outlives the
    // engine's shutdown.
    test::TempDir dir;
    Engine engine;
    // Borrowed from the Lua manager; the fixture never deletes it.
    ScriptState* state = nullptr;
};

TEST_F(GameUtilsScripts, CallMethodStripsTheCloneSuffixFromTheName) {
    state->doString("r = CGameUtils.CallMethod('Hero(Clone)', 'onHit', {'sword', 2})");
    EXPECT_EQ(eval("r[1]"), "hit");
    EXPECT_EQ(eval("r[2]"), "sword");
    EXPECT_EQ(eval("r[3]"), "2");
    // A name with no script table behind it gives nil instead of raising an error.
    EXPECT_EQ(eval("CGameUtils.CallMethod('Nobody', 'onHit', {})"), "nil");
}

TEST_F(GameUtilsScripts, ScriptsSeeTheByteTextAndObjectHelpers) {
    state->doString("b = CGameUtils.StringTotBytes('abc')");
    // Three characters at two bytes each, low byte first: 'a' is 97 followed by 0.
    EXPECT_EQ(eval("#b"), "6");
    EXPECT_EQ(eval("b:byte(1) .. ',' .. b:byte(2) .. ',' .. b:byte(6)"), "97,0,0");
    EXPECT_EQ(eval("CGameUtils.BytesToString(b)"), "abc");
    EXPECT_EQ(eval("CGameUtils.MergeLayer({0, 5, 37})"), "33");
    EXPECT_EQ(eval("select(2, pcall(CGameUtils.MergeLayer, {})) ~= nil"), "true");
    // ReadBinaryFile answers a missing file with empty bytes, while GetFileText, further down,
    // raises an error for one.
    EXPECT_EQ(eval("#CGameUtils.ReadBinaryFile('" + dir.str() + "/none.bin')"), "0");
    EXPECT_EQ(eval("#CGameUtils.CreateByteArray(4, 7)"), "4");
    EXPECT_EQ(eval("pcall(CGameUtils.CreateByteArray, -1, 0)"), "false");
    // A byte argument wraps to its low eight bits, as ByteBuffer.WriteByte's does.
    for (const char* value : {"300", "-1", "256"}) {
        SCOPED_TRACE(value);
        std::string v = value;
        // Compared inside Lua, because 256 wraps to a zero byte, which eval would cut off. Lua's %
        // follows the sign of the divisor, so 300 gives 44, -1 gives 255 and 256 gives 0.
        EXPECT_EQ(eval("CGameUtils.CreateByteArray(3, " + v + ") == string.rep(string.char(" + v + " % 256), 3)"), "true");
        EXPECT_EQ(eval("(function() local b = ByteBuffer.New() b:WriteByte(" + v + ") return b:ToBytes() end)() == string.char(" + v +
                       " % 256)"),
                  "true");
    }
    EXPECT_EQ(eval("CGameUtils.getPlatform()"), "ANDROID");
    EXPECT_EQ(eval("CGameUtils.ObjToSceneObject(CApp.Inst.sceneObject).name"), "AppObject");
    // Only a scene object converts; a component or a plain table gives nil.
    EXPECT_EQ(eval("CGameUtils.ObjToSceneObject(CApp.Inst)"), "nil");
    EXPECT_EQ(eval("CGameUtils.ObjToSceneObject({})"), "nil");
    // The dot product with the normal is -1, so y becomes -1 - 2 * (-1) * 1 = 1.
    EXPECT_EQ(eval("CGameUtils.Reflect(Vector3.New(1, -1, 0), Vector3.New(0, 1, 0)).y"), "1");
    // The length comes through only if both calls agree; otherwise the expression itself is
    // "false".
    EXPECT_EQ(eval("CGameUtils.DeviceID() == CGameUtils.DeviceID() and #CGameUtils.DeviceID()"), "32");
    // Both are read as fields, not called. Just the type is checked, as the values depend on the
    // machine.
    EXPECT_EQ(eval("type(CGameUtils.NetAvailable) .. type(CGameUtils.IsWifi)"), "booleanboolean");
    EXPECT_EQ(eval("CGameUtils.GetWebRequest('http://127.0.0.1:1/', '', {}).url"), "http://127.0.0.1:1/");
    // The folders a and b do not exist yet, so SaveFile has to create them.
    state->doString("CGameUtils.SaveFile(CGameUtils.StringToByteArray('hé'), '" + dir.str() + "/a/b', 'f.txt')");
    EXPECT_EQ(eval("CGameUtils.GetFileText('" + dir.str() + "/a/b/f.txt')"), "hé");
    EXPECT_EQ(eval("pcall(CGameUtils.GetFileText, '" + dir.str() + "/missing.txt')"), "false");
}

TEST_F(GameUtilsScripts, WebRequestsAreAGetWithoutJsonAndAPostWithIt) {
    test::HttpTestServer server;
    server.set("/cfg", {200, "cfg-body"});
    // An empty JSON text selects GET and any other text here selects POST. Nothing listens for the
    // last two calls, which exercise the failure path of each callback.
    state->doString("answers = {}\n"
                    "get = CGameUtils.GetWebRequest('" + server.url("/cfg") + "', '', {['X-A'] = '1'})\n"
                    "post = CGameUtils.GetWebRequest('" + server.url("/cfg") + "', '{\"k\":\"é\"}', {})\n"
                    "CGameUtils.GetServerTime('" + server.url("/cfg") + "', '{}', {}, function(t) table.insert(answers, 'time:' .. t) end)\n"
                    "CGameUtils.DowloadGlobalCfg('http://127.0.0.1:1/none', '{}', {}, function(t) table.insert(answers, 'cfg:' .. t) end)\n"
                    "CGameUtils.GetServerTime('http://127.0.0.1:1/none', '{}', {}, function(t) table.insert(answers, 'fail:' .. t) end)\n");
    // Two answers are expected from three callbacks: a failed GetServerTime still reports, a
    // failed DowloadGlobalCfg stays silent. The loop gives up after 400 passes.
    for (int i = 0; i < 400 && (eval("get.isDone and post.isDone") != "true" || eval("#answers") != "2"); ++i) {
        engine.step(0.01);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Extra steps give an unwanted third answer the chance to show up before the count is checked.
    for (int i = 0; i < 5; ++i) engine.step(0.01);
    EXPECT_EQ(eval("get.text"), "cfg-body");
    EXPECT_EQ(eval("#answers"), "2");
    // The callbacks may arrive in either order, so the joined text is searched.
    EXPECT_EQ(eval("table.concat(answers, ',')").find("time:cfg-body") != std::string::npos, true) << eval("table.concat(answers, ',')");
    EXPECT_NE(eval("table.concat(answers, ',')").find("fail:"), std::string::npos);
    std::map<std::string, int> methods;
    for (const auto& r : server.requests()) {
        if (r.method == "GET") {
            EXPECT_EQ(r.body, "");
        } else if (r.body != "{}") {
            EXPECT_EQ(r.body, "{\"k\":\"é\"}");
        }
        ++methods[r.method];
    }
    // The calls to the closed port never reach this server, which leaves one GET and two POSTs:
    // the explicit one and the first GetServerTime.
    EXPECT_EQ(methods["GET"], 1);
    EXPECT_EQ(methods["POST"], 2);
}

TEST(GameUtils, DeviceIdIsStablePerMachineAndDataDirectory) {
    std::string first, again, other;
    {
        Engine e;
        e.application.persistentDataPath = "/data/one";
        first = CGameUtils::DeviceID();
        again = CGameUtils::DeviceID();
        // Nothing but the data directory changes here, so it must be part of what the id is
        // derived from.
        e.application.persistentDataPath = "/data/two";
        other = CGameUtils::DeviceID();
    }
    EXPECT_EQ(first, again);
    EXPECT_NE(first, other);
    EXPECT_EQ(first.size(), 32u);
}

TEST(GameUtils, TouchOnUiAsksTheEventSystemAboutTheFirstTouch) {
    test::UiFixture ui;
    SceneObject& button = ui.element("button", 100, 100, 200, 100);
    button.addComponent<Button>();
    SceneObject& other = ui.element("other", 600, 100, 100, 100);
    EXPECT_FALSE(CGameUtils::IsTouchOnUI(nullptr));  // no touch at all
    ui.engine.input.injectTouches({Touch{0, 150, 150, Touch::Phase::Began}});
    ui.engine.step(0.016);
    EXPECT_TRUE(CGameUtils::IsTouchOnUI(nullptr));
    EXPECT_TRUE(CGameUtils::IsTouchOnUI(&button));  // pressed, so the selected object
    EXPECT_FALSE(CGameUtils::IsTouchOnUI(&other));
    // The first touch is ended and stepped through before the next begins, so the new one, away
    // from both elements, is the first touch when the query runs.
    ui.engine.input.injectTouches({Touch{0, 150, 150, Touch::Phase::Ended}});
    ui.engine.step(0.016);
    ui.engine.input.injectTouches({Touch{1, 1000, 600, Touch::Phase::Began}});
    ui.engine.step(0.016);
    EXPECT_FALSE(CGameUtils::IsTouchOnUI(nullptr));
}

TEST(GameUtils, MergeLayerUsesTheLowFiveBits) {
    struct Case {
        std::vector<int> layers;
        int mask;
    };
    // 37 & 31 is 5, so {0, 5, 37} sets bit 0 once and bit 5 twice: 1 | 32 = 33, where adding would
    // give 65. -1 & 31 is 31, the sign bit, hence the casts.
    const Case cases[] = {{{0}, 1}, {{0, 5, 37}, 33}, {{31}, static_cast<int>(0x80000000u)}, {{-1}, static_cast<int>(0x80000000u)}};
    for (const auto& c : cases) EXPECT_EQ(CGameUtils::MergeLayer(c.layers), c.mask);
    EXPECT_THROW(CGameUtils::MergeLayer({}), std::out_of_range);
}

TEST(GameUtils, Utf16RoundTripsEveryCharacter) {
    // The explicit length 3 keeps the embedded zero, at which a plain literal would end.
    for (std::string text : {std::string("abc"), std::string("hé 漢字 😀"), std::string("a\0b", 3), std::string()}) {
        ScriptBytes bytes = CGameUtils::StringTotBytes(text);
        EXPECT_EQ(CGameUtils::BytesToString(bytes), text);
    }
    EXPECT_EQ(CGameUtils::StringTotBytes("abc").data, std::string("a\0b\0c\0", 6));
    // The character lies above U+FFFF and takes a surrogate pair, two units of two bytes.
    EXPECT_EQ(CGameUtils::StringTotBytes("😀").data.size(), 4u);
}

TEST(GameUtils, GetFileTextFollowsTheByteOrderMark) {
    test::TempDir dir;
    struct Case {
        std::string bytes, text;
    };
    // Without a mark the text is read as it stands. The last mark begins with the same two bytes
    // as the third case's, so the four-byte form has to be recognised first. Lengths are given
    // wherever the bytes contain zeros.
    const Case cases[] = {
        {"plain", "plain"},
        {"\xEF\xBB\xBFutf8", "utf8"},
        {std::string("\xFF\xFEh\0i\0", 6), "hi"},
        {std::string("\xFE\xFF\0h\0i", 6), "hi"},
        {std::string("\xFF\xFE\0\0h\0\0\0", 8), "h"},
    };
    for (const auto& c : cases) EXPECT_EQ(CGameUtils::GetFileText(dir.write("f.txt", c.bytes)), c.text);
}

TEST(GameUtils, TimeStampCutsTowardZero) {
    using namespace std::chrono;
    EXPECT_EQ(CGameUtils::timeStampAt(system_clock::time_point(milliseconds(1900))), 1);
    EXPECT_EQ(CGameUtils::timeStampAt(system_clock::time_point(milliseconds(0))), 0);
    // The two clocks are read one after the other, so a small difference is allowed.
    EXPECT_NEAR(CGameUtils::GetTimeStamp(), static_cast<double>(time(nullptr)), 2);
}

TEST(GameUtils, LanguageCodesComeFromTheLocale) {
    struct Case {
        const char* locale;
        int code;
    };
    // The encoding after the dot and the modifier after @ do not affect the code. For zh the
    // region does: zh_CN gives 40, zh_TW 41 and bare zh 6.
    const Case cases[] = {{"en_US.UTF-8", 10}, {"zh_CN.UTF-8", 40}, {"zh_TW", 41}, {"zh", 6}, {"de_DE@euro", 15},
                          {"id_ID", 20}, {"ru", 30}, {"C", 42}, {"POSIX", 42}, {"vi_VN", 39}, {"af", 0}};
    for (const auto& c : cases) EXPECT_EQ(CGameUtils::languageCode(c.locale), c.code) << c.locale;
}

TEST(GameUtils, ClientIpIsTheLastIpv4AddressOfTheRealInterfaces) {
    // The same walk by hand over the machine's interfaces: loopback is always among them.
    ifaddrs* list = nullptr;
    ASSERT_EQ(getifaddrs(&list), 0);
    std::vector<std::string> order;
    std::map<std::string, std::string> lastOf;
    bool loopback = false;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        // Keeps interfaces in order of first appearance, since one name can occur in several
        // entries of the list.
        if (std::find(order.begin(), order.end(), a->ifa_name) == order.end()) order.push_back(a->ifa_name);
        // An entry may have no address at all, so the pointer is tested first.
        if (a->ifa_addr && a->ifa_addr->sa_family == AF_INET) {
            char text[INET_ADDRSTRLEN];
            inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
            lastOf[a->ifa_name] = text;
            loopback = loopback || std::string(text) == "127.0.0.1";
        }
    }
    freeifaddrs(list);
    // Ends as the last address of the last interface that has an IPv4 one; interfaces without one
    // are passed over.
    std::string expected;
    for (const auto& name : order)
        if (lastOf.count(name)) expected = lastOf[name];
    ASSERT_TRUE(loopback);
    EXPECT_EQ(CGameUtils::GetClientIP(), expected);
}

// In a network namespace of its own a process sees one interface, the loopback, first without an
// address and then, once brought up, with 127.0.0.1.
TEST(GameUtils, ClientIpInAFreshNetworkNamespace) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The child alone changes its network namespace, so the test process keeps its own; the result
    // returns through the pipe.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        std::string out;
        if (unshare(CLONE_NEWNET) != 0) {
            out = "skip";
        } else {
            out = "[" + CGameUtils::GetClientIP() + "]";
            int s = socket(AF_INET, SOCK_DGRAM, 0);
            ifreq req{};
            std::strncpy(req.ifr_name, "lo", IFNAMSIZ - 1);
            if (s >= 0 && ioctl(s, SIOCGIFFLAGS, &req) == 0) {
                // The flags read above are kept and IFF_UP is added to them.
                req.ifr_flags = static_cast<short>(req.ifr_flags | IFF_UP);
                ioctl(s, SIOCSIFFLAGS, &req);
            }
            out += "[" + CGameUtils::GetClientIP() + "]";
        }
        [[maybe_unused]] auto n = write(fds[1], out.data(), out.size());
        // Leaves without running the exit handlers and stream flushes inherited from the test
        // process.
        _exit(0);
    }
    // While the parent held a write end open, read would never report end of file.
    close(fds[1]);
    std::string got;
    char buffer[256];
    pollfd p{fds[0], POLLIN, 0};
    // At most 100 polls of 50 ms, about five seconds, so a hung child cannot hang the test.
    for (int waited = 0; waited < 100; ++waited) {
        if (poll(&p, 1, 50) > 0) {
            ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n <= 0) break;
            got.append(buffer, static_cast<std::size_t>(n));
        }
    }
    close(fds[0]);
    int status = 0;
    // Zero means the child is still running; it is then killed and reaped, so no zombie remains.
    if (waitpid(child, &status, WNOHANG) == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    if (got == "skip") GTEST_SKIP() << "no permission to make a network namespace here";
    EXPECT_EQ(got, "[][127.0.0.1]");
}

TEST(MathTools, PointInPolygonByTheEvenOddRule) {
    const std::vector<Vec2> square = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    EXPECT_TRUE(CMathTools::PointInPolygon2D({0.5f, 0.5f}, square));
    EXPECT_FALSE(CMathTools::PointInPolygon2D({1.5f, 0.5f}, square));
    // The opposite winding must give the same answer.
    std::vector<Vec2> reversed(square.rbegin(), square.rend());
    EXPECT_TRUE(CMathTools::PointInPolygon2D({0.5f, 0.5f}, reversed));
    EXPECT_FALSE(CMathTools::PointInPolygon2D({0.5f, 0.5f}, {}));
    // Fewer than three corners enclose nothing, even when the point lies on the segment or on the
    // corner.
    EXPECT_FALSE(CMathTools::PointInPolygon2D({0.5f, 0.5f}, {{0, 0}, {1, 1}}));
    EXPECT_FALSE(CMathTools::PointInPolygon2D({0, 0}, {{0, 0}}));
}

TEST(MathTools, RotationsAboutAnAxisThroughAnOrigin) {
    struct Case {
        Vec3 point, origin, axis;
        float angle;
        Vec3 expected;
    };
    // Angles are in degrees. The axis of length 5 must act like a unit axis. In the last case the
    // offset (1,0,0) turns to (0,1,0), and adding the origin gives (1,1,0).
    const Case cases[] = {
        {{1, 0, 0}, {0, 0, 0}, {0, 1, 0}, 90, {0, 0, -1}},
        {{1, 0, 0}, {1, 0, 0}, {0, 1, 0}, 90, {1, 0, 0}},
        {{1, 2, 3}, {0, 0, 0}, {0, 1, 0}, 360, {1, 2, 3}},
        {{1, 0, 0}, {0, 0, 0}, {0, 5, 0}, 180, {-1, 0, 0}},
        {{2, 0, 0}, {1, 0, 0}, {0, 0, 1}, 90, {1, 1, 0}},
    };
    for (const auto& c : cases) {
        Vec3 r = CMathTools::PointRotateAroundAxis(c.point, c.origin, c.axis, c.angle);
        EXPECT_NEAR(r.x, c.expected.x, 1e-5);
        EXPECT_NEAR(r.y, c.expected.y, 1e-5);
        EXPECT_NEAR(r.z, c.expected.z, 1e-5);
    }
}

}  // namespace
}  // namespace tw
