// The socket client against a real peer on 127.0.0.1: framing across read boundaries, protocol
// errors, server close, send while disconnected, refused connects and reconnects.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "net/CNetworkManager.h"
#include "net/SocketClient.h"
#include "net/SocketErrors.h"
#include "platform/engine/Log.h"
#include "platform/iopool/IoPool.h"
#include "support/TcpTestPeer.h"

namespace tw {
namespace {

using B = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// A copy of one NetEvent that tests can keep after the batch is gone. `reason` stays empty except
// for codes 102 and 103, whose buffers carry a text.
struct Event {
    int code;
    B bytes;
    std::string reason;
};

// Events are delivered from the pool's threads while the test waits on its own, so events_ is
// touched only under the mutex.
class EventRecorder {
public:
    // The sink captures `this`, so the recorder must outlive every event the client may still
    // deliver.
    SocketClient::EventSink sink() {
        return [this](std::vector<NetEvent>& batch) {
            std::lock_guard lock(mutex_);
            for (auto& event : batch) {
                const int code = event.code;
                const auto buffer = event.shareBuffer();
                events_.push_back({code, buffer->ToBytes(), code == 102 || code == 103 ? CNetworkManager::reasonOf(buffer) : ""});
            }
            changed_.notify_all();
        };
    }
    // Waits until at least `n` events arrived; returns them all.
    std::vector<Event> waitFor(std::size_t n, std::chrono::milliseconds timeout = 3000ms) {
        std::unique_lock lock(mutex_);
        // On a timeout the events so far are returned rather than an error, so callers check the
        // size before they index. More than n may come back as well.
        changed_.wait_for(lock, timeout, [&] { return events_.size() >= n; });
        return events_;
    }
    // Returns without waiting; after a short sleep it serves to show that nothing further arrived.
    std::vector<Event> now() {
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Event> events_;
};

class SocketClientTest : public ::testing::Test {
protected:
    // Completions may still run after the test; a retired client hands nothing to the recorder.
    void TearDown() override { client->Retire(); }

    // Event 101 takes index 0, so in the tests that call this their own events start at index 1.
    // The ASSERTs return from this helper only: a failure marks the test as failed, but its body
    // goes on.
    void connect() {
        client->ConnectServer("127.0.0.1", peer.port());
        ASSERT_TRUE(peer.accept());
        auto events = recorder.waitFor(1);
        ASSERT_EQ(events.size(), 1u);
        ASSERT_EQ(events[0].code, 101);
        ASSERT_TRUE(events[0].bytes.empty());
    }

    IoPool pool{2};  // first: outlives the client's sockets and the recorder's last event
    test::TcpTestPeer peer;
    EventRecorder recorder;
    // Built last and destroyed first, because it uses the pool's context and the recorder's sink.
    std::shared_ptr<SocketClient> client = std::make_shared<SocketClient>(pool.context(), recorder.sink());
};

TEST_F(SocketClientTest, DeliversAFrameSplitOverThreeReadsOnce) {
    EXPECT_FALSE(client->IsConnected());
    connect();
    EXPECT_TRUE(client->IsConnected());
    B body(200);
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<std::uint8_t>(i);
    // The two-byte prefix 0x40 0xC8 announces 200 bytes: 0x40 marks the two-byte form and 0xC8 is
    // 200. It is cut between its bytes, so the first read does not even hold a whole length.
    B second{0xC8};
    second.insert(second.end(), body.begin(), body.begin() + 50);
    peer.sendInParts({{0x40}, second});
    std::this_thread::sleep_for(100ms);
    // Only the connect event may exist: 50 of 200 body bytes do not make a frame.
    EXPECT_EQ(recorder.now().size(), 1u);
    peer.send(B(body.begin() + 50, body.end()));
    auto events = recorder.waitFor(2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].code, 0);
    EXPECT_EQ(events[1].bytes, body);
}

TEST_F(SocketClientTest, DeliversEveryCompleteFrameOfAReadAndKeepsThePartialOne) {
    connect();
    // In the one-byte form 0x80 is the marker and the rest the length: "a" with 1, "bc" with 2, an
    // empty frame with 0, and then a frame of 5 bytes of which only 'x' is here.
    peer.send({0x81, 'a', 0x82, 'b', 'c', 0x80, 0x85, 'x'});
    auto events = recorder.waitFor(4);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[1].bytes, (B{'a'}));
    EXPECT_EQ(events[2].bytes, (B{'b', 'c'}));
    EXPECT_EQ(events[3].code, 0);
    EXPECT_TRUE(events[3].bytes.empty());
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(recorder.now().size(), 4u);
    // These four bytes carry no prefix; they complete the frame begun in the previous read.
    peer.send({'y', 'z', 'w', 'v'});
    events = recorder.waitFor(5);
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[4].bytes, (B{'x', 'y', 'z', 'w', 'v'}));
}

