/*
 * Throws feed's two errors, both starting with SocketClient's FullName; the refused prefix stays
 * buffered, so feeding the same splitter again throws again.
 */
#include "net/FrameSplitter.h"

#include "net/SocketClient.h"

namespace tw {

void FrameSplitter::invalid(std::size_t remaining) {
    throw FrameError(std::string(SocketClient::FullName) + " readLength, invalid number:" + std::to_string(remaining));
}

void FrameSplitter::tooLarge(std::size_t body) const {
    throw FrameError(std::string(SocketClient::FullName) + " frame of " + std::to_string(body) + " bytes is larger than the " +
                     std::to_string(maxBody_) + "-byte limit");
}

}  // namespace tw
