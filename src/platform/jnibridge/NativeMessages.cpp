/*
 * Passes messages from the threads that post them to the thread that drains the queue, oldest
 * first. post() appends under the lock, and deliverPending() takes messages out one by one and
 * hands each to the handler. The handler itself is set and read without the lock, so setHandler()
 * must not run at the same time as deliverPending().
 */
#include "platform/jnibridge/NativeMessages.h"

#include <deque>
#include <mutex>
#include <tuple>

#include "platform/engine/Log.h"

namespace tw::NativeMessages {
namespace {

struct Queue {
    std::mutex mutex;  // guards `pending` only; handlers run with it released
    std::deque<std::tuple<std::string, std::string, std::string>> pending;
    Handler handler;
};

Queue& queue() {
    static Queue q;
    return q;
}

}  // namespace

void post(std::string object, std::string method, std::string message) {
    auto& q = queue();
    std::lock_guard lock(q.mutex);
    q.pending.emplace_back(std::move(object), std::move(method), std::move(message));
}

void setHandler(Handler handler) { queue().handler = std::move(handler); }

int deliverPending() {
    auto& q = queue();
    int delivered = 0;
    for (;;) {
        std::tuple<std::string, std::string, std::string> m;
        {
            // Held only to take one message: a handler may call post() without deadlock, and its
            // message is delivered in this same run.
            std::lock_guard lock(q.mutex);
            if (q.pending.empty()) return delivered;
            m = std::move(q.pending.front());
            q.pending.pop_front();
        }
        // Counts messages taken from the queue, including those without a handler or whose handler
        // throws.
        ++delivered;
        if (!q.handler) {
            Log::error("a message from the Android side has no receiver: " + std::get<0>(m) + "." + std::get<1>(m));
            continue;
        }
        try {
            q.handler(std::get<0>(m), std::get<1>(m), std::get<2>(m));
        } catch (const std::exception& e) {
            Log::error(std::string("message from the Android side to ") + std::get<0>(m) + "." + std::get<1>(m) + ": " + e.what());
        }
    }
}

}  // namespace tw::NativeMessages
