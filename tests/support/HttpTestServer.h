#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests: serves configured responses by path, records every
// request, can delay a path or drop the connection for it, and can play a hostile server: a body
// far longer than announced or sent without a length, a body that stalls part-way or trickles, a
// redirect. Each keep-alive connection is served on its own thread, so answers to several
// connections overlap; the server counts the connections it accepted and the most requests it was
// answering at once. Every wait is bounded, and a stalled or trickling answer ends as soon as the
// client goes away.
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tw::test {

class HttpTestServer {
public:
    struct Request {
        std::string method, path;
        std::map<std::string, std::string> headers;  // names in lower case
        std::string body;
    };
    struct Response {
        int status = 200;
        std::string body;
        std::chrono::milliseconds delay{0};
        bool dropConnection = false;  // close without answering
        std::vector<std::pair<std::string, std::string>> headers = {};  // extra headers, e.g. Location
        std::size_t repeat = 1;          // the body is sent this many times over (Content-Length counts them)
        bool noContentLength = false;    // no length: the body ends when the connection closes
        std::size_t stallAfter = SIZE_MAX;  // after this many body bytes nothing more is sent (up to 60 s)
        std::chrono::milliseconds trickle{0};  // the body goes one byte at a time, this far apart
    };

    HttpTestServer();
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    void set(const std::string& path, Response response);
    std::vector<Request> requests() const;
    int connections() const;
    // The most requests read and not yet answered at one moment.
    int peakConcurrentRequests() const;

private:
    void serve();
    void serveConnection(int fd);
    bool handle(int fd);

    int listenFd_ = -1;
    int port_ = 0;
    bool stopping_ = false;
    mutable std::mutex mutex_;
    std::map<std::string, Response> responses_;
    std::vector<Request> requests_;
    int connections_ = 0;
    int answering_ = 0, peakAnswering_ = 0;
    std::vector<int> clientFds_;
    std::vector<std::thread> clientThreads_;
    std::thread thread_;
};

}  // namespace tw::test
