/*
 * Accepts connections on one thread and answers each on a thread of its own, looking the response
 * up by request path. The mutex guards what these threads share with the test: responses, recorded
 * requests, counters, the stop flag and the client lists. Waits are cut into short steps that look
 * at the stop flag, so destruction can end the accept loop first and the connections after it.
 */
#include "HttpTestServer.h"

#include "Loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace tw::test {

HttpTestServer::HttpTestServer() {
    // The socket listens before the thread starts, so the port is known and clients can connect
    // once the constructor returns.
    listenFd_ = listenOnLoopback(port_);
    thread_ = std::thread([this] { serve(); });
}

HttpTestServer::~HttpTestServer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    ::shutdown(listenFd_, SHUT_RDWR);
    // The accept thread is the only one that adds to the client lists, so once it has ended they
    // no longer change.
    thread_.join();
    {
        std::lock_guard lock(mutex_);
        // This wakes a connection thread blocked in recv or send, which would not see the stop
        // flag.
        for (int c : clientFds_) ::shutdown(c, SHUT_RDWR);
    }
    // The mutex is free here because each connection thread takes it on its way out; holding it
    // while joining would deadlock.
    for (auto& t : clientThreads_) t.join();
    for (int c : clientFds_) ::close(c);
    ::close(listenFd_);
}

void HttpTestServer::set(const std::string& path, Response response) {
    std::lock_guard lock(mutex_);
    responses_[path] = std::move(response);
}

std::vector<HttpTestServer::Request> HttpTestServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

int HttpTestServer::connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

int HttpTestServer::peakConcurrentRequests() const {
    std::lock_guard lock(mutex_);
    return peakAnswering_;
}

void HttpTestServer::serve() {
    while (true) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) break;
        }
        pollfd p{listenFd_, POLLIN, 0};
        // The 50 ms limit bounds how long a stop request goes unnoticed when nobody connects.
        if (::poll(&p, 1, 50) <= 0 || !(p.revents & POLLIN)) continue;
        int c = ::accept(listenFd_, nullptr, nullptr);
        if (c < 0) continue;
        std::lock_guard lock(mutex_);
        ++connections_;
        clientFds_.push_back(c);
        clientThreads_.emplace_back([this, c] { serveConnection(c); });
    }
}

void HttpTestServer::serveConnection(int fd) {
    while (true) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) break;
        }
        pollfd p{fd, POLLIN, 0};
        int ready = ::poll(&p, 1, 50);
        if (ready < 0) break;
        // An idle keep-alive connection stays open; the timeout only leads back to the stop flag.
        if (ready == 0) continue;
        if (!handle(fd)) break;
    }
    std::lock_guard lock(mutex_);
    // The descriptor is closed by the server's end when it stops, so that shutdown never meets a reused number.
    ::shutdown(fd, SHUT_RDWR);
}

