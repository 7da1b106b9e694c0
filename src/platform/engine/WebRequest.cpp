#include "platform/engine/WebRequest.h"

#include <curl/curl.h>

#include <algorithm>
#include <stdexcept>

#include "platform/engine/Engine.h"
#include "platform/engine/PackageArchive.h"

namespace tw {

struct WebRequest::Transfer {
    std::string url;
    std::string requestBody;
    bool done = false;
    std::string error;
    std::string body;
    long status = 0;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    std::string archive, entry;  // set for a file inside the package archive
    std::int64_t maxBody = 0;
    std::int64_t received = 0;
    bool overCap = false;
    std::function<void(std::string_view)> sink;
    std::string sinkError;
    WebRequestPump* pump = nullptr;  // while running

    ~Transfer() {
        if (easy) curl_easy_cleanup(easy);
        if (headers) curl_slist_free_all(headers);
    }
};

namespace {

size_t appendBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<WebRequest::Transfer*>(user);
    std::size_t n = size * count;
    if (t->sink) {
        // An error page is not the body the sink waits for; its status is the error.
        long status = 0;
        curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 400) return 0;
    }
    if (static_cast<std::uint64_t>(t->received) + n > static_cast<std::uint64_t>(t->maxBody)) {
        t->overCap = true;
        return 0;  // ends the transfer with a write error
    }
    t->received += static_cast<std::int64_t>(n);
    if (!t->sink) {
        t->body.append(data, n);
        return n;
    }
    try {
        t->sink(std::string_view(data, n));
    } catch (const std::exception& e) {
        t->sinkError = e.what();
        return 0;
    }
    return n;
}

std::string overCapError(std::int64_t limit) { return "response body larger than the " + std::to_string(limit) + "-byte limit"; }

struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

}  // namespace

struct WebRequest::Owner {
    std::shared_ptr<Transfer> transfer;
    ~Owner() {
        if (!transfer->done && transfer->pump) transfer->pump->cancel(*transfer);
    }
};

WebRequest::WebRequest(std::shared_ptr<Transfer> t) : owner_(std::make_shared<Owner>()), transfer_(t.get()) {
    owner_->transfer = std::move(t);
}

WebRequest WebRequest::get(const std::string& url, const StringMap& headers, const WebRequestOptions& options) {
    return Engine::current().web().start(url, nullptr, headers, options);
}

WebRequest WebRequest::post(const std::string& url, std::string body, const StringMap& headers, const WebRequestOptions& options) {
    return Engine::current().web().start(url, &body, headers, options);
}

void WebRequest::cancel() {
    if (transfer_->done) return;
    if (transfer_->pump) {
        transfer_->pump->cancel(*transfer_);
    } else {
        transfer_->done = true;
        transfer_->error = "cancelled";
    }
}

bool WebRequest::isDone() const { return transfer_->done; }
const std::string& WebRequest::error() const { return transfer_->error; }
const std::string& WebRequest::text() const { return transfer_->body; }
std::vector<std::uint8_t> WebRequest::bytes() const { return {transfer_->body.begin(), transfer_->body.end()}; }
long WebRequest::responseCode() const { return transfer_->status; }
const std::string& WebRequest::url() const { return transfer_->url; }

WebRequestPump::WebRequestPump() {
    static CurlGlobal global;
    multi_ = curl_multi_init();
    if (!multi_) throw std::runtime_error("cannot initialise the HTTP client");
    auto* multi = static_cast<CURLM*>(multi_);
    curl_multi_setopt(multi, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
    curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, PoolConnectionsPerHost);
    curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, 4 * PoolConnectionsPerHost);
}

