// Script bindings of the networking classes: ByteBuffer, EProtocolType and CNetworkManager.
#include "net/NetBinding.h"

#include "net/CNetworkManager.h"
#include "platform/binding/ClassBinder.h"

namespace tw {

// The quoted strings are the names scripts use: a C++ method can be renamed by changing its
// pointer here, but changing a string breaks the scripts that use it.
void bindNetClasses() {
    // Bytes arguments and results cross as Lua strings through the Stack specialization in
    // NetBinding.h. WriteBuffer and ReadBuffer go through lambdas because scripts exchange a
    // ScriptBytes there, which is unwrapped to its data or built around the result. StringBytesLen
    // needs no buffer, so its lambda ignores the object it is called on.
    defineClass<ByteBuffer>("ByteBuffer")
        .constructor<>()
        .constructor<const std::optional<Bytes>&>()
        .method("WriteByte", &ByteBuffer::WriteByte)
        .method("WriteBoolean", &ByteBuffer::WriteBoolean)
        .method("WriteShort", &ByteBuffer::WriteShort)
        .method("WriteInt", &ByteBuffer::WriteInt)
        .method("WriteLong", &ByteBuffer::WriteLong)
        .method("WriteFloat", &ByteBuffer::WriteFloat)
        .method("WriteDouble", &ByteBuffer::WriteDouble)
        .method("WriteString", &ByteBuffer::WriteString)
        .method("WriteUTF", &ByteBuffer::WriteUTF)
        .method("WriteBytes", &ByteBuffer::WriteBytes)
        .method("WriteBuffer", [](ByteBuffer& b, const ScriptBytes& s) { b.WriteBuffer(s.data); })
        .method("WriteBytesWithoutLen", &ByteBuffer::WriteBytesWithoutLen)
        .method("WriteLength", &ByteBuffer::WriteLength)
        .method("ReadByte", &ByteBuffer::ReadByte)
        .method("ReadBoolean", &ByteBuffer::ReadBoolean)
        .method("ReadShort", &ByteBuffer::ReadShort)
        .method("ReadInt", &ByteBuffer::ReadInt)
        .method("ReadLong", &ByteBuffer::ReadLong)
        .method("ReadFloat", &ByteBuffer::ReadFloat)
        .method("ReadDouble", &ByteBuffer::ReadDouble)
        .method("ReadString", &ByteBuffer::ReadString)
        .method("ReadUTF", &ByteBuffer::ReadUTF)
        .method("ReadBytes", &ByteBuffer::ReadBytes)
        .method("ReadBuffer", [](ByteBuffer& b) { return ScriptBytes{b.ReadBuffer()}; })
        .method("ReadLength", &ByteBuffer::ReadLength)
        .method("StringBytesLen", [](ByteBuffer&, const std::string& s) { return ByteBuffer::StringBytesLen(s); })
        .method("ToBytes", &ByteBuffer::ToBytes)
        .method("Flush", &ByteBuffer::Flush)
        .method("GetStreamLen", &ByteBuffer::GetStreamLen)
        .property("Position", &ByteBuffer::Position, &ByteBuffer::SetPosition)
        .method("Close", &ByteBuffer::Close);

    // These values are the event codes that CNetworkManager's dispatch switches on, so 103,
    // ConnectFailed here, ends in OnDisconnectServer. Code 0, a received message, has no name in
    // the enum.
    defineEnum<EProtocolType>("EProtocolType")
        .value("Connect", EProtocolType::Connect)
        .value("Exception", EProtocolType::Exception)
        .value("ConnectFailed", EProtocolType::ConnectFailed)
        .value("Reconnect", EProtocolType::Reconnect)
        .value("UserDisconnect", EProtocolType::UserDisconnect);

    // Inst hands out the address of the one static manager, while the constructor makes a separate
    // one with its own queue and connection. On either, Init must come before IsConnected,
    // CloseConnect and the Send methods, which otherwise throw std::logic_error.
    // CallMessageRecieve and SendConect are spelled differently from the C++ methods they call.
    defineClass<CNetworkManager>("CNetworkManager")
        .constructor<>()
        .staticProperty("Inst", [] { return &CNetworkManager::Inst(); })
        .method("Init", &CNetworkManager::Init)
        .method("IsConnected", &CNetworkManager::IsConnected)
        .method("AddEvent", &CNetworkManager::AddEvent)
        .method("Update", &CNetworkManager::Update)
        .method("CallMessageRecieve", &CNetworkManager::CallMessageReceive)
        .method("SendConect", &CNetworkManager::SendConnect)
        .method("SendReconnect", &CNetworkManager::SendReconnect)
        .method("SendMessage", &CNetworkManager::SendMessage)
        .method("CloseConnect", &CNetworkManager::CloseConnect);
}

}  // namespace tw
