// The asynchronous runtime: command tasks and socket tasks run on an Asio thread pool, blocking
// work (keychain, file syncing) on a pool of its own; GTK work is handed to the main thread.
#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

// GCC 12 pairs the aligned_alloc inside Asio's coroutine-frame allocator with the frame's own
// operator delete, which frees it correctly, and warns at the end of large coroutines.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace velmor::runtime {

namespace asio = boost::asio;
template <class T = void>
using Task = asio::awaitable<T>;

// The runtime: the task threads, the blocking pool and the gate to the main thread. One per
// process, built first and ended last by the program's owner (program.h); the functions below
// reach the one that runs. Tests build one for the whole test program; a runtime built while
// another runs stands in for it until it ends.
class Runtime {
public:
    Runtime();
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // Closes the gate to the main thread: later hand-overs are dropped unrun (the main loop has
    // ended, and nothing may run GTK work on another thread).
    void close_main();
    // Waits up to `limit` for the running tasks to end, then stops both pools and joins their
    // threads. Tasks still waiting are never resumed; what they hold is released with the
    // runtime. Answers whether every task had ended. Runs once; later calls answer at once.
    bool stop(std::chrono::milliseconds limit);
    // Tasks started by spawn that have not ended.
    std::size_t running_tasks() const;

    struct Pools;

private:
    std::unique_ptr<Pools> pools_;
    Pools* const outer_;
};

// The runtime's executor (tasks) and the blocking pool's executor.
asio::any_io_executor executor();
asio::thread_pool& blocking_pool();

// A strand of the runtime: the tasks spawned on one never run at the same time, and the
// cancellation of one of their waits is delivered there too.
asio::strand<asio::any_io_executor> new_strand();

// Starts a task on a strand of its own; an exception escaping it is a broken expectation.
void spawn(Task<void> task);

// Runs a task on the runtime; its result arrives through the future. For code outside the
// runtime (tests, tools).
template <class T>
std::future<T> start(Task<T> task) {
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    spawn([](Task<T> task, std::shared_ptr<std::promise<T>> promise) -> Task<void> {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            promise->set_value();
        } else {
            promise->set_value(co_await std::move(task));
        }
    }(std::move(task), std::move(promise)));
    return future;
}

// Runs a task on the runtime and waits for it. Never call it from a runtime thread.
template <class T>
T block_on(Task<T> task) {
    return start(std::move(task)).get();
}

// Runs a function on the blocking pool and resumes on the runtime with its result.
template <class F>
auto blocking(F fn) -> Task<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    // The executor to come back to is taken from the handler: with GCC 12 and Asio's
    // use_awaitable, an initiation that captures an executor by value miscounts the executor's
    // references (a use after free under AddressSanitizer). The initiation is named, not a
    // temporary in the co_await operand: GCC 12 destroys such a closure twice.
    auto initiation = [fn = std::move(fn)](auto handler) mutable {
        auto ex = asio::get_associated_executor(handler);
        asio::post(blocking_pool(), [fn = std::move(fn), ex, handler = std::move(handler)]() mutable {
            std::exception_ptr err;
            std::optional<R> value;
            try {
                value.emplace(fn());
            } catch (...) {
                err = std::current_exception();
            }
            asio::post(ex, [handler = std::move(handler), err, value = std::move(value)]() mutable {
                std::move(handler)(err, std::move(value));
            });
        });
    };
    std::optional<R> result = co_await asio::async_initiate<decltype(asio::use_awaitable),
                                                            void(std::exception_ptr, std::optional<R>)>(
        std::move(initiation), asio::use_awaitable);
    co_return std::move(*result);
}

Task<void> sleep(std::chrono::steady_clock::duration d);

// Hands a function to the main thread (the GTK loop); it runs there later, never inline, in the
// order handed over. Safe from any thread. Once the main loop has ended the function is dropped.
void on_main(std::function<void()> fn);

}  // namespace velmor::runtime
