/*
 * Plays the server end of a TCP connection with blocking sockets, holding one listening socket and
 * at most one client. A test calls accept() before sending or receiving, and a later accept()
 * replaces the earlier client. Descriptors are set to -1 once closed, so the close calls can be
 * repeated and the destructor can run them after a test already has.
 */
#include "TcpTestPeer.h"

#include "Loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

namespace tw::test {

TcpTestPeer::TcpTestPeer() {
    listenFd_ = listenOnLoopback(port_);
}

TcpTestPeer::~TcpTestPeer() {
    closeClient();
    stopListening();
}

bool TcpTestPeer::accept(std::chrono::milliseconds timeout) {
    if (listenFd_ < 0) return false;
    pollfd p{listenFd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
    // The old client is dropped only once a new connection is waiting, so a time-out leaves it
    // open.
    closeClient();
    clientFd_ = ::accept(listenFd_, nullptr, nullptr);
    int one = 1;
    ::setsockopt(clientFd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return clientFd_ >= 0;
}

void TcpTestPeer::send(const std::vector<std::uint8_t>& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
        // SIGPIPE that would end the test process.
        ssize_t n = ::send(clientFd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

void TcpTestPeer::sendInParts(const std::vector<std::vector<std::uint8_t>>& parts, std::chrono::milliseconds pause) {
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) std::this_thread::sleep_for(pause);
        send(parts[i]);
    }
}

std::vector<std::uint8_t> TcpTestPeer::receive(std::size_t count, std::chrono::milliseconds timeout) {
    std::vector<std::uint8_t> out;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (out.size() < count) {
        // The wait is recomputed from one deadline, so data trickling in cannot extend the total
        // time-out.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{clientFd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        std::uint8_t buffer[4096];
        ssize_t n = ::recv(clientFd_, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        // A read takes up to 4096 bytes, so the result can be longer than `count`; on time-out or
        // close it is shorter.
        out.insert(out.end(), buffer, buffer + n);
    }
    return out;
}

void TcpTestPeer::closeClient() {
    if (clientFd_ >= 0) ::close(clientFd_);
    clientFd_ = -1;
}

void TcpTestPeer::resetClient() {
    if (clientFd_ >= 0) {
        // Lingering for zero seconds makes close() drop unsent data and send a reset.
        linger abort{1, 0};
        ::setsockopt(clientFd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    closeClient();
}

void TcpTestPeer::stopListening() {
    if (listenFd_ >= 0) ::close(listenFd_);
    listenFd_ = -1;
}

}  // namespace tw::test
