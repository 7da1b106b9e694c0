#pragma once
// A game-server stand-in on 127.0.0.1 for tests: accepts connections one at a time, sends chosen
// bytes (a pause between sends makes them separate reads on the other side), reads what the client
// sent, and closes when told. Every wait is bounded.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace tw::test {

class TcpTestPeer {
public:
    TcpTestPeer();
    ~TcpTestPeer();
    TcpTestPeer(const TcpTestPeer&) = delete;
    TcpTestPeer& operator=(const TcpTestPeer&) = delete;

    int port() const { return port_; }
    // Waits for the next connection; false after the time-out.
    bool accept(std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));
    void send(const std::vector<std::uint8_t>& bytes);
    // Sends each part, pausing between them so that each arrives as its own read.
    void sendInParts(const std::vector<std::vector<std::uint8_t>>& parts,
                     std::chrono::milliseconds pause = std::chrono::milliseconds(60));
    // Reads until `count` bytes arrived or the time-out passed.
    std::vector<std::uint8_t> receive(std::size_t count, std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));
    void closeClient();
    // Closes the connection with a reset (RST) instead of an orderly close.
    void resetClient();
    // Stops listening, so that connects are refused.
    void stopListening();

private:
    int listenFd_ = -1;
    int clientFd_ = -1;
    int port_ = 0;
};

}  // namespace tw::test
