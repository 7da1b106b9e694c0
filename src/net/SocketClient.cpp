/*
 * Runs one TCP connection from resolving the host to reporting its end, as a chain of asynchronous
 * completions. connect installs a fresh Connection as `client`; OnConnect marks it connected,
 * queues the event and starts the read loop, in which OnRead hands the bytes to OnReceive for
 * splitting and then starts the next read. WriteMessage appends to the connection's queue, which
 * OnWrite drains one message at a time. Connect and read failures end in OnDisconnected, which
 * closes before it queues the reason. Handlers of a replaced connection can still arrive, so
 * completions compare theirs with `client` before carrying on.
 */
#include "net/SocketClient.h"

#include <asio/connect.hpp>
#include <asio/write.hpp>

#include <cstring>
#include <sys/socket.h>
#include <sys/time.h>

#include "net/FrameSplitter.h"
#include "net/SocketErrors.h"
#include "platform/engine/Log.h"

namespace tw {

// State of one connect attempt and, if it succeeds, of the live connection. Completion handlers
// share ownership, so the buffers stay valid for an operation that outlasts `client`.
struct SocketClient::Connection {
    Connection(asio::io_context& io, std::size_t maxFrameBytes) : socket(io), frames(maxFrameBytes) {}
    asio::ip::tcp::socket socket;
    bool connected = false;
    FrameSplitter frames;
    std::array<std::uint8_t, MAX_READ> byteBuffer{};
    // While `writing` is set, the front element is the message being sent. It must stay here until
    // OnWrite, because async_write refers to its bytes without copying them.
    std::deque<std::shared_ptr<const Bytes>> writes;
    std::size_t queuedBytes = 0;  // the bytes of `writes`
    bool writing = false;
};

namespace {

// Set on the socket that connected: the range form of async_connect closes and reopens the socket
// for each endpoint it tries, so options set before it would be lost.
void setOptions(asio::ip::tcp::socket& socket) {
    timeval oneSecond{1, 0};
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_SNDTIMEO, &oneSecond, sizeof oneSecond);
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &oneSecond, sizeof oneSecond);
    // Throws on failure, which OnConnect turns into a failed connect.
    socket.set_option(asio::ip::tcp::no_delay(true));
}

}  // namespace

SocketClient::SocketClient(asio::io_context& io, EventSink sink, std::size_t maxFrameBytes)
    : io_(io), sink_(std::move(sink)), maxFrameBytes_(maxFrameBytes) {}

SocketClient::~SocketClient() = default;

void SocketClient::OnRegister() {}

void SocketClient::OnRemove() { Close(); }

bool SocketClient::IsConnected() const {
    std::lock_guard lock(connectionLock);
    // `client` is already set while a connect is pending, so the flag has to be tested as well.
    return client && client->connected;
}

int SocketClient::NativeHandle() const {
    std::lock_guard lock(connectionLock);
    return client && client->connected ? client->socket.native_handle() : -1;
}

std::shared_ptr<ByteBuffer> NetEvent::shareBuffer() {
    // The frame is moved, not copied, so its bytes go to the first caller.
    if (frame) return std::make_shared<ByteBuffer>(std::move(frame));
    return buffer;
}

void SocketClient::queue(int code, std::shared_ptr<ByteBuffer> buffer) {
    std::vector<NetEvent> one;
    one.emplace_back(code, std::move(buffer));
    queue(one);
}

// The gate to the sink for both overloads. Testing `retired_` under the lock means that no event
// can slip out once Retire has returned.
void SocketClient::queue(std::vector<NetEvent>& events) {
    std::lock_guard lock(connectionLock);
    if (!retired_ && !events.empty()) sink_(events);
}

// Ends an established connection without queueing an event; one still connecting is left to
// abandonCurrent.
void SocketClient::Close() {
    std::lock_guard lock(connectionLock);
    if (!client || !client->connected) return;
    asio::error_code ignored;
    client->socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    client->socket.close(ignored);
    // Pending handlers keep their own reference to this Connection, so the flag is cleared on the
    // object before `client` lets go of it.
    client->connected = false;
    client.reset();
}