TEST_F(SocketClientTest, ProtocolErrorsAndServerCloseBecomeEvent102) {
    connect();
    // 0x05 has none of the marker bits that the valid prefixes in these tests begin with, so no
    // length can be read and the connection ends.
    peer.send({0x05, 'x', 'y'});
    auto events = recorder.waitFor(2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].code, 102);
    EXPECT_EQ(events[1].reason, "Zorv.Mgr.SocketClient readLength, invalid number:3");
    EXPECT_FALSE(client->IsConnected());

    // The same client can connect again after a protocol error, and the events go on counting: 101
    // at index 2, then the close at 3.
    client->ConnectServer("127.0.0.1", peer.port());
    ASSERT_TRUE(peer.accept());
    // Waiting for the connect event first keeps the close from racing with it.
    recorder.waitFor(3);
    peer.closeClient();
    events = recorder.waitFor(4);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[2].code, 101);
    EXPECT_EQ(events[3].code, 102);
    EXPECT_EQ(events[3].reason, "10101");
}

TEST_F(SocketClientTest, AResetReadIsEvent102WithTheErrorNumber) {
    connect();
    // Unlike the orderly close above, a reset makes the read itself fail, so the reason is the
    // error's number.
    peer.resetClient();
    auto events = recorder.waitFor(2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].code, 102);
    EXPECT_EQ(events[1].reason, "10054");  // what the scripts compare against, not the error's text
}

// A prefix announcing a body above the client's maximum ends the connection as soon as the prefix
// arrives, before any of the body is buffered; a body of exactly the maximum is delivered.
TEST(SocketClientFrames, AFrameAboveTheMaximumEndsTheConnection) {
    struct Case {
        const char* name;
        std::size_t maxFrame;
        B bytes;
        int code;
        std::string reason;
    };
    // The prefix announces 100 bytes; growing the vector to 102 adds exactly that many body bytes
    // after the two of the prefix.
    B hundred{0x40, 100};
    hundred.resize(102, 7);
    // In the first case 0x3F is the four-byte marker 0x20 plus 0x1F, so the length is 0x1FFFFFFF =
    // 536870911. Only three body bytes follow, so the error cannot depend on the body having
    // arrived.
    const Case cases[] = {
        {"the largest prefix, default limit", SocketClient::DefaultMaxFrameBytes, {0x3F, 0xFF, 0xFF, 0xFF, 1, 2, 3}, 102,
         "Zorv.Mgr.SocketClient frame of 536870911 bytes is larger than the 16777216-byte limit"},
        {"one above a set limit", 99, hundred, 102, "Zorv.Mgr.SocketClient frame of 100 bytes is larger than the 99-byte limit"},
        {"exactly a set limit", 100, hundred, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IoPool pool{2};
        test::TcpTestPeer peer;
        EventRecorder recorder;
        auto client = std::make_shared<SocketClient>(pool.context(), recorder.sink(), c.maxFrame);
        client->ConnectServer("127.0.0.1", peer.port());
        ASSERT_TRUE(peer.accept());
        ASSERT_EQ(recorder.waitFor(1).size(), 1u);
        peer.send(c.bytes);
        auto events = recorder.waitFor(2);
        // Retiring comes before the size check, because a failed ASSERT leaves the test at once
        // and would skip it.
        client->Retire();
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[1].code, c.code);
        EXPECT_EQ(events[1].reason, c.reason);
    }
}

TEST_F(SocketClientTest, SendingWhileNotConnectedIsEvent102) {
    std::vector<std::string> errors;
    LogCapture capture([&](LogLevel level, std::string_view t) {
        if (level == LogLevel::Error) errors.emplace_back(t);
    });
    // The client was never connected. The send is dropped, and the failure is both logged and
    // reported as an event.
    client->WriteMessage({0x81, 1});
    auto events = recorder.waitFor(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].code, 102);
    EXPECT_EQ(events[0].reason, "client.Connected is false");
    EXPECT_EQ(errors, std::vector<std::string>{"client.connected----->>false"});
}

TEST_F(SocketClientTest, RefusedConnectIsEvent103WithTheErrorNumber) {
    // The port is read while the peer still listens; afterwards nobody accepts on it, so the
    // connect is refused.
    int port = peer.port();
    peer.stopListening();
    client->ConnectServer("127.0.0.1", port);
    auto events = recorder.waitFor(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].code, 103);
    EXPECT_EQ(events[0].reason, "10061");  // the Windows Sockets number, on every host
}

TEST_F(SocketClientTest, ReconnectUsesTheLastHostAndDropsLeftoverBytes) {
    connect();
    // A frame declaring 200 bytes of which 3 arrived: they are kept, and die with the connection.
    peer.send({0x40, 0xC8, 1, 2, 3});
    std::this_thread::sleep_for(50ms);
    // If the old bytes survived, the next frame's two bytes would be taken as part of the
    // unfinished 200-byte body and no third event would come.
    client->ReConnectServer();
    ASSERT_TRUE(peer.accept());
    auto events = recorder.waitFor(2);
    ASSERT_EQ(events.size(), 2u);
    // A reconnect reports 104 instead of 101, and dropping the old connection adds no 102 of its
    // own.
    EXPECT_EQ(events[1].code, 104);
    EXPECT_EQ(client->LastConnectedPort(), peer.port());
    peer.send({0x81, 'k'});
    events = recorder.waitFor(3);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[2].code, 0);
    EXPECT_EQ(events[2].bytes, (B{'k'}));
}

