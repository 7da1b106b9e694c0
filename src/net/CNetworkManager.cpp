#include "net/CNetworkManager.h"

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
}

void CNetworkManager::Init() {
    if (socketClient) socketClient->Retire();
    socketClient = std::make_shared<SocketClient>(
        [this](int code, std::shared_ptr<ByteBuffer> buffer) { AddEvent(code, std::move(buffer)); });
    socketClient->OnRegister();
}

SocketClient& CNetworkManager::socket() {
    if (!socketClient) throw std::logic_error("CNetworkManager has no socket client: call CNetworkManager.Inst:Init() first");
    return *socketClient;
}

bool CNetworkManager::IsConnected() { return socket().IsConnected(); }
void CNetworkManager::SendConect(const std::string& domainName, int port) { socket().SendConnect(domainName, port); }
void CNetworkManager::SendReconnect() { socket().ReConnectServer(); }
void CNetworkManager::CloseConnect() { socket().Close(); }

void CNetworkManager::AddEvent(int eventId, std::shared_ptr<ByteBuffer> byteBuffer) {
    std::lock_guard lock(lockObject);
    events.emplace_back(eventId, std::move(byteBuffer));
}

bool CNetworkManager::takeEvent(std::pair<int, std::shared_ptr<ByteBuffer>>& event) {
    std::lock_guard lock(lockObject);
    if (events.empty()) return false;
    event = std::move(events.front());
    events.pop_front();
    return true;
}

std::string CNetworkManager::reasonOf(const std::shared_ptr<ByteBuffer>& buffer) {
    if (!buffer) return {};
    Bytes bytes = buffer->ToBytes();
    if (bytes.empty()) return {};
    std::size_t prefix = bytes[0] >= 0x80 ? 1 : bytes[0] >= 0x40 ? 2 : bytes[0] >= 0x20 ? 4 : 0;
    if (prefix > bytes.size()) prefix = bytes.size();
    return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(prefix), bytes.end());
}

void CNetworkManager::Update() {
    std::pair<int, std::shared_ptr<ByteBuffer>> event;
    while (takeEvent(event)) {
        auto [code, buffer] = std::move(event);
        CLuaManager& scripts = CLuaManager::Inst();
        switch (code) {
            case 0: CallMessageRecieve(protocolManager, protocolRecieve, std::move(buffer)); break;
            case 101: scripts.OnConnectServer(101); break;
            case 102: scripts.OnConnectException(reasonOf(buffer)); break;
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
}

void CNetworkManager::CallMessageRecieve(const std::string& moudle, const std::string& funcName,
                                         std::shared_ptr<ByteBuffer> buffer) {
    ScriptState* state = CLuaManager::Inst().GetLuaState();
    if (!state) return;
    const std::string name = moudle + "." + funcName;
    ScriptFunction fn = state->function(name);
    if (!fn) {
        Log::error("script function not found: " + name);
        return;
    }
    fn.call(std::move(buffer));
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
