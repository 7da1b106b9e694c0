#pragma once
// IoPool: the platform's thread pool for asynchronous socket I/O. One asio io_context served by a
// few threads, started on first use and stopped (threads joined) when the process ends. Completion
// handlers run on these threads; they must hand anything for the scripts to the main thread.
#include <asio/io_context.hpp>

#include <memory>
#include <thread>
#include <vector>

namespace tw {

class IoPool {
public:
    static IoPool& shared();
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
