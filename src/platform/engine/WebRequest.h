#pragma once
// WebRequest: a fetch of an http, https (certificates verified) or file URL, done in the background by
// libcurl on the WebRequestPump's transfer thread, so transfers move between frames; the main thread
// learns of finished ones when the engine polls once per frame (or, a caller with many requests in
// flight, as often as it likes: WebRequestPump::wait); a "jar:file://ARCHIVE!/ENTRY" URL
// reads an entry of a package archive (an APK is a zip). A request with a body is a POST,
// otherwise a GET. When done it gives an error text (empty on success) and the body.
// WebRequest is a cheap handle: copies share one transfer. The transfer runs until it completes or
// is cancelled: by cancel(), or when the last handle goes away (a FrameTask that is stopped
// destroys the requests it waits on, and their transfers end with them).
// Every request is bounded by WebRequestOptions; the defaults are written beside each option.
// Transfers to one host share a small pool of keep-alive connections (PoolConnectionsPerHost; further
// requests queue for a free one) and are multiplexed over one HTTP/2 connection where the server
// offers it.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <string>
#include <vector>

#include "platform/engine/StringMap.h"

namespace tw {

class WebRequestPump;

struct WebRequestOptions {
    // The largest body accepted, in bytes. A longer answer (announced or sent) fails with
    // "response body larger than the N-byte limit" and keeps nothing; an HTTP error status fails
    // with that status ("HTTP error 404") whatever the length of its page. Default 256 MiB.
    std::int64_t maxBodyBytes = std::int64_t{256} << 20;
    // When set, the body is not kept: each piece goes to the sink as it arrives (on the pump's
    // transfer thread; never after the request is cancelled or done), so a large body costs no memory. The page of an HTTP error status is
    // not passed on. A sink that throws ends the transfer with the exception's text as its error.
    std::function<void(std::string_view piece)> bodySink;
    // A transfer that moves fewer than lowSpeedBytes per second for lowSpeedSeconds in a row fails
    // ("Operation too slow..."): a stalled or trickling server. Default: under 1 byte/s for 60 s.
    // lowSpeedSeconds 0 turns the check off.
    long lowSpeedBytes = 1;
    long lowSpeedSeconds = 60;
    // Redirects followed before the request fails ("Maximum (N) redirects followed"). Default 5.
    long maxRedirects = 5;
    // Seconds allowed to connect. Default 30.
    long connectTimeoutSeconds = 30;
};

class WebRequest {
public:
    struct Transfer;

    // Make and send a request on the current engine's pump.
    static WebRequest get(const std::string& url, const StringMap& headers = {}, const WebRequestOptions& options = {});
    static WebRequest post(const std::string& url, std::string body, const StringMap& headers = {},
                           const WebRequestOptions& options = {});

    bool isDone() const;
    // Empty while running and on success; otherwise what failed (transport error or HTTP status).
    const std::string& error() const;
    bool failed() const { return isDone() && !error().empty(); }
    const std::string& text() const;
    std::vector<std::uint8_t> bytes() const;
    long responseCode() const;
    const std::string& url() const;
    // Ends the transfer now: it is done, with the error "cancelled". Nothing happens once it is done.
    void cancel();

private:
    friend class WebRequestPump;
    struct Owner;  // shared by the handles; cancels the transfer when the last one goes away
    explicit WebRequest(std::shared_ptr<Transfer> t);
    std::shared_ptr<Owner> owner_;
    Transfer* transfer_ = nullptr;
};

class WebRequestPump {
public:
    WebRequestPump();
    ~WebRequestPump();
    WebRequestPump(const WebRequestPump&) = delete;
    WebRequestPump& operator=(const WebRequestPump&) = delete;

    WebRequest start(const std::string& url, const std::string* body, const StringMap& headers,
                     const WebRequestOptions& options = {});
    // Ends a running transfer (see WebRequest::cancel).
    void cancel(WebRequest::Transfer& t);
    // Advances every transfer without blocking and completes the finished ones.
    void poll();
    // Waits up to `seconds` for network activity of a running transfer (at once when none is
    // running), then polls.
    void wait(double seconds);
    static constexpr long PoolConnectionsPerHost = 6;
    std::size_t active() const { return running_.size() + archived_.size(); }

private:
    using TransferList = std::vector<std::shared_ptr<WebRequest::Transfer>>;
    void transferLoop();
    // Completes the finished transfers; with freshPass, after a pass of the transfer thread begun now.
    void poll(bool freshPass);
    void complete(WebRequest::Transfer& t, int curlCode);
    void* multi_;
    TransferList running_;   // main thread: started and not yet handed back
    TransferList archived_;  // main thread: package archive reads
    // Threads: the transfer thread owns the multi handle and transferring_; the main thread hands
    // it transfers to add and remove, and takes back finished ones, under mutex_. The transfer
    // thread holds performing_ through each pass over its transfers (their callbacks run there);
    // whoever holds both takes performing_ first.
    std::mutex performing_;
    std::mutex mutex_;
    std::condition_variable finishedChanged_;
    TransferList toAdd_, toRemove_, finished_, transferring_;
    bool stopping_ = false;
    std::uint64_t passes_ = 0;  // passes of the transfer thread over its transfers
    std::thread thread_;
};

}  // namespace tw
