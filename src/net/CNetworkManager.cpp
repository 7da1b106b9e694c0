#include "net/CNetworkManager.h"

#include "appcore/HostSettings.h"
#include "net/LengthPrefix.h"
#include "platform/engine/Log.h"
#include "script/CLuaManager.h"

namespace tw {

std::mutex CNetworkManager::lockObject;

CNetworkManager& CNetworkManager::Inst() {
    static CNetworkManager instance;
    return instance;
}

CNetworkManager::~CNetworkManager() {
    if (socketClient) socketClient->Retire();
    socketClient.reset();
    pool.reset();  // joins the I/O threads, then destroys pending completions and their sockets
}

void CNetworkManager::Init() {
    if (socketClient) socketClient->Retire();
    if (!pool) pool = std::make_unique<IoPool>(2);
    socketClient = std::make_shared<SocketClient>(
        pool->context(), [this](std::vector<NetEvent>& batch) { AddEvents(batch); }, HostSettings::current().maxFrameBytes);
    socketClient->OnRegister();
}

SocketClient& CNetworkManager::socket() {
    if (!socketClient) throw std::logic_error("CNetworkManager has no socket client: call CNetworkManager.Inst:Init() first");
    return *socketClient;
}

bool CNetworkManager::IsConnected() { return socket().IsConnected(); }
void CNetworkManager::SendConnect(const std::string& domainName, int port) { socket().SendConnect(domainName, port); }
void CNetworkManager::SendReconnect() { socket().ReConnectServer(); }
void CNetworkManager::CloseConnect() { socket().Close(); }

void CNetworkManager::AddEvent(int eventId, std::shared_ptr<ByteBuffer> byteBuffer) {
    std::lock_guard lock(lockObject);
    events.emplace_back(eventId, std::move(byteBuffer));
}

void CNetworkManager::AddEvents(std::vector<NetEvent>& batch) {
    std::lock_guard lock(lockObject);
    for (auto& e : batch) events.push_back(std::move(e));
}

std::string CNetworkManager::reasonOf(const std::shared_ptr<ByteBuffer>& buffer) {
    if (!buffer) return {};
    Bytes bytes = buffer->ToBytes();
    if (bytes.empty()) return {};
    const auto prefix = lengthprefix::decode(bytes);
    if (prefix.status == lengthprefix::Decoded::Status::Invalid)
        throw ByteBufferError("ByteBuffer ReadLength, invalid number:" + std::to_string(bytes[0]));
    if (prefix.status == lengthprefix::Decoded::Status::NeedMore)
        throw std::out_of_range("Unable to read beyond the end of the stream.");
    return std::string(bytes.begin() + prefix.width, bytes.end());
}

void CNetworkManager::Update() {
    // Events leave in queue order, one at a time, also when a handler drains (or queues and drains)
    // itself: a nested drain goes on with the events already taken out, which were queued before
    // anything still in `events`. An event whose handler throws is spent; the rest stay for the next
    // drain, ahead of later ones.
    while (!taken.empty() || refill()) {
        NetEvent event = std::move(taken.front());
        taken.pop_front();
        // An emptied deque is not kept: keeping it measured the next burst of frames queued far
        // slower than with a new one (bench/NetBench.cpp). Once per batch, not per event.
        if (taken.empty()) std::deque<NetEvent>().swap(taken);
        dispatch(event);
    }
}

bool CNetworkManager::refill() {
    std::lock_guard lock(lockObject);
    if (events.empty()) return false;
    taken.swap(events);  // `taken` is empty and new: the queue goes on in a new deque
    return true;
}

void CNetworkManager::dispatch(NetEvent& event) {
    CLuaManager& scripts = CLuaManager::Inst();
    switch (event.code) {
        case 0:
            // A received frame moves into the script's buffer object itself, owned by the garbage
            // collector; a message queued by a script goes as the object it queued.
            if (event.frame)
                callReceiver(scripts.GetLuaState(), protocolManager, protocolReceive, Emplace<ByteBuffer, FrameBytes>{event.frame});
            else
                callReceiver(scripts.GetLuaState(), protocolManager, protocolReceive, std::move(event.buffer));
            break;
        case 101: scripts.OnConnectServer(101); break;
        case 102: scripts.OnConnectException(reasonOf(event.shareBuffer())); break;
        case 103: scripts.OnDisconnectServer(103); break;
        case 104:
            Log::info("reconnect success");
            scripts.OnReconnectServer(104);
            break;
        case 105:
            if (socketClient) socketClient->Close();
            scripts.OnUserDisconnectServer(105);
            break;
        default: break;
    }
}

void CNetworkManager::CallMessageReceive(const std::string& moduleName, const std::string& funcName,
                                         std::shared_ptr<ByteBuffer> buffer) {
    callReceiver(CLuaManager::Inst().GetLuaState(), moduleName, funcName, std::move(buffer));
}

template <class Message>
void CNetworkManager::callReceiver(ScriptState* state, std::string_view moduleName, std::string_view funcName, Message&& message) {
    if (!state) return;
    // Looked up on every call, straight on the stack: no reference is kept between messages.
    if (!state->callField(moduleName, funcName, std::forward<Message>(message)))
        Log::error("script function not found: " + std::string(moduleName) + "." + std::string(funcName));
}

void CNetworkManager::SendMessage(ByteBuffer& buffer) {
    SocketClient& client = socket();
    Bytes body = buffer.ToBytes();
    ByteBuffer frame;
    frame.WriteLength(static_cast<int>(buffer.GetStreamLen()));
    frame.WriteBytesWithoutLen(body);
    client.SendMessage(frame);
}

}  // namespace tw
