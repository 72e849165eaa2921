#include "runtime/runtime.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>

#include "platform/main_loop.h"
#include "result.h"

namespace velmor::runtime {

struct Runtime::Pools {
    // Declared before the io_context, so they outlive the task frames it destroys last.
    std::atomic<bool> main_open{true};
    mutable std::mutex lock;
    std::condition_variable ended;
    std::size_t tasks = 0;
    bool stopped = false;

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

    void task_ended() {
        std::lock_guard g(lock);
        if (--tasks == 0) ended.notify_all();
    }
};

namespace {

std::atomic<Runtime::Pools*> g_current{nullptr};

Runtime::Pools& current() {
    auto* p = g_current.load();
    if (!p) fatal("the runtime is not running");
    return *p;
}

}  // namespace

Runtime::Runtime() : pools_(std::make_unique<Pools>()), outer_(g_current.exchange(pools_.get())) {}

Runtime::~Runtime() {
    close_main();
    stop(std::chrono::milliseconds(0));
    // The frames of tasks that never ended go with the io_context, releasing the shared handles
    // they hold; what they hand to the main thread meanwhile is dropped by the closed gate.
    pools_.reset();
    g_current.store(outer_);
}

void Runtime::close_main() { pools_->main_open.store(false); }

bool Runtime::stop(std::chrono::milliseconds limit) {
    auto& p = *pools_;
    bool all_ended;
    {
        std::unique_lock g(p.lock);
        if (p.stopped) return p.tasks == 0;
        all_ended = p.ended.wait_for(g, limit, [&] { return p.tasks == 0; });
        p.stopped = true;
    }
    p.guard.reset();
    p.io.stop();
    for (auto& t : p.workers) t.join();
    p.blocking.stop();
    p.blocking.join();
    return all_ended;
}

std::size_t Runtime::running_tasks() const {
    std::lock_guard g(pools_->lock);
    return pools_->tasks;
}

asio::any_io_executor executor() { return current().io.get_executor(); }
asio::thread_pool& blocking_pool() { return current().blocking; }

asio::strand<asio::any_io_executor> new_strand() { return asio::make_strand(executor()); }

void spawn(Task<void> task) {
    auto& p = current();
    {
        std::lock_guard g(p.lock);
        ++p.tasks;
    }
    asio::co_spawn(new_strand(), std::move(task), [&p](std::exception_ptr e) {
        p.task_ended();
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

void on_main(std::function<void()> fn) {
    auto* p = g_current.load();
    if (p && !p->main_open.load()) return;  // dropped: the function's captures are released here
    platform::post_to_main(std::move(fn));
}

}  // namespace velmor::runtime
