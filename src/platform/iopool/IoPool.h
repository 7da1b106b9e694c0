#pragma once
// IoPool: a thread pool for asynchronous socket I/O. One asio io_context served by a few threads,
// started at construction and stopped (threads joined) at destruction. Completion handlers run on
// these threads; they must hand anything for the scripts to the main thread.
//
// Ownership: whoever makes sockets on the context owns the pool and destroys it after them, and
// never from one of its own threads. Destroying the pool joins the threads, then destroys the
// handlers still pending, which releases what they hold (sockets included) on the destroying
// thread while the context is still whole.
#include <asio/io_context.hpp>

#include <memory>
#include <thread>
#include <vector>

namespace tw {

class IoPool {
public:
    explicit IoPool(unsigned threads);
    ~IoPool();
    IoPool(const IoPool&) = delete;
    IoPool& operator=(const IoPool&) = delete;

    asio::io_context& context() { return context_; }

private:
    asio::io_context context_;
    std::unique_ptr<asio::executor_work_guard<asio::io_context::executor_type>> work_;
    std::vector<std::thread> threads_;
};

}  // namespace tw
