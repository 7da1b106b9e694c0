/*
 * Keeps a set of threads running one io_context until destruction.
 */
#include "platform/iopool/IoPool.h"

namespace tw {

IoPool::IoPool(unsigned threads)
    : work_(std::make_unique<asio::executor_work_guard<asio::io_context::executor_type>>(context_.get_executor())) {
    // The work guard already exists here; without it run() would return at once on an idle
    // context.
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { context_.run(); });
}

IoPool::~IoPool() {
    work_.reset();
    context_.stop();
    for (auto& t : threads_) t.join();
}

}  // namespace tw
