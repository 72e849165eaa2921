// Cancellation tokens and races in which the cancellation has priority.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "runtime/runtime.h"
#include "runtime/waitable.h"

namespace velmor::runtime {

// A shared flag that fires once and never resets. Copies share the flag.
class CancellationToken {
public:
    CancellationToken() : state_(std::make_shared<State>()) {}

    void fire() const {
        std::vector<std::weak_ptr<Waitable>> linked;
        state_->update([&] {
            state_->fired.store(true);
            linked.swap(state_->linked);
        });
        for (auto& weak : linked)
            if (auto other = weak.lock()) other->update([] {});
    }
    bool fired() const { return state_->fired.load(); }
    // Completes once the token has fired.
    Task<void> wait() const {
        auto state = state_;
        co_await state->until([s = state.get()] { return s->fired.load(); });
    }
    // Makes the waits on `other` look at their conditions again when the token fires, so that such
    // a condition may include fired(): one wait for "this or the cancellation", which costs far
    // less than a race of two waits.
    void wake_with(const std::shared_ptr<Waitable>& other) const {
        state_->update([&] {
            if (state_->fired.load()) return;
            std::erase_if(state_->linked, [](const auto& weak) { return weak.expired(); });
            for (const auto& weak : state_->linked)
                if (weak.lock() == other) return;
            state_->linked.push_back(other);
        });
    }

private:
    struct State : Waitable {
        std::atomic<bool> fired{false};
        std::vector<std::weak_ptr<Waitable>> linked;  // woken when the token fires
    };
    std::shared_ptr<State> state_;
};

// Runs `task` until it finishes or the token fires. The token is looked at first: a token that has
// fired already starts nothing, and when both are done the cancellation wins. On cancellation the
// task is cancelled wherever it waits and has unwound before this returns; the answer is then none.
template <class T>
Task<std::optional<T>> unless_cancelled(CancellationToken token, Task<T> task) {
    using namespace boost::asio::experimental::awaitable_operators;
    if (token.fired()) co_return std::nullopt;
    auto outcome = co_await (token.wait() || std::move(task));
    if (token.fired() || outcome.index() == 0) co_return std::nullopt;
    co_return std::get<1>(std::move(outcome));
}

}  // namespace velmor::runtime
