#pragma once
namespace tw {
// Registers ByteBuffer, EProtocolType and CNetworkManager for the scripts.
void bindNetClasses();
}
