// What a fast producer has handed to a slower consumer and the consumer has not yet finished: a
// count of items and their bytes against two limits. Adding never waits and never refuses (an item
// is never dropped, so the limits may be passed by the last item added); a producer asks for room
// before it produces the next item, which is how a reader stops reading while its consumer is
// behind.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>

#include "runtime/runtime.h"
#include "runtime/waitable.h"

namespace velmor::runtime {

class Backlog : public Waitable {
public:
    // Made shared: waiters hold it while they wait.
    static std::shared_ptr<Backlog> make(std::size_t item_limit, std::size_t byte_limit) {
        return std::shared_ptr<Backlog>(new Backlog(item_limit, byte_limit));
    }

    void add(std::size_t items, std::size_t bytes) {
        update([&] {
            items_ += items;
            bytes_ += bytes;
        });
    }
    void remove(std::size_t items, std::size_t bytes) {
        update([&] {
            items_ -= std::min(items, items_);
            bytes_ -= std::min(bytes, bytes_);
        });
    }
    // The consumer has gone: nothing will be finished any more, and nobody waits for it.
    void close() {
        update([&] { closed_ = true; });
    }

    bool has_room() const {
        return inspect([&] { return room_now(); });
    }
    std::size_t items() const {
        return inspect([&] { return items_; });
    }
    std::size_t bytes() const {
        return inspect([&] { return bytes_; });
    }

    // Completes once both counts are under their limits, or the consumer has gone. Cancellable.
    Task<void> room() {
        // Named, not written in the co_await: GCC 12 destroys such a temporary twice.
        std::function<bool()> ready = [this] { return room_now(); };
        auto self = shared_from_this();
        co_await self->until(std::move(ready));
    }

private:
    Backlog(std::size_t item_limit, std::size_t byte_limit) : item_limit_(item_limit), byte_limit_(byte_limit) {}

    bool room_now() const { return closed_ || (items_ < item_limit_ && bytes_ < byte_limit_); }

    const std::size_t item_limit_;
    const std::size_t byte_limit_;
    std::size_t items_ = 0;
    std::size_t bytes_ = 0;
    bool closed_ = false;
};

}  // namespace velmor::runtime
