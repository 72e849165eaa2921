// An asynchronous lock: waiting for it suspends the task instead of blocking a thread, so it may be
// held across waits. Waiters get it in the order they asked.
#pragma once

#include <memory>
#include <utility>

#include "runtime/runtime.h"
#include "runtime/waitable.h"

namespace velmor::runtime {

template <class T>
class AsyncLocked;

class AsyncMutex {
    struct State : Waitable {
        bool locked = false;
    };

public:
    class Guard {
    public:
        Guard(Guard&& other) noexcept : s_(std::move(other.s_)) {}
        Guard& operator=(Guard&&) = delete;
        ~Guard() {
            if (s_) s_->update([&] { s_->locked = false; });
        }

    private:
        friend class AsyncMutex;
        explicit Guard(std::shared_ptr<State> s) : s_(std::move(s)) {}
        std::shared_ptr<State> s_;
    };

    AsyncMutex() : state_(std::make_shared<State>()) {}

    Task<Guard> lock() const {
        auto s = state_;
        co_await s->until([p = s.get()] {
            if (p->locked) return false;
            p->locked = true;
            return true;
        });
        co_return Guard(s);
    }

private:
    std::shared_ptr<State> state_;
};

// A value that is reached only through an asynchronous lock.
template <class T>
class AsyncLocked {
public:
    class Access {
    public:
        T& operator*() const { return *value_; }
        T* operator->() const { return value_; }

    private:
        friend class AsyncLocked;
        Access(AsyncMutex::Guard guard, T* value) : guard_(std::move(guard)), value_(value) {}
        AsyncMutex::Guard guard_;
        T* value_;
    };

    AsyncLocked() = default;
    explicit AsyncLocked(T value) : value_(std::move(value)) {}

    Task<Access> lock() {
        auto guard = co_await mutex_.lock();
        co_return Access(std::move(guard), &value_);
    }

private:
    AsyncMutex mutex_;
    T value_;
};

}  // namespace velmor::runtime