void SocketClient::abandonCurrent() {
    // A connection still connecting is forgotten; closing its socket makes its completion arrive
    // aborted, and it is dropped as no longer current.
    if (!client) return;
    asio::error_code ignored;
    client->socket.close(ignored);
    client.reset();
}

void SocketClient::Retire() {
    std::lock_guard lock(connectionLock);
    retired_ = true;
    // Close covers an established connection and abandonCurrent one still connecting; both are
    // needed to leave no current connection.
    Close();
    abandonCurrent();
}

void SocketClient::ConnectServer(const std::string& host, int port) { connect(host, port, false); }

void SocketClient::ReConnectServer() { connect(lastConnectedHost, lastConnectedPort, true); }

void SocketClient::connect(const std::string& host, int port, bool reconnect) {
    std::lock_guard lock(connectionLock);
    try {
        Close();
        abandonCurrent();
        asio::ip::tcp::resolver resolver(io_);
        // This resolve is synchronous: the caller waits for it with the lock held, and a failure
        // throws into the catch below.
        auto endpoints = resolver.resolve(host, std::to_string(port));
        if (endpoints.empty()) {
            Log::error("host invalid");
            return;
        }
        auto connection = std::make_shared<Connection>(io_, maxFrameBytes_);
        // Stored after resolving succeeded, so a host that cannot be resolved does not replace the
        // target of ReConnectServer.
        lastConnectedHost = host;
        lastConnectedPort = port;
        client = connection;
        // Requires the client to be owned by a shared_ptr; the handler's copy keeps it alive until
        // the connect completes.
        auto self = shared_from_this();
        asio::async_connect(connection->socket, endpoints,
                            [self, connection, reconnect](const asio::error_code& error, const asio::ip::tcp::endpoint&) {
                                self->OnConnect(connection, error, reconnect);
                            });
    } catch (const std::exception& e) {
        Close();
        abandonCurrent();
        OnDisconnected(reconnect ? DisType::Exception : DisType::Disconnect, e.what());
    }
}

void SocketClient::OnConnect(const std::shared_ptr<Connection>& connection, const asio::error_code& error, bool reconnect) {
    std::lock_guard lock(connectionLock);
    // A handler of an abandoned attempt must not touch the connection that replaced it, nor report
    // a failure for it.
    if (connection != client || error == asio::error::operation_aborted) return;
    if (error) {
        // Dropped first, so that Close inside OnDisconnected finds nothing to do.
        client.reset();
        OnDisconnected(reconnect ? DisType::Exception : DisType::Disconnect, std::to_string(windowsSocketsNumber(error)));
        return;
    }
    try {
        setOptions(connection->socket);
    } catch (const std::exception& e) {
        client.reset();
        asio::error_code ignored;
        connection->socket.close(ignored);
        OnDisconnected(reconnect ? DisType::Exception : DisType::Disconnect, e.what());
        return;
    }
    connection->connected = true;
    queue(reconnect ? 104 : 101, std::make_shared<ByteBuffer>());
    beginRead(connection);
}

void SocketClient::beginRead(const std::shared_ptr<Connection>& connection) {
    auto self = shared_from_this();
    // One read is outstanding at a time: this is called once after connecting and then at the end
    // of each successful OnRead.
    connection->socket.async_read_some(
        asio::buffer(connection->byteBuffer),
        [self, connection](const asio::error_code& error, std::size_t n) { self->OnRead(connection, error, n); });
}

void SocketClient::OnRead(const std::shared_ptr<Connection>& connection, const asio::error_code& error, std::size_t n) {
    std::lock_guard lock(connectionLock);
    if (connection != client || !connection->connected) return;
    try {
        // An orderly end of the stream has no socket error number of its own here, so it gets a
        // fixed reason.
        if (error == asio::error::eof || (!error && n < 1)) {
            OnDisconnected(DisType::Exception, "10101");
            return;
        }
        if (error) {
            // The scripts compare reasons against socket error numbers ("10054" a reset), as for
            // a failed connect; the text goes to the log.
            Log::error(error.message());
            OnDisconnected(DisType::Exception, std::to_string(windowsSocketsNumber(error)));
            return;
        }
        // Throws when the splitter refuses the stream; the catch below then ends the connection,
        // and no further read is started.
        OnReceive(*connection, n);
        std::memset(connection->byteBuffer.data(), 0, connection->byteBuffer.size());
        beginRead(connection);
    } catch (const std::exception& e) {
        Log::error(e.what());
        OnDisconnected(DisType::Exception, e.what());
    }
}

