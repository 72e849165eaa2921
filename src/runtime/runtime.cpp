#include "runtime/runtime.h"

#include <thread>
#include <vector>

#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>

#include "result.h"

namespace velmor::runtime {

namespace {

struct Pools {
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> guard = asio::make_work_guard(io);
    std::vector<std::thread> workers;
    asio::thread_pool blocking{8};

    // Two threads, whatever the machine: the tasks are short steps between waits, and each further
    // thread makes hand-overs wake a colder one (a fast download lost about a fifth of its speed
    // with eight).
    static constexpr unsigned kWorkers = 2;

    Pools() {
        for (unsigned i = 0; i < kWorkers; ++i) workers.emplace_back([this] { io.run(); });
    }
    ~Pools() {
        guard.reset();
        io.stop();
        for (auto& t : workers) t.join();
        blocking.join();
    }
};

Pools& pools() {
    static Pools p;
    return p;
}

}  // namespace

asio::any_io_executor executor() { return pools().io.get_executor(); }
asio::thread_pool& blocking_pool() { return pools().blocking; }

asio::strand<asio::any_io_executor> new_strand() { return asio::make_strand(executor()); }

void spawn(Task<void> task) {
    asio::co_spawn(new_strand(), std::move(task), [](std::exception_ptr e) {
        if (!e) return;
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& ex) {
            fatal(std::string("a task failed: ") + ex.what());
        } catch (...) {
            fatal("a task failed");
        }
    });
}

Task<void> sleep(std::chrono::steady_clock::duration d) {
    asio::steady_timer t(co_await asio::this_coro::executor, d);
    co_await t.async_wait(asio::use_awaitable);
}

}  // namespace velmor::runtime
