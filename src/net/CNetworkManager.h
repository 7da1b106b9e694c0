#pragma once
// CNetworkManager: the scripts' entry to the game connection and the bridge from the socket
// client's pool threads to the main thread. Events (NetEvent) are queued from any thread; once per
// frame the main thread drains the queue: code 0 to the script function "ProtocolManager.recieve",
// connection events to CLuaManager's hooks. A received frame is owned by its event alone until the
// drain builds the script's ByteBuffer around it, inside the buffer's userdata (the garbage collector
// then owns it); a frame drained with no script state is freed there. It also frames outgoing
// messages: the body's length prefix, then the body.
//
// Threads: AddEvent holds `lockObject` only while appending; Update holds it only while moving the
// queued events to its own list (`taken`, main thread only) and dispatches them one at a time with
// no lock held, so handlers may send, close or queue more events (those are handled in the same
// drain, behind the ones already queued). A handler that calls Update itself goes on with the same
// list, so every event is still dispatched in queue order.
//
// Ownership: the manager owns the IoPool its socket clients run on (made by the first Init) and
// the current socket client. Destruction retires the client, then destroys the pool: its threads
// are joined and the completions still pending are destroyed, so no socket outlives its context.
// Pool threads call AddEvent with the socket client's connection lock held: the order is always
// connection lock, then `lockObject`; the main thread never holds `lockObject` while calling into the
// socket client.
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "net/ByteBuffer.h"
#include "net/SocketClient.h"
#include "platform/iopool/IoPool.h"

namespace tw {

class ScriptState;

enum class EProtocolType { Connect = 101, Exception = 102, ConnectFailed = 103, Reconnect = 104, UserDisconnect = 105 };

class CNetworkManager {
public:
    static constexpr const char* protocolManager = "ProtocolManager";
    static constexpr const char* protocolReceive = "recieve";

    static CNetworkManager& Inst();
    CNetworkManager() = default;
    ~CNetworkManager();

    // Makes a new socket client; a previous one is closed and can deliver no more events.
    void Init();
    bool IsConnected();
    void AddEvent(int eventId, std::shared_ptr<ByteBuffer> byteBuffer);
    // Appends several events in order under one hold of the lock (the socket client's frames of one read).
    void AddEvents(std::vector<NetEvent>& batch);
    void Update();
    void CallMessageReceive(const std::string& moduleName, const std::string& funcName, std::shared_ptr<ByteBuffer> buffer);
    void SendConnect(const std::string& domainName, int port);
    void SendReconnect();
    void SendMessage(ByteBuffer& buffer);
    void CloseConnect();

    // The reason text carried by a 102 buffer: its bytes after the length prefix; the empty text for
    // an empty buffer. A buffer that does not start with a whole prefix throws ByteBufferError /
    // std::out_of_range with ByteBuffer's ReadLength messages.
    static std::string reasonOf(const std::shared_ptr<ByteBuffer>& buffer);

private:
    SocketClient& socket();
    void dispatch(NetEvent& event);
    // Calls the script function moduleName.funcName of `state` (none: nothing) with the message: a
    // shared ByteBuffer, or a received frame that becomes the script's own buffer.
    template <class Message>
    void callReceiver(ScriptState* state, std::string_view moduleName, std::string_view funcName, Message&& message);
    // Moves the queued events to `taken`; false when there were none.
    bool refill();

    static std::mutex lockObject;
    std::deque<NetEvent> events;
    std::deque<NetEvent> taken;  // taken out of `events`, not yet dispatched; main thread only
    std::unique_ptr<IoPool> pool;  // declared before the client: it must outlive the client's sockets
    std::shared_ptr<SocketClient> socketClient;
};

}  // namespace tw