WebRequestPump::~WebRequestPump() {
    for (auto& t : running_) {
        curl_multi_remove_handle(static_cast<CURLM*>(multi_), t->easy);
        t->pump = nullptr;
    }
    for (auto& t : archived_) t->pump = nullptr;
    curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

void WebRequestPump::cancel(WebRequest::Transfer& t) {
    auto same = [&](const auto& p) { return p.get() == &t; };
    if (auto it = std::find_if(running_.begin(), running_.end(), same); it != running_.end()) {
        curl_multi_remove_handle(static_cast<CURLM*>(multi_), t.easy);
        running_.erase(it);
    }
    std::erase_if(archived_, same);
    t.pump = nullptr;
    if (!t.done) {
        t.done = true;
        t.error = "cancelled";
    }
}

WebRequest WebRequestPump::start(const std::string& url, const std::string* body, const StringMap& headers,
                                 const WebRequestOptions& options) {
    auto t = std::make_shared<WebRequest::Transfer>();
    t->url = url;
    t->maxBody = std::max<std::int64_t>(options.maxBodyBytes, 0);
    t->sink = options.bodySink;
    std::string archive, entry;
    if (splitJarUrl(url, archive, entry)) {
        // A file inside the package archive: read at the next poll, like any other transfer.
        t->archive = std::move(archive);
        t->entry = std::move(entry);
        t->pump = this;
        archived_.push_back(t);
        return WebRequest(t);
    }
    t->easy = curl_easy_init();
    if (!t->easy) {
        t->done = true;
        t->error = "cannot create an HTTP transfer";
        return WebRequest(t);
    }
    CURL* e = t->easy;
    curl_easy_setopt(e, CURLOPT_URL, t->url.c_str());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errorBuffer);
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, std::max(options.maxRedirects, 0L));
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, std::max(options.connectTimeoutSeconds, 0L));
    if (options.lowSpeedSeconds > 0) {
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, std::max(options.lowSpeedBytes, 1L));
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, options.lowSpeedSeconds);
    }
    // An announced length past the cap fails before any body arrives (0 would mean "no limit").
    if (t->maxBody > 0) curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t->maxBody));
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // HTTP/2 where TLS negotiates it; a request waits for a multiplexed stream rather than opening
    // a connection of its own.
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(e, CURLOPT_PIPEWAIT, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https,file");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    if (body) {
        t->requestBody = *body;
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, t->requestBody.data());
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->requestBody.size()));
        // Only the caller's headers are sent; libcurl's default form content type is dropped.
        t->headers = curl_slist_append(t->headers, "Content-Type:");
        t->headers = curl_slist_append(t->headers, "Expect:");
    }
    for (const auto& [name, value] : headers) t->headers = curl_slist_append(t->headers, (name + ": " + value).c_str());
    if (t->headers) curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);

    if (curl_multi_add_handle(static_cast<CURLM*>(multi_), e) != CURLM_OK) {
        t->done = true;
        t->error = "cannot start the HTTP transfer";
        return WebRequest(t);
    }
    t->pump = this;
    running_.push_back(t);
    // Put the request on the wire now; its answer is collected by the next polls.
    int stillRunning = 0;
    curl_multi_perform(static_cast<CURLM*>(multi_), &stillRunning);
    return WebRequest(t);
}

void WebRequestPump::poll() {
    for (auto& t : archived_) {
        t->done = true;
        t->pump = nullptr;
        try {
            t->body = readArchiveEntry(t->archive, t->entry);
            t->status = 200;
            if (static_cast<std::int64_t>(t->body.size()) > t->maxBody) {
                t->body.clear();
                t->error = overCapError(t->maxBody);
            } else if (t->sink) {
                t->sink(t->body);
                t->body.clear();
            }
        } catch (const std::exception& e) {
            t->error = e.what();
        }
    }
    archived_.clear();
    if (running_.empty()) return;
    auto* multi = static_cast<CURLM*>(multi_);
    int stillRunning = 0;
    curl_multi_perform(multi, &stillRunning);
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
        if (msg->msg != CURLMSG_DONE) continue;
        auto it = std::find_if(running_.begin(), running_.end(), [&](auto& t) { return t->easy == msg->easy_handle; });
        if (it == running_.end()) continue;
        auto t = *it;
        running_.erase(it);
        curl_multi_remove_handle(multi, t->easy);
        complete(*t, msg->data.result);
    }
}

void WebRequestPump::wait(double seconds) {
    if (running_.empty()) {
        poll();
        return;
    }
    int ms = static_cast<int>(std::clamp(seconds, 0.0, 60.0) * 1000);
    if (ms > 0) curl_multi_poll(static_cast<CURLM*>(multi_), nullptr, 0, ms, nullptr);
    poll();
}

void WebRequestPump::complete(WebRequest::Transfer& t, int code) {
    t.done = true;
    t.pump = nullptr;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &t.status);
    if (t.status >= 400 && code != CURLE_OK && (t.overCap || code == CURLE_FILESIZE_EXCEEDED || code == CURLE_WRITE_ERROR) &&
        t.sinkError.empty()) {
        // An error page longer than the body allowed (or one a sink refused): the status says what failed.
        t.error = "HTTP error " + std::to_string(t.status);
        t.body.clear();
    } else if (!t.sinkError.empty()) {
        t.error = t.sinkError;
        t.body.clear();
    } else if (t.overCap || code == CURLE_FILESIZE_EXCEEDED) {
        t.error = overCapError(t.maxBody);
        t.body.clear();
    } else if (code != CURLE_OK) {
        t.error = t.errorBuffer[0] ? t.errorBuffer : curl_easy_strerror(static_cast<CURLcode>(code));
    } else if (t.status >= 400) {
        t.error = "HTTP error " + std::to_string(t.status);
    }
}

}  // namespace tw
