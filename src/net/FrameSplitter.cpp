#include "net/FrameSplitter.h"

#include "net/SocketClient.h"

namespace tw {

void FrameSplitter::invalid(std::size_t remaining) {
    throw FrameError(std::string(SocketClient::FullName) + " readLength, invalid number:" + std::to_string(remaining));
}

}  // namespace tw
