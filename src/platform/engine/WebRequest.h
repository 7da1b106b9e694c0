#pragma once
// WebRequest: a fetch of an http, https (certificates verified) or file URL, done in the background by
// libcurl and polled once per frame by the engine's WebRequestPump; a "jar:file://ARCHIVE!/ENTRY" URL
// reads an entry of a package archive (an APK is a zip). A request with a body is a POST,
// otherwise a GET. When done it gives an error text (empty on success) and the body.
// WebRequest is a cheap handle: copies share one transfer, which the pump keeps until it completes.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tw {

using StringMap = std::map<std::string, std::string>;

class WebRequestPump;

class WebRequest {
public:
    struct Transfer;

    // Make and send a request on the current engine's pump.
    static WebRequest get(const std::string& url, const StringMap& headers = {});
    static WebRequest post(const std::string& url, std::string body, const StringMap& headers = {});

    bool isDone() const;
    // Empty while running and on success; otherwise what failed (transport error or HTTP status).
    const std::string& error() const;
    bool failed() const { return isDone() && !error().empty(); }
    const std::string& text() const;
    std::vector<std::uint8_t> bytes() const;
    long responseCode() const;
    const std::string& url() const;

private:
    friend class WebRequestPump;
    explicit WebRequest(std::shared_ptr<Transfer> t) : transfer_(std::move(t)) {}
    std::shared_ptr<Transfer> transfer_;
};

class WebRequestPump {
public:
    WebRequestPump();
    ~WebRequestPump();
    WebRequestPump(const WebRequestPump&) = delete;
    WebRequestPump& operator=(const WebRequestPump&) = delete;

    WebRequest start(const std::string& url, const std::string* body, const StringMap& headers);
    // Advances every transfer without blocking and completes the finished ones.
    void poll();
    std::size_t active() const { return running_.size() + archived_.size(); }

private:
    void complete(WebRequest::Transfer& t, int curlCode);
    void* multi_;
    std::vector<std::shared_ptr<WebRequest::Transfer>> running_;
    std::vector<std::shared_ptr<WebRequest::Transfer>> archived_;
};

}  // namespace tw
