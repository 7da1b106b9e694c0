// WebRequest against a real HTTP server on 127.0.0.1: cancellation (by call, and when the last
// handle goes), the body cap, the redirect limit and the low-speed time-out.
#include <gtest/gtest.h>

#include <thread>

#include "platform/engine/Engine.h"
#include "support/HttpTestServer.h"

namespace tw {
namespace {

using namespace std::chrono_literals;
using Response = test::HttpTestServer::Response;

// Drives web requests against a local server and checks how each one ends. A test sets an answer
// for a path, starts a request and steps the engine, which moves the transfer forward; then it
// reads the error, the text or the number of active transfers. Tests that need a finished request
// go through finish, while the cancellation tests look at the state directly, without a further
// step.
class WebRequests : public ::testing::Test {
protected:
    // Polls until `request` is done (bounded).
    bool finish(const WebRequest& request, std::chrono::milliseconds limit = 10s) {
        // The limit is real time, independent of the 0.01 passed to each step. With a limit of
        // zero the body never runs and the current state is returned.
        for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
            engine.step(0.01);
            if (request.isDone()) return true;
            std::this_thread::sleep_for(2ms);
        }
        return request.isDone();
    }
    Engine engine;
    test::HttpTestServer server;
};

TEST_F(WebRequests, CancelEndsTheTransferAtOnce) {
    // The answer is held back for five seconds, so the transfer is still under way when it is
    // cancelled.
    server.set("/slow", Response{200, "late", 5s});
    WebRequest request = WebRequest::get(server.url("/slow"));
    engine.step(0.01);
    ASSERT_FALSE(request.isDone());
    request.cancel();
    // No engine step lies between the call and this check: cancel has to finish the request by
    // itself.
    EXPECT_TRUE(request.isDone());
    EXPECT_EQ(request.error(), "cancelled");
    EXPECT_EQ(engine.web().active(), 0u);
    request.cancel();  // once done, nothing more happens
    EXPECT_EQ(request.error(), "cancelled");
}

TEST_F(WebRequests, ATransferEndsWithItsLastHandle) {
    server.set("/slow", Response{200, "late", 5s});
    // An optional lets the test drop the last handle at a chosen moment.
    std::optional<WebRequest> copy;
    {
        WebRequest request = WebRequest::get(server.url("/slow"));
        copy = request;
    }
    engine.step(0.01);
    EXPECT_EQ(engine.web().active(), 1u);  // a copy still waits for it
    // The count must fall at once, again without a step.
    copy.reset();
    EXPECT_EQ(engine.web().active(), 0u);
}

TEST_F(WebRequests, BodiesPastTheCapFail) {
    struct Case {
        const char* name;
        Response response;
        std::int64_t cap;
        bool ok;
    };
    // 50 bytes fit a cap of 50 and 51 do not. Where no length is announced, only counting the
    // received bytes can reveal the excess. A cap of 0 is a real limit, not "unlimited": an empty
    // body passes and a single byte fails.
    const Case cases[] = {
        {"exactly the cap", {200, std::string(50, 'a')}, 50, true},
        {"announced past the cap", {200, std::string(51, 'a')}, 50, false},
        {"sent past the cap without a length", {200, std::string(4096, 'a'), 0ms, false, {}, 100, true}, 50, false},
        {"an empty file", {200, ""}, 0, true},
        {"a byte where none is allowed", {200, "x"}, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.set("/body", c.response);
        WebRequestOptions options;
        options.maxBodyBytes = c.cap;
        WebRequest request = WebRequest::get(server.url("/body"), {}, options);
        ASSERT_TRUE(finish(request));
        if (c.ok) {
            EXPECT_EQ(request.error(), "");
            EXPECT_EQ(request.text(), c.response.body);
        } else {
            EXPECT_EQ(request.error(), "response body larger than the " + std::to_string(c.cap) + "-byte limit");
            // A body that broke the cap is not handed out in part.
            EXPECT_EQ(request.text(), "");
        }
    }
}

TEST_F(WebRequests, RedirectsAreLimited) {
    // This path redirects to itself, so nothing but the limit, 5 by default, can end the request.
    server.set("/loop", Response{302, "", 0ms, false, {{"Location", "/loop"}}});
    server.set("/a", Response{302, "", 0ms, false, {{"Location", "/b"}}});
    server.set("/b", Response{302, "", 0ms, false, {{"Location", "/end"}}});
    server.set("/end", Response{200, "arrived"});
    WebRequest loop = WebRequest::get(server.url("/loop"));
    ASSERT_TRUE(finish(loop));
    EXPECT_EQ(loop.error(), "Maximum (5) redirects followed");

    WebRequest twice = WebRequest::get(server.url("/a"));
    ASSERT_TRUE(finish(twice));
    EXPECT_EQ(twice.text(), "arrived");
    WebRequestOptions once;
    // /a reaches /end by two redirects, /a to /b and /b to /end: within the default, but one too
    // many here.
    once.maxRedirects = 1;
    WebRequest tooMany = WebRequest::get(server.url("/a"), {}, once);
    ASSERT_TRUE(finish(tooMany));
    EXPECT_EQ(tooMany.error(), "Maximum (1) redirects followed");
}

TEST_F(WebRequests, AStalledAnswerTimesOut) {
    server.set("/stall", Response{200, std::string(1000, 's'), 0ms, false, {}, 1, false, 10});
    WebRequestOptions options;
    // Together these two end a transfer that stays below 64 bytes a second for one second, well
    // inside the ten seconds finish allows.
    options.lowSpeedBytes = 64;
    options.lowSpeedSeconds = 1;
    WebRequest request = WebRequest::get(server.url("/stall"), {}, options);
    ASSERT_TRUE(finish(request, 10s));
    EXPECT_NE(request.error().find("too slow"), std::string::npos) << request.error();
}

}  // namespace
}  // namespace tw