void SocketClient::OnReceive(Connection& c, std::size_t length) {
    // The frames of one read are queued together, in order, before the next read begins; frames cut
    // before a protocol error still reach the queue ahead of the error event.
    std::vector<NetEvent> frames;
    // Queues from its destructor, so the frames already cut are delivered while an exception from
    // feed is still unwinding, before OnRead's catch queues event 102.
    struct Flush {
        SocketClient& client;
        std::vector<NetEvent>& frames;
        ~Flush() { client.queue(frames); }
    } flush{*this, frames};
    c.frames.feed(c.byteBuffer.data(), length, [&frames](const std::uint8_t* body, std::size_t size) {
        frames.emplace_back(FrameBytes::copyOf(body, size));
    });
}

void SocketClient::SendMessage(ByteBuffer& buffer) {
    WriteMessage(buffer.ToBytes());
    buffer.Close();
}

void SocketClient::WriteMessage(const Bytes& message) {
    std::lock_guard lock(connectionLock);
    if (client && client->connected) {
        // Subtracting avoids overflow, and `queuedBytes` cannot exceed the cap because of this
        // very test. With 16777000 of 16777216 bytes queued, a message of 216 bytes still fits and
        // one of 217 ends the connection.
        if (message.size() > MaxQueuedBytes - client->queuedBytes) {
            const std::string reason = "send queue full: " + std::to_string(client->queuedBytes) + " bytes waiting, cap " +
                                       std::to_string(MaxQueuedBytes);
            Log::error(reason);
            OnDisconnected(DisType::Exception, reason);
            return;
        }
        client->queuedBytes += message.size();
        client->writes.push_back(std::make_shared<const Bytes>(message));
        // With a write in progress, queueing is enough: OnWrite picks the message up.
        if (!client->writing) beginWrite(client);
        return;
    }
    Log::error("client.connected----->>false");
    OnDisconnected(DisType::Exception, "client.Connected is false");
}

void SocketClient::beginWrite(const std::shared_ptr<Connection>& connection) {
    // Writes leave one after another: a message is never interleaved with the next.
    connection->writing = true;
    auto self = shared_from_this();
    asio::async_write(connection->socket, asio::buffer(*connection->writes.front()),
                      [self, connection](const asio::error_code& error, std::size_t) { self->OnWrite(connection, error); });
}

void SocketClient::OnWrite(const std::shared_ptr<Connection>& connection, const asio::error_code& error) {
    std::lock_guard lock(connectionLock);
    connection->writing = false;
    if (!connection->writes.empty()) {
        // The size is subtracted before the pop, while the front message still exists; failed
        // writes release their share too.
        connection->queuedBytes -= connection->writes.front()->size();
        connection->writes.pop_front();
    }
    if (error) {
        // An aborted write is the normal result of closing the socket locally, so it is not
        // logged.
        if (error != asio::error::operation_aborted) Log::error("OnWrite--->>>" + error.message());
        return;
    }
    if (connection == client && connection->connected && !connection->writes.empty()) beginWrite(connection);
}

// Ends the connection and reports why. A failed first connect passes Disconnect and gives event
// 103; a failed reconnect, a read error or a refused send passes Exception and gives 102.
void SocketClient::OnDisconnected(DisType dis, const std::string& msg) {
    std::lock_guard lock(connectionLock);
    Close();
    auto buffer = std::make_shared<ByteBuffer>();
    buffer->WriteUTF(msg);
    queue(dis == DisType::Exception ? 102 : 103, std::move(buffer));
}

}  // namespace tw
