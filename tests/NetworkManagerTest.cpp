// The network manager's drain and framing with real entry scripts, and one game that connects,
// sends and receives through the host loop against a peer on 127.0.0.1.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "app/CApp.h"
#include "appcore/HostSettings.h"
#include "net/CNetworkManager.h"
#include "platform/engine/Engine.h"
#include "app/ExposedClasses.h"
#include "script/CLuaManager.h"
#include "support/TcpTestPeer.h"
#include "support/ScriptSandbox.h"
#include "support/TempDir.h"

namespace tw {
namespace {

using B = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// Each handler notes its name and argument, so one joined string shows which events arrived and in
// what order. Message 1 also queues a 101 from inside the handler, to test adding to the queue
// while it is being drained.
const char* recordingEntry = R"(
calls = {}
local function note(s) table.insert(calls, s) end
luaMain = {}
function luaMain:onConnectServer(s) note("connect:" .. s) end
function luaMain:onDisconnectServer(s) note("disconnect:" .. s) end
function luaMain:OnReconnectServer(s) note("reconnect:" .. s) end
function luaMain:onUserDisconnectServer(s) note("user:" .. s) end
function luaMain:OnConnectException(r) note("exception:" .. r) end
ProtocolManager = {}
function ProtocolManager.recieve(buf)
  local n = buf:ReadInt()
  note("message:" .. n)
  if n == 1 then CNetworkManager.Inst:AddEvent(101, ByteBuffer.New()) end
end
)";

class NetworkManager : public ::testing::Test {
protected:
    // Installs a complete game with an empty entry script. A test then replaces that script
    // through start(), or writes the file itself.
    void SetUp() override {
        engine.application.persistentDataPath = dir.str();
        test::installGame(dir, "luaMain = {}");
    }
    // The entry file has to be written before InitStart, which runs it. A test may call this
    // several times, so the state pointers are fetched again after each start.
    void start(const std::string& entry) {
        dir.write("tidewell/lua/framework/luaMain.lua", entry);
        registerExposedClasses();
        CLuaManager::Inst().InitStart();
        state = lua = CLuaManager::Inst().GetLuaState();
    }
    // Unlike a draining reader, this leaves the table as it is: results add up over a test until a
    // script resets calls.
    std::string calls() {
        state->doString("__r = table.concat(calls, ',')");
        state->pushGlobal("__r");
        std::string out = lua_tostring(state->L(), -1);
        lua_pop(state->L(), 1);
        return out;
    }
    // The number is written into one buffer and its bytes are wrapped in a second, because a
    // buffer opened for writing cannot be read.
    static std::shared_ptr<ByteBuffer> intMessage(int v) {
        ByteBuffer w;
        w.WriteInt(v);
        return std::make_shared<ByteBuffer>(w.ToBytes());
    }
    static std::shared_ptr<ByteBuffer> reason(const std::string& text) {
        auto b = std::make_shared<ByteBuffer>();
        b->WriteUTF(text);
        return b;
    }

