#pragma once
// SocketClient: the one TCP connection to the game server. It resolves the host, connects
// asynchronously, keeps one read outstanding, cuts the received stream into frames (length prefix,
// then body) and sends frames. Everything it learns becomes an event handed to its sink, the network
// manager's queue: 0 a received body (its bytes in a FrameBytes), 101 connected, 102 connection
// error (the reason in a ByteBuffer), 103 connect failed, 104 reconnected. It never calls the scripts.
//
// Threads: ConnectServer, ReConnectServer, SendMessage, WriteMessage, Close and IsConnected run on
// the main thread; the completions OnConnect, OnRead and OnWrite run on the IoPool's threads.
// `connectionLock` guards the current connection, its socket, its receive buffer and its write
// queue, and is held by every completion from start to end (frame splitting and queueing
// included). It is re-entrant: a read completion reaches Close through OnDisconnected. Events are
// handed to the sink while it may be held, and the sink takes the network manager's queue lock:
// the order is always connection lock, then queue lock, never the reverse.
//
// Each connect makes a new Connection with its own receive buffer, so bytes of an unfinished frame
// never reach the next connection; a completion whose Connection is no longer the current one (after
// Close, a new connect or a reconnect) returns without acting. Once Retire()d, a client queues
// nothing more. Socket error numbers in reasons are in the Windows Sockets numbering whatever the
// host ("10061" a refused connect, "10054" a read ended by a reset; see net/SocketErrors.h); the
// server closing the connection is reported as "10101". A frame whose prefix announces a body above
// the client's maximum frame size ends the connection with event 102 naming the length and the
// limit (see FrameSplitter).
//
// The connected socket has Nagle's algorithm off and 1000 ms send and receive time-outs.
// At most MaxQueuedBytes of outgoing frames wait per connection (the one being written included):
// a message that would pass the cap ends the connection with event 102, reason
// "send queue full: <n> bytes waiting, cap <MaxQueuedBytes>", so a peer that never reads cannot
// make the queue grow without bound.
//
// Ownership: the client makes its sockets on an io_context it does not own (the network manager's
// IoPool); the context must outlive the client's sockets. Pending completions hold the client and
// their connection, so both live until those completions ran or were destroyed with the context.
#include <asio/ip/tcp.hpp>

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/ByteBuffer.h"
#include "net/FrameSplitter.h"

namespace tw {

// A queued event: a received body (code 0) holds its frame's bytes alone, so queueing and dropping
// one costs no reference counting; every other event, and a message queued by a script, holds a
// shared buffer (or none).
struct NetEvent {
    int code = 0;
    FrameBytes frame;
    std::shared_ptr<ByteBuffer> buffer;

    NetEvent(int code, std::shared_ptr<ByteBuffer> buffer) : code(code), buffer(std::move(buffer)) {}
    explicit NetEvent(FrameBytes received) : frame(std::move(received)) {}
    // The event's bytes as a shared buffer: the received frame's (taken over) or the queued one.
    std::shared_ptr<ByteBuffer> shareBuffer();
};

class SocketClient : public std::enable_shared_from_this<SocketClient> {
public:
    // Receives events in order; the frames of one read arrive together.
    using EventSink = std::function<void(std::vector<NetEvent>& events)>;
    enum class DisType { Exception = -1, Disconnect = -2 };
    static constexpr int MAX_READ = 8192;
    static constexpr const char* FullName = "Zorv.Mgr.SocketClient";
    static constexpr std::size_t MaxQueuedBytes = 16 * 1024 * 1024;
    static constexpr std::size_t DefaultMaxFrameBytes = FrameSplitter::DefaultMaxBody;

    SocketClient(asio::io_context& io, EventSink sink, std::size_t maxFrameBytes = DefaultMaxFrameBytes);
    ~SocketClient();

    void OnRegister();
    void OnRemove();
    bool IsConnected() const;
    void ConnectServer(const std::string& host, int port);
    void SendConnect(const std::string& domainName, int port) { ConnectServer(domainName, port); }
    void ReConnectServer();
    // Sends the buffer's bytes (a whole frame) and closes the buffer.
    void SendMessage(ByteBuffer& buffer);
    void WriteMessage(const Bytes& message);
    void SessionSend(const Bytes& bytes) { WriteMessage(bytes); }
    void Close();
    // Closes the connection and stops every further event from this client.
    void Retire();
    // The descriptor of the connected socket, -1 when not connected (for inspecting socket options).
    int NativeHandle() const;
    const std::string& LastConnectedHost() const { return lastConnectedHost; }
    int LastConnectedPort() const { return lastConnectedPort; }
    std::size_t MaxFrameBytes() const { return maxFrameBytes_; }

private:
    struct Connection;

    void connect(const std::string& host, int port, bool reconnect);
    void OnConnect(const std::shared_ptr<Connection>& connection, const asio::error_code& error, bool reconnect);
    void beginRead(const std::shared_ptr<Connection>& connection);
    void OnRead(const std::shared_ptr<Connection>& connection, const asio::error_code& error, std::size_t n);
    void OnReceive(Connection& connection, std::size_t length);
    void beginWrite(const std::shared_ptr<Connection>& connection);
    void OnWrite(const std::shared_ptr<Connection>& connection, const asio::error_code& error);
    void OnDisconnected(DisType dis, const std::string& msg);
    void queue(int code, std::shared_ptr<ByteBuffer> buffer);
    void queue(std::vector<NetEvent>& events);
    void abandonCurrent();

    asio::io_context& io_;
    mutable std::recursive_mutex connectionLock;
    std::shared_ptr<Connection> client;
    std::string lastConnectedHost;
    int lastConnectedPort = 0;
    EventSink sink_;
    bool retired_ = false;
    std::size_t maxFrameBytes_;
};

}  // namespace tw
