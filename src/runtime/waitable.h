// A monitor for coroutines: state behind a mutex plus the operations waiting for a condition on
// that state. The building block of the token, the slot, the lock and the response-body queue.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "runtime/runtime.h"

namespace velmor::runtime {

class Waitable : public std::enable_shared_from_this<Waitable> {
public:
    Waitable() = default;
    Waitable(const Waitable&) = delete;
    Waitable& operator=(const Waitable&) = delete;
    virtual ~Waitable() = default;

    // Runs `change` under the lock, then completes every waiter whose condition now holds, in the
    // order they began to wait. Answers what `change` answers.
    template <class F>
    decltype(auto) update(F&& change) {
        std::vector<Done> ready;
        std::unique_lock lock(mutex_);
        struct Release {
            Waitable* self;
            std::unique_lock<std::mutex>& lock;
            std::vector<Done>& ready;
            ~Release() {
                self->collect(ready);
                lock.unlock();
                for (auto& d : ready) (*d)({});
            }
        } release{this, lock, ready};
        return std::forward<F>(change)();
    }

    // Runs `read` under the lock.
    template <class F>
    decltype(auto) inspect(F&& read) const {
        std::lock_guard lock(mutex_);
        return std::forward<F>(read)();
    }

    // Completes once `ready` holds. `ready` runs under the lock, now and after every update, and
    // may take what it waited for: it is true exactly once. Cancellable (per-operation
    // cancellation): a cancelled wait throws operation_aborted and leaves the state untouched.
    Task<void> until(std::function<bool()> ready) {
        auto self = shared_from_this();  // keeps the state alive while the coroutine waits
        if (update(ready)) co_return;  // at once: resuming through the executor would cost a thread hop
        co_await boost::asio::async_initiate<decltype(boost::asio::use_awaitable),
                                             void(boost::system::error_code)>(
            [this](auto handler, std::function<bool()> ready) {
                std::unique_lock lock(mutex_);
                auto done = std::make_unique<Resume<decltype(handler)>>(std::move(handler));
                if (ready()) {
                    lock.unlock();
                    (*done)({});
                    return;
                }
                auto id = ++next_id_;
                auto slot = boost::asio::get_associated_cancellation_slot(done->handler);
                if (slot.is_connected()) slot.template emplace<Canceller>(weak_from_this(), id);
                waiters_.push_back({id, std::move(ready), std::move(done)});
            },
            boost::asio::use_awaitable, std::move(ready));
    }

    // The same for code outside the runtime: `done` runs once `ready` holds, on the thread that
    // made it hold (outside the lock), or at once when it already holds.
    void when(std::function<bool()> ready, std::function<void()> done) {
        std::unique_lock lock(mutex_);
        if (ready()) {
            lock.unlock();
            done();
            return;
        }
        waiters_.push_back({++next_id_, std::move(ready), std::make_unique<Call>(std::move(done))});
    }

private:
    // What runs when a wait ends: a coroutine resumed on its own executor, or a plain call.
    struct Completion {
        virtual ~Completion() = default;
        virtual void operator()(boost::system::error_code ec) = 0;
    };
    template <class H>
    struct Resume : Completion {
        explicit Resume(H h) : handler(std::move(h)) {}
        void operator()(boost::system::error_code ec) override {
            auto ex = boost::asio::get_associated_executor(handler);
            boost::asio::post(ex, [h = std::move(handler), ec]() mutable { std::move(h)(ec); });
        }
        H handler;
    };
    struct Call : Completion {
        explicit Call(std::function<void()> f) : fn(std::move(f)) {}
        void operator()(boost::system::error_code) override { fn(); }
        std::function<void()> fn;
    };
    using Done = std::unique_ptr<Completion>;
    struct Waiter {
        std::uint64_t id;
        std::function<bool()> ready;
        Done done;
    };

    struct Canceller {
        std::weak_ptr<Waitable> owner;
        std::uint64_t id;
        void operator()(boost::asio::cancellation_type type) {
            if ((type & (boost::asio::cancellation_type::terminal | boost::asio::cancellation_type::partial |
                         boost::asio::cancellation_type::total)) == boost::asio::cancellation_type::none)
                return;
            if (auto self = owner.lock()) self->cancel(id);
        }
    };

    void collect(std::vector<Done>& ready) {
        for (auto it = waiters_.begin(); it != waiters_.end();) {
            if (it->ready()) {
                ready.push_back(std::move(it->done));
                it = waiters_.erase(it);
            } else {
                ++it;
            }
        }
    }

    void cancel(std::uint64_t id) {
        std::unique_lock lock(mutex_);
        for (auto it = waiters_.begin(); it != waiters_.end(); ++it) {
            if (it->id != id) continue;
            Done done = std::move(it->done);
            waiters_.erase(it);
            lock.unlock();
            (*done)(boost::asio::error::operation_aborted);
            return;
        }
    }

    mutable std::mutex mutex_;
    std::list<Waiter> waiters_;
    std::uint64_t next_id_ = 0;
};

}  // namespace velmor::runtime