    test::TempDir dir;
    Engine engine;
    // start() sets both to the same state. A test that boots through CApp instead must set state
    // itself before it uses calls().
    ScriptState* state = nullptr;
    ScriptState* lua = nullptr;
    CNetworkManager& net = CNetworkManager::Inst();
};

TEST_F(NetworkManager, DispatchesEachEventCodeInOrder) {
    start(recordingEntry);
    // 200 characters are more than the 127 that a one-byte length can express, so the reason needs
    // the longer prefix.
    const std::string longReason(200, 'r');
    net.AddEvent(0, intMessage(5));
    net.AddEvent(101, std::make_shared<ByteBuffer>());
    net.AddEvent(102, reason(longReason));
    // An empty buffer is a valid reason and gives the script an empty string.
    net.AddEvent(102, std::make_shared<ByteBuffer>());
    // The text "refused" does not reach the script: for 103 the handler gets the code, while for
    // 102 it gets the reason.
    net.AddEvent(103, reason("refused"));
    net.AddEvent(104, std::make_shared<ByteBuffer>());
    // An unknown code is skipped without an error and without stopping the drain, so it has no
    // entry in the expected list.
    net.AddEvent(7, std::make_shared<ByteBuffer>());
    net.AddEvent(0, intMessage(1));  // its handler queues a 101 during the drain
    net.Update();
    EXPECT_EQ(calls(), "message:5,connect:101,exception:" + longReason + ",exception:,disconnect:103,reconnect:104,"
                       "message:1,connect:101");
}

TEST_F(NetworkManager, AHandlerThatDrainsItselfKeepsTheQueueOrder) {
    // The handler of message 1 queues message 9 and drains: 2 and 3 were queued first.
    start(R"(
calls = {}
luaMain = {}
ProtocolManager = {}
function ProtocolManager.recieve(buf)
  local n = buf:ReadInt()
  table.insert(calls, "message:" .. n)
  if n == 1 then
    local w = ByteBuffer.New()
    w:WriteInt(9)
    CNetworkManager.Inst:AddEvent(0, ByteBuffer.New(w:ToBytes()))
    CNetworkManager.Inst:Update()
  elseif n == 2 then
    CNetworkManager.Inst:Update()
  end
end
)");
    // When the handler of 1 runs, 2 and 3 are already waiting, so 9 goes behind them. However deep
    // the drains nest, each message must be handled once and in the order 1, 2, 3, 9.
    for (int n : {1, 2, 3}) net.AddEvent(0, intMessage(n));
    net.Update();
    EXPECT_EQ(calls(), "message:1,message:2,message:3,message:9");
}

TEST_F(NetworkManager, AReceivedFrameIsTheScriptsToKeepAndQueueAgain) {
    // Received frames reach the script as buffers it owns: it keeps one past the drain and the
    // frame's source, reads it later, and queues it again (the host then shares it), where its
    // reading goes on from where it stopped.
    start(R"(
calls = {}
luaMain = {}
ProtocolManager = {}
function ProtocolManager.recieve(buf)
  if buf == kept then
    table.insert(calls, "again:" .. buf:ReadInt())
    return
  end
  table.insert(calls, "message:" .. buf:ReadInt())
  if not kept then kept = buf end
end
)");
    {
        // The batch and the writers end with this block, before the drain, so the script's buffer
        // cannot lean on them. Each frame holds two numbers, such as 7 and 70, so that one is left
        // to read later.
        std::vector<NetEvent> batch;
        for (int n : {7, 8}) {
            ByteBuffer w;
            w.WriteInt(n);
            w.WriteInt(n * 10);
            const Bytes body = w.ToBytes();
            batch.emplace_back(FrameBytes::copyOf(body.data(), body.size()));
        }
        net.AddEvents(batch);
    }
    net.Update();
    // Collecting here, and again while the buffer is queued, would expose a buffer freed while the
    // script or the host still holds it.
    state->collectGarbage();
    state->doString("CNetworkManager.Inst:AddEvent(0, kept)");
    state->collectGarbage();
    net.Update();
    // The frame is 8 bytes long. The first read stopped at 4 and the second, after requeueing, at
    // 8, which leaves 0; a rewound position would have given 7 again and not 70.
    state->doString("table.insert(calls, 'left:' .. kept:GetStreamLen() - kept.Position)");
    EXPECT_EQ(calls(), "message:7,message:8,again:70,left:0");
}

TEST_F(NetworkManager, TheReceiverIsFoundAsLuaIndexesIt) {
    // The receiver is looked up for every message, through metatables where Lua would go; where there
    // is none the message is dropped with a log line, and nothing is left on the stack.
    const std::string note = "calls = {}\nlocal function recv(buf) table.insert(calls, 'got:' .. buf:ReadInt()) end\nluaMain = {}\n";
    struct Case {
        const char* name;
        std::string entry;
        std::string calls;
        bool logged;
    };
    // In the "replaced between messages" row, the first receiver records nothing and only installs
    // recv, so message 2 leaves no entry and message 3 does. A receiver cached across messages
    // would fail there.
    const Case cases[] = {
        {"plain", note + "ProtocolManager = { recieve = recv }", "got:2,got:3", false},
        {"through the module's __index", note + "ProtocolManager = setmetatable({}, { __index = { recieve = recv } })", "got:2,got:3", false},
        {"module through the globals' __index",
         note + "local pm = { recieve = recv }\nsetmetatable(_G, { __index = function(_, k) if k == 'ProtocolManager' then return pm end end })",
         "got:2,got:3", false},
        {"replaced between messages", note + "ProtocolManager = { recieve = function(b) ProtocolManager.recieve = recv end }", "got:3", false},
        {"no module", note, "", true},
        {"module not a table", note + "ProtocolManager = 5", "", true},
        {"receiver not a function", note + "ProtocolManager = { recieve = 'x' }", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.entry);
        std::vector<std::string> errors;
        // Set up after start(), so errors logged during start-up are not counted.
        LogCapture capture([&](LogLevel level, std::string_view text) {
            if (level == LogLevel::Error) errors.emplace_back(text);
        });
        net.AddEvent(0, intMessage(2));
        net.AddEvent(0, intMessage(3));
        net.Update();
        EXPECT_EQ(calls(), c.calls);
        EXPECT_EQ(!errors.empty(), c.logged);
        if (c.logged) {
            // Two messages are sent, so the line may be logged more than once; only the first is
            // compared.
            EXPECT_EQ(errors.front(), "script function not found: ProtocolManager.recieve");
        }
        // A value left behind by a failed lookup would add up with each message, so the stack must
        // be back at zero after every row.
        EXPECT_EQ(lua_gettop(state->L()), 0);
    }
}

TEST_F(NetworkManager, AReasonWithoutAPrefixIsAnError) {
    start(recordingEntry);
    // A reason starts with its length, and 0x05 is not a valid first length byte: the one-byte
    // form is 0x80 plus the count.
    net.AddEvent(102, std::make_shared<ByteBuffer>(B{0x05, 'x'}));
    net.AddEvent(101, std::make_shared<ByteBuffer>());
    try {
        net.Update();
        FAIL() << "no error";
    } catch (const ByteBufferError& e) {
        EXPECT_EQ(std::string(e.what()), "ByteBuffer ReadLength, invalid number:5");
    }
    // The bad event was removed before its error was raised. The second drain therefore goes on
    // with the 101 and does not fail again.
    net.Update();
    EXPECT_EQ(calls(), "connect:101");
}

TEST_F(NetworkManager, MissingReceiverDropsMessagesAndLaterEventsStillArrive) {
    // This entry defines no ProtocolManager. A missing receiver only costs the message, whereas an
    // error raised inside a handler ends the drain.
    start("calls = {} luaMain = { onConnectServer = function(self, s) table.insert(calls, 'connect:' .. s) end }");
    std::vector<std::string> errors;
    LogCapture capture([&](LogLevel level, std::string_view t) {
        if (level == LogLevel::Error) errors.emplace_back(t);
    });
    net.AddEvent(0, intMessage(1));
    net.AddEvent(101, std::make_shared<ByteBuffer>());
    net.Update();
    EXPECT_EQ(calls(), "connect:101");
    EXPECT_EQ(errors, std::vector<std::string>{"script function not found: ProtocolManager.recieve"});
}

TEST_F(NetworkManager, AScriptErrorLeavesTheRestQueuedForTheNextDrain) {
    // The later definition replaces the recording handler, so event 103 raises. It is not retried:
    // the next drain delivers only the 101 behind it.
    start(std::string(recordingEntry) + "function luaMain:onDisconnectServer() error('handler broke') end");
    net.AddEvent(103, reason("x"));
    net.AddEvent(101, std::make_shared<ByteBuffer>());
    EXPECT_THROW(net.Update(), ScriptError);
    net.Update();
    EXPECT_EQ(calls(), "connect:101");
}

TEST_F(NetworkManager, FramesOutgoingMessagesAndClosesOnUserDisconnect) {
    start(recordingEntry);
    EXPECT_THROW(net.SendMessage(*std::make_shared<ByteBuffer>()), std::logic_error);  // before Init
    test::TcpTestPeer peer;
    net.Init();
    net.SendConnect("127.0.0.1", peer.port());
    ASSERT_TRUE(peer.accept());
    // Connecting goes on in the background after SendConnect returns, so the test polls for up to
    // about one second (200 waits of 5 ms).
    for (int i = 0; i < 200 && !net.IsConnected(); ++i) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(net.IsConnected());

    ByteBuffer small;
    // Written without a length of its own, so the only prefix on the wire is the one SendMessage
    // adds: 0x80 + 3 = 0x83.
    small.WriteBytesWithoutLen({1, 2, 3});
    net.SendMessage(small);
    EXPECT_EQ(peer.receive(4), (B{0x83, 1, 2, 3}));
    EXPECT_EQ(small.GetStreamLen(), 3);  // the scripts' buffer stays open
    ByteBuffer large;
    large.WriteBytesWithoutLen(B(200, 9));
    net.SendMessage(large);
    // 200 does not fit the one-byte form, so the length takes two bytes, high byte first: 0x4000 +
    // 200 = 0x40C8. With the body that makes the 202 bytes read below.
    B expected{0x40, 0xC8};
    expected.insert(expected.end(), 200, 9);
    EXPECT_EQ(peer.receive(202), expected);

    // Code 105 needs no payload, so null is allowed. The connect:101 in the result was queued by
    // the client itself and had not been drained until now, which is why it comes first.
    net.AddEvent(105, nullptr);
    net.Update();
    EXPECT_FALSE(net.IsConnected());
    EXPECT_EQ(calls(), "connect:101,user:105");
}

TEST_F(NetworkManager, InitAgainSilencesTheReplacedClient) {
    start(recordingEntry);
    test::TcpTestPeer peer;
    net.Init();
    net.SendConnect("127.0.0.1", peer.port());
    ASSERT_TRUE(peer.accept());
    for (int i = 0; i < 200 && !net.IsConnected(); ++i) std::this_thread::sleep_for(5ms);
    // Delivers the connect event of the first client before it is replaced, so anything more in
    // calls would have to come from the old connection.
    net.Update();
    net.Init();
    // A complete frame holding the number 9, then a close. If the replaced client were still
    // heard, these would show as message:9 and a disconnect or exception.
    peer.send({0x84, 0, 0, 0, 9});
    peer.closeClient();
    // The test expects nothing to happen, so there is no condition to poll; the wait gives a stray
    // event time to arrive.
    std::this_thread::sleep_for(100ms);
    net.Update();
    EXPECT_EQ(calls(), "connect:101");
    EXPECT_FALSE(net.IsConnected());
}

// What the scripts' OnConnectException gets when the connection ends under them: the socket error
// number for a reset, the frame limit of settings.json for an oversized frame.
TEST_F(NetworkManager, ConnectionFaultsReachTheScriptByNumberAndLimit) {
    start(recordingEntry);
    // The settings are shared by the whole process, so the old ones are kept and put back at the
    // end. The limit is installed before Init creates the clients.
    const HostSettings saved = HostSettings::current();
    HostSettings limited = saved;
    limited.maxFrameBytes = 10;
    HostSettings::install(limited);
    struct Case {
        const char* name;
        std::function<void(test::TcpTestPeer&)> fault;
        std::string exception;
    };
    // 10054 is the Winsock number for a connection reset. 0x8B announces 0x80 + 11, so 11 bytes,
    // one above the limit; only one body byte follows, so the frame must be refused on its length
    // alone.
    const Case cases[] = {
        {"reset", [](test::TcpTestPeer& p) { p.resetClient(); }, "10054"},
        {"frame above maxFrameBytes", [](test::TcpTestPeer& p) { p.send(B{0x8B, 1}); },
         "Zorv.Mgr.SocketClient frame of 11 bytes is larger than the 10-byte limit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one Lua state, so the entries of the previous row are cleared first.
        state->doString("calls = {}");
        test::TcpTestPeer peer;
        net.Init();
        net.SendConnect("127.0.0.1", peer.port());
        ASSERT_TRUE(peer.accept());
        for (int i = 0; i < 200 && !net.IsConnected(); ++i) std::this_thread::sleep_for(5ms);
        c.fault(peer);
        for (int i = 0; i < 200 && net.IsConnected(); ++i) std::this_thread::sleep_for(5ms);
        // The connection can show as closed slightly before its event is in the queue, hence the
        // short extra wait.
        std::this_thread::sleep_for(20ms);
        net.Update();
        EXPECT_EQ(calls(), "connect:101,exception:" + c.exception);
    }
    HostSettings::install(saved);
}

TEST(HostSettingsFile, MaxFrameBytesIsAWholeNumberInTheFrameRange) {
    struct Case {
        const char* text;
        std::size_t value;  // 0: refused
    };
    // 536870911 is 2^29 - 1 and the highest value accepted; one more is refused, as are zero,
    // negatives, fractions and a number given as text. An empty object gives the default of
    // 16777216 bytes.
    const Case cases[] = {
        {"{}", 16 * 1024 * 1024}, {R"({"maxFrameBytes": 4096})", 4096}, {R"({"maxFrameBytes": 536870911})", 536870911},
        {R"({"maxFrameBytes": 0})", 0}, {R"({"maxFrameBytes": 536870912})", 0}, {R"({"maxFrameBytes": -1})", 0},
        {R"({"maxFrameBytes": 1.5})", 0}, {R"({"maxFrameBytes": "4096"})", 0},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string path = dir.write("settings.json", c.text);
        if (c.value) {
            EXPECT_EQ(HostSettings::fromFile(path).maxFrameBytes, c.value);
            continue;
        }
        try {
            HostSettings::fromFile(path);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            // The message must name the file as well as the allowed range, so that a user can find
            // the bad setting.
            EXPECT_NE(std::string(e.what()).find(path + ": maxFrameBytes must be a whole number from 1 to 536870911"), std::string::npos)
                << e.what();
        }
    }
}

TEST_F(NetworkManager, ByteBufferIsBoundAndReachableThroughReflection) {
    start(recordingEntry);
    lua->doString(R"(
local b = ByteBuffer.New()
b:WriteInt(7) b:WriteUTF("hé") b:WriteBuffer("raw\0bytes")
local r = ByteBuffer.New(b:ToBytes())
result = r:ReadInt() .. "," .. r:ReadUTF() .. "," .. #r:ReadBuffer() .. "," .. r.Position
local t = reflection.findType("ByteBuffer")
local viaReflection = t:GetConstructor():Invoke()
t:GetMethod("WriteShort"):Invoke(viaReflection, 258)
reflected = t:GetMethod("GetStreamLen"):Invoke(viaReflection) .. ":" .. t:GetProperty("Position"):Get(viaReflection)
)");
    auto global = [&](const char* name) {
        lua->pushGlobal(name);
        std::string out = lua_tostring(lua->L(), -1);
        lua_pop(lua->L(), 1);
        return out;
    };
    // The position adds up from 4 bytes for the number, 4 for "hé" (a length byte, h and the two
    // bytes of é) and 13 for the buffer, 9 of them content. The count of 9 shows that the zero
    // inside the text survives.
    EXPECT_EQ(global("result"), "7,hé,9,21");
    // 258 written as a short takes two bytes, so both the length and the position are 2.
    EXPECT_EQ(global("reflected"), "2:2");
    try {
        lua->doString("ByteBuffer.New():WriteInt('seven')");
        FAIL();
    } catch (const ScriptError& e) {
        EXPECT_NE(e.message().find("bad argument #1 to 'ByteBuffer.WriteInt' (number expected, got string)"), std::string::npos)
            << e.message();
    }
    EXPECT_THROW(lua->doString("ByteBuffer.New():ReadInt()"), ScriptError);  // a write-mode buffer has no reader
}

TEST_F(NetworkManager, AnUpdateErrorKeepsTheNetworkEventsForTheNextFrame) {
    // The update function fails exactly once, so the first frame breaks and the second runs
    // normally. The entry is written directly, without start(), because here CApp starts the
    // framework.
    dir.write("tidewell/lua/framework/luaMain.lua", std::string(recordingEntry) + R"(
failures = 1
function luaMain:update() if failures > 0 then failures = failures - 1 error("update broke") end end
)");
    // Queued before the framework runs, so the event has to survive both the start-up and the
    // failed frame.
    net.AddEvent(101, std::make_shared<ByteBuffer>());
    engine.createObject("AppObject").addComponent<CApp>();
    std::vector<std::string> errors;
    LogCapture capture([&](LogLevel level, std::string_view t) {
        if (level == LogLevel::Error) errors.emplace_back(t);
    });
    engine.step(0.01);  // the framework starts, then the update raises: no drain in this frame
    state = CLuaManager::Inst().GetLuaState();
    EXPECT_EQ(calls(), "");
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors[0].find("update broke"), std::string::npos);
    engine.step(0.01);
    EXPECT_EQ(calls(), "connect:101");
}

TEST(NetworkGame, ScriptsConnectSendAndReceiveThroughTheHostLoop) {
    test::TempDir dir;
    test::TcpTestPeer peer;
    Engine engine;
    engine.application.persistentDataPath = dir.str();
    // The peer picks its port at run time, so the number is spliced into the script text. The
    // script does all the network work itself: it connects on start, sends from the connect
    // handler and stores the reply in answer, the only thing the test reads back.
    test::installGame(dir, R"(
luaMain = {}
function luaMain:start()
  CNetworkManager.Inst:Init()
  CNetworkManager.Inst:SendConect("127.0.0.1", )" + std::to_string(peer.port()) + R"()
end
function luaMain:onConnectServer(code)
  local msg = ByteBuffer.New()
  msg:WriteShort(1001)
  msg:WriteUTF("hello")
  CNetworkManager.Inst:SendMessage(msg)
end
ProtocolManager = {}
function ProtocolManager.recieve(buf)
  answer = buf:ReadShort() .. ":" .. buf:ReadUTF()
end
)");
    auto& app = engine.createObject("AppObject");
    app.setActive(false);
    app.addComponent<CApp>();
    app.setActive(true);
    engine.step(0.01);
    ASSERT_TRUE(peer.accept());
    std::vector<std::uint8_t> request;
    // The engine must keep stepping while the test waits: the script sends only once a drain has
    // delivered the connect event. Each round asks just for the bytes still missing, so a request
    // that arrives in pieces is put together.
    for (int i = 0; i < 1000 && request.size() < 9; ++i) {
        engine.step(0.01);
        auto part = peer.receive(9 - request.size(), 10ms);
        request.insert(request.end(), part.begin(), part.end());
    }
    // 0x88 counts the 8 bytes after it. 03 E9 is 1001 with the high byte first, and 0x86 is the
    // string's length, which counts itself and the five letters.
    EXPECT_EQ(request, (B{0x88, 0x03, 0xE9, 0x86, 'h', 'e', 'l', 'l', 'o'}));
    ByteBuffer reply;
    reply.WriteShort(2002);
    reply.WriteUTF("welcome");
    // The one-byte length holds up to 127. The reply has 2 + 1 + 7 = 10 bytes, so the frame starts
    // with 0x8A.
    B frame{static_cast<std::uint8_t>(0x80 + reply.GetStreamLen())};
    B body = reply.ToBytes();
    frame.insert(frame.end(), body.begin(), body.end());
    peer.send(frame);
    ScriptState* state = CLuaManager::Inst().GetLuaState();
    std::string answer;
    for (int i = 0; i < 2000 && answer.empty(); ++i) {
        engine.step(0.01);
        std::this_thread::sleep_for(5ms);
        state->pushGlobal("answer");
        // answer stays nil until the receiver has run, so the type is checked before the text is
        // copied. The pop in each round keeps the stack from growing over up to 2000 rounds.
        if (lua_isstring(state->L(), -1)) answer = lua_tostring(state->L(), -1);
        lua_pop(state->L(), 1);
    }
    EXPECT_EQ(answer, "2002:welcome");
}

}  // namespace
}  // namespace tw
