#include "platform/engine/WebRequest.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string_view>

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
    // Written by the transfer thread during its passes (performing_ held), read by the main thread once the
    // transfer is handed back: the answer as it arrives, and how the transfer ended.
    std::string incoming;
    bool cancelled = false;
    int curlCode = 0;

    ~Transfer() {
        if (easy) curl_easy_cleanup(easy);
        if (headers) curl_slist_free_all(headers);
    }
};

namespace {

// Runs on the transfer thread, with performing_ held.
size_t appendBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<WebRequest::Transfer*>(user);
    std::size_t n = size * count;
    if (t->cancelled) return 0;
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
        t->incoming.append(data, n);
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

// The local path a file:// URL names (decoded), or nothing for any other URL.
std::optional<std::string> localFilePath(const std::string& url) {
    CURLU* parsed = curl_url();
    if (!parsed) return std::nullopt;
    std::optional<std::string> path;
    char* scheme = nullptr;
    char* part = nullptr;
    if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && std::string_view(scheme) == "file" &&
        curl_url_get(parsed, CURLUPART_PATH, &part, CURLU_URLDECODE) == CURLUE_OK)
        path = part;
    curl_free(scheme);
    curl_free(part);
    curl_url_cleanup(parsed);
    return path;
}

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
    thread_ = std::thread([this] { transferLoop(); });
}

WebRequestPump::~WebRequestPump() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    curl_multi_wakeup(static_cast<CURLM*>(multi_));
    thread_.join();
    for (auto& t : transferring_) curl_multi_remove_handle(static_cast<CURLM*>(multi_), t->easy);
    transferring_.clear();
    toAdd_.clear();
    toRemove_.clear();
    finished_.clear();
    for (auto& t : running_) t->pump = nullptr;
    for (auto& t : archived_) t->pump = nullptr;
    curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

// The transfer thread: it alone calls into the multi handle (the main thread only wakes it). Every
// callback of a transfer runs inside curl_multi_perform, with performing_ held; the hand-over lock
// is held only to take what the main thread handed over and to hand finished transfers back, so
// starting a request never waits for a pass. Both are let go while the thread waits for the network.
void WebRequestPump::transferLoop() {
    auto* multi = static_cast<CURLM*>(multi_);
    TransferList adding, removing, done;
    while (true) {
        {
            std::lock_guard performing(performing_);
            {
                std::lock_guard lock(mutex_);
                if (stopping_) return;
                adding.swap(toAdd_);
                removing.swap(toRemove_);
            }
            for (auto& t : removing) {
                auto it = std::find(transferring_.begin(), transferring_.end(), t);
                if (it == transferring_.end()) continue;
                curl_multi_remove_handle(multi, t->easy);
                transferring_.erase(it);
            }
            for (auto& t : adding) {
                if (t->cancelled) continue;
                if (curl_multi_add_handle(multi, t->easy) != CURLM_OK) {
                    t->curlCode = -1;
                    done.push_back(t);
                    continue;
                }
                transferring_.push_back(t);
            }
            adding.clear();
            removing.clear();
            int stillRunning = 0;
            curl_multi_perform(multi, &stillRunning);
            int queued = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
                if (msg->msg != CURLMSG_DONE) continue;
                auto it = std::find_if(transferring_.begin(), transferring_.end(), [&](auto& t) { return t->easy == msg->easy_handle; });
                if (it == transferring_.end()) continue;
                auto t = *it;
                transferring_.erase(it);
                t->curlCode = msg->data.result;
                curl_multi_remove_handle(multi, t->easy);
                curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &t->status);
                done.push_back(t);
            }
            std::lock_guard lock(mutex_);
            // A transfer cancelled during the pass is not handed back (cancel holds performing_).
            for (auto& t : done)
                if (!t->cancelled) finished_.push_back(t);
            done.clear();
            ++passes_;
        }
        finishedChanged_.notify_all();
        curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
}

void WebRequestPump::cancel(WebRequest::Transfer& t) {
    auto same = [&](const auto& p) { return p.get() == &t; };
    if (auto it = std::find_if(running_.begin(), running_.end(), same); it != running_.end()) {
        {
            // Once performing_ is held no callback of the transfer runs, and none runs after it.
            std::lock_guard performing(performing_);
            std::lock_guard lock(mutex_);
            t.cancelled = true;
            toRemove_.push_back(*it);
            std::erase_if(finished_, same);
        }
        curl_multi_wakeup(static_cast<CURLM*>(multi_));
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
    // A folder opens like a file but reads as nothing: refuse it rather than report an empty success.
    std::error_code ignored;
    if (auto path = localFilePath(url); path && std::filesystem::is_directory(*path, ignored)) {
        t->done = true;
        t->error = "file " + *path + " is a folder, not a file";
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

    t->pump = this;
    running_.push_back(t);
    {
        std::lock_guard lock(mutex_);
        toAdd_.push_back(t);
    }
    // The transfer thread puts the request on the wire now; its answer is collected by the polls.
    curl_multi_wakeup(static_cast<CURLM*>(multi_));
    return WebRequest(t);
}

void WebRequestPump::poll() { poll(true); }

void WebRequestPump::poll(bool freshPass) {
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
    std::vector<std::shared_ptr<WebRequest::Transfer>> finished;
    {
        // Every poll sees a pass of the transfer thread made after it began, as if it had advanced
        // the transfers itself: an answer already on the wire, or a request that fails at once, is
        // known at the poll after it started.
        std::unique_lock lock(mutex_);
        if (freshPass) {
            std::uint64_t wanted = passes_ + 1;
            curl_multi_wakeup(static_cast<CURLM*>(multi_));
            finishedChanged_.wait_for(lock, std::chrono::milliseconds(100), [&] { return passes_ >= wanted || stopping_; });
        }
        finished.swap(finished_);
    }
    for (auto& t : finished) {
        auto it = std::find(running_.begin(), running_.end(), t);
        if (it == running_.end()) continue;  // cancelled meanwhile
        running_.erase(it);
        complete(*t, t->curlCode);
    }
}

void WebRequestPump::wait(double seconds) {
    if (!running_.empty()) {
        std::unique_lock lock(mutex_);
        finishedChanged_.wait_for(lock, std::chrono::duration<double>(std::clamp(seconds, 0.0, 60.0)),
                                  [&] { return !finished_.empty(); });
        if (finished_.empty()) return;
    }
    poll(false);  // what has finished is taken at once
}

void WebRequestPump::complete(WebRequest::Transfer& t, int code) {
    t.done = true;
    t.pump = nullptr;
    t.body = std::move(t.incoming);
    if (code == -1) {
        t.error = "cannot start the HTTP transfer";
        return;
    }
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