// Reads and answers one request. True means the connection can carry another; false makes
// serveConnection shut it down.
bool HttpTestServer::handle(int fd) {
    std::string data;
    char buffer[4096];
    auto headerEnd = std::string::npos;
    // The header may arrive in several pieces, so reading goes on until its blank line is found.
    while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        data.append(buffer, static_cast<std::size_t>(n));
    }
    Request request;
    std::string head = data.substr(0, headerEnd);
    std::size_t lineEnd = head.find("\r\n");
    std::string first = head.substr(0, lineEnd);
    // The target lies between the first and last space: "GET /a?b=1 HTTP/1.1" has them at 3 and
    // 10, giving the six characters "/a?b=1". The query stays part of the path used for lookup.
    auto sp1 = first.find(' '), sp2 = first.rfind(' ');
    request.method = first.substr(0, sp1);
    request.path = first.substr(sp1 + 1, sp2 - sp1 - 1);
    std::size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (pos < head.size()) {
        std::size_t end = head.find("\r\n", pos);
        if (end == std::string::npos) end = head.size();
        std::string line = head.substr(pos, end - pos);
        auto colon = line.find(':');
        if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
            std::string value = line.substr(colon + 1);
            // A value of spaces alone becomes empty, since the search then returns npos and
            // everything is erased.
            value.erase(0, value.find_first_not_of(' '));
            request.headers[name] = value;
        }
        pos = end + 2;
    }
    std::size_t length = request.headers.count("content-length") ? std::stoul(request.headers["content-length"]) : 0;
    // The reads above may already have taken in part of the body, so the loop below fetches just
    // the rest.
    request.body = data.substr(headerEnd + 4);
    while (request.body.size() < length) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        request.body.append(buffer, static_cast<std::size_t>(n));
    }
    Response response{404, "not found"};
    {
        std::lock_guard lock(mutex_);
        // Recording comes before the delay and the drop, so requests() also lists requests that
        // get no answer.
        requests_.push_back(request);
        if (auto it = responses_.find(request.path); it != responses_.end()) response = it->second;
        peakAnswering_ = std::max(peakAnswering_, ++answering_);
    }
    // The destructor lowers the count on every return path below, including dropped and stalled
    // answers.
    struct Answered {
        HttpTestServer& server;
        ~Answered() {
            std::lock_guard lock(server.mutex_);
            --server.answering_;
        }
    } answered{*this};
    // A delayed answer waits in small steps, so that stopping the server is not held up.
    for (auto waited = std::chrono::milliseconds(0); waited < response.delay; waited += std::chrono::milliseconds(10)) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (response.dropConnection) return false;
    std::string out = "HTTP/1.1 " + std::to_string(response.status) + " X\r\n";
    // A 1000-byte body repeated 3 times announces 3000 bytes, though it is held in memory once.
    if (!response.noContentLength) out += "Content-Length: " + std::to_string(response.body.size() * response.repeat) + "\r\n";
    for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
    out += response.noContentLength ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
    bool plain = response.repeat == 1 && response.stallAfter == SIZE_MAX && response.trickle.count() == 0;
    if (plain) {
        out += response.body;
        ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
        // Without a length the client finds the end of the body by the connection closing, so it
        // must not be reused.
        return !response.noContentLength;
    }
    // A client that stops reading fills the socket buffer; after 5 seconds the blocked send gives
    // up and the thread can end.
    timeval sendLimit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
    if (::send(fd, out.data(), out.size(), MSG_NOSIGNAL) < 0) return false;
    // Waits up to `limit`, in small steps; false when the client has gone or the server stops.
    auto clientStays = [&](std::chrono::milliseconds limit) {
        for (auto waited = std::chrono::milliseconds(0); waited < limit; waited += std::chrono::milliseconds(10)) {
            {
                std::lock_guard lock(mutex_);
                if (stopping_) return false;
            }
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 10) > 0) {
                char byte;
                // Peeking tells a closed connection (0) from waiting data without consuming bytes
                // of a next request.
                if (::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0) return false;
            }
        }
        return true;
    };
    std::size_t sent = 0;
    for (std::size_t r = 0; r < response.repeat; ++r) {
        const std::string& b = response.body;
        for (std::size_t i = 0; i < b.size();) {
            // `sent` counts across repeats. With "abcd" sent twice and a stall after 5, the first
            // round sends 4 bytes, the second 1, then the stall begins. A stall point equal to the
            // full length is never reached, because the loops end first.
            if (sent >= response.stallAfter) {
                clientStays(std::chrono::seconds(60));
                return false;
            }
            std::size_t n = response.trickle.count() ? 1 : std::min(b.size() - i, response.stallAfter - sent);
            if (::send(fd, b.data() + i, n, MSG_NOSIGNAL) <= 0) return false;
            i += n;
            sent += n;
            if (response.trickle.count() && !clientStays(response.trickle)) return false;
        }
    }
    return !response.noContentLength;
}

}  // namespace tw::test