TEST_F(SocketClientTest, SendsFramesInOrderAndRetiredClientsStaySilent) {
    connect();
    // WriteMessage gets complete frames, prefix included, and adds nothing to them: 50 frames of 2
    // bytes are 100 bytes on the wire, with the payloads at the odd positions.
    for (std::uint8_t i = 0; i < 50; ++i) client->WriteMessage({0x81, i});
    B got = peer.receive(100);
    ASSERT_EQ(got.size(), 100u);
    for (std::uint8_t i = 0; i < 50; ++i) EXPECT_EQ(got[2 * i + 1], i);
    client->Retire();
    // The frame is valid, so only the retirement explains why the count stays at the single
    // connect event.
    peer.send({0x81, 'z'});
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(recorder.now().size(), 1u);
}

TEST_F(SocketClientTest, TheConnectedSocketHasNoDelayAndOneSecondTimeouts) {
    // There is no socket before the first connect, and -1 stands for that.
    EXPECT_EQ(client->NativeHandle(), -1);
    connect();
    const int fd = client->NativeHandle();
    ASSERT_GE(fd, 0);
    int noDelay = 0;
    socklen_t size = sizeof noDelay;
    ASSERT_EQ(::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, &size), 0);
    // The option only promises a non-zero value when it is on, so 1 is not expected literally.
    EXPECT_NE(noDelay, 0);
    for (int option : {SO_SNDTIMEO, SO_RCVTIMEO}) {
        timeval timeout{};
        size = sizeof timeout;
        ASSERT_EQ(::getsockopt(fd, SOL_SOCKET, option, &timeout, &size), 0);
        // Seconds and microseconds are combined into milliseconds, so the check does not depend on
        // how the second is split between the two fields.
        EXPECT_EQ(timeout.tv_sec * 1000 + timeout.tv_usec / 1000, 1000) << option;
    }
}

TEST_F(SocketClientTest, APeerThatNeverReadsEndsTheConnectionAtTheQueueCap) {
    connect();
    // The peer reads nothing: once the kernel's buffers are full, frames wait in the client's queue.
    const B message(1024 * 1024, 0x81);
    std::vector<Event> events;
    // The loop writes at most 64 MiB and stops as soon as the second event shows up. It polls with
    // now() so that no waiting slows down the filling of the queue.
    for (int i = 0; i < 64 && events.size() < 2; ++i) {
        client->WriteMessage(message);
        events = recorder.now();
    }
    events = recorder.waitFor(2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].code, 102);
    // Only the beginning and the cap are compared. How many bytes were waiting depends on how much
    // the kernel took, so that number is left open.
    EXPECT_EQ(events[1].reason.rfind("send queue full: ", 0), 0u) << events[1].reason;
    EXPECT_NE(events[1].reason.find(" bytes waiting, cap " + std::to_string(SocketClient::MaxQueuedBytes)), std::string::npos)
        << events[1].reason;
    EXPECT_FALSE(client->IsConnected());
    client->WriteMessage({0x81, 1});  // the connection is gone: a send is the usual 102
    events = recorder.waitFor(3);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[2].reason, "client.Connected is false");
}

TEST(SocketErrors, SystemErrorsTakeTheirWindowsSocketsNumbers) {
    // Two codes share a number: a broken pipe reports 10054, just like a reset. ENOENT and EIO
    // stand for errors without a Windows Sockets number, which come back unchanged.
    const std::pair<int, int> cases[] = {
        {ECONNREFUSED, 10061}, {ECONNRESET, 10054},   {ECONNABORTED, 10053}, {ETIMEDOUT, 10060},  {EHOSTUNREACH, 10065},
        {ENETUNREACH, 10051},  {EADDRINUSE, 10048},   {ENOTCONN, 10057},     {ESHUTDOWN, 10058},  {ENETDOWN, 10050},
        {EHOSTDOWN, 10064},    {EADDRNOTAVAIL, 10049}, {EINPROGRESS, 10036}, {EALREADY, 10037},   {EWOULDBLOCK, 10035},
        {EISCONN, 10056},      {ENETRESET, 10052},    {ENOBUFS, 10055},      {EMSGSIZE, 10040},   {EPIPE, 10054},
        {EINVAL, 10022},       {EACCES, 10013},       {ENOENT, ENOENT},      {EIO, EIO},
    };
    for (const auto& [os, number] : cases) {
        SCOPED_TRACE(os);
        EXPECT_EQ(windowsSocketsNumber(os), number);
        // The overload for asio errors must agree with the plain one when the category is the
        // system's.
        EXPECT_EQ(windowsSocketsNumber(asio::error_code(os, asio::system_category())), number);
    }
    const asio::error_code notFound = asio::error::host_not_found;
    EXPECT_EQ(windowsSocketsNumber(notFound), notFound.value());  // not a system error: its own value
}

}  // namespace
}  // namespace tw
