// A channel with room for one item. The sender can wait for room without sending and learns when
// the receiver has gone; the receiver learns when the sender has gone. Either end is closed by
// dropping it.
#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "runtime/cancel.h"
#include "runtime/runtime.h"
#include "runtime/waitable.h"

namespace velmor::runtime {

template <class T>
struct SlotState : Waitable {
    std::optional<T> item;
    bool sender = true;
    bool receiver = true;
    bool dropped = false;  // the receiver went with an item still in the slot
};

template <class T>
class Sender {
public:
    explicit Sender(std::shared_ptr<SlotState<T>> s) : s_(std::move(s)) {}
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&& other) noexcept {
        close();
        s_ = std::move(other.s_);
        return *this;
    }
    ~Sender() { close(); }

    // Completes once the slot is empty or the receiver has gone. Does not send.
    Task<void> room() const {
        auto s = s_;
        co_await s->until([p = s.get()] { return !p->item || !p->receiver; });
    }
    // The same, or once the token has fired.
    Task<void> room(const CancellationToken& token) const {
        auto s = s_;
        token.wake_with(s);
        // Named, not written in the co_await: GCC 12 destroys such a temporary twice.
        std::function<bool()> ready = [p = s.get(), token] {
            return !p->item || !p->receiver || token.fired();
        };
        co_await s->until(std::move(ready));
    }
    // Puts the item in the slot; false when the slot is full or the receiver has gone.
    bool try_send(T&& value) const {
        return s_->update([&] {
            if (s_->item || !s_->receiver) return false;
            s_->item.emplace(std::move(value));
            return true;
        });
    }
    bool receiver_gone() const {
        return s_->inspect([&] { return !s_->receiver; });
    }
    // True when every item sent was taken: the slot is empty and the receiver, if gone, dropped none.
    bool all_taken() const {
        return s_->inspect([&] { return !s_->item && !s_->dropped; });
    }

private:
    void close() {
        if (s_) s_->update([&] { s_->sender = false; });
    }
    std::shared_ptr<SlotState<T>> s_;
};

template <class T>
class Receiver {
public:
    explicit Receiver(std::shared_ptr<SlotState<T>> s) : s_(std::move(s)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        close();
        s_ = std::move(other.s_);
        return *this;
    }
    ~Receiver() { close(); }

    // The item when one is there.
    std::optional<T> try_receive() const {
        return s_->update([&] {
            std::optional<T> out = std::move(s_->item);
            s_->item.reset();
            return out;
        });
    }
    // True once the slot is empty and the sender has gone: nothing more will come.
    bool finished() const {
        return s_->inspect([&] { return !s_->item && !s_->sender; });
    }
    // Completes once an item is there or the sender has gone.
    Task<void> ready() const {
        auto s = s_;
        co_await s->until([p = s.get()] { return p->item || !p->sender; });
    }
    // Calls `done` once an item is there or the sender has gone (at once when that holds now).
    void when_ready(std::function<void()> done) const {
        s_->when([p = s_.get()] { return p->item || !p->sender; }, std::move(done));
    }

private:
    void close() {
        if (s_) s_->update([&] {
            s_->receiver = false;
            s_->dropped = s_->dropped || s_->item.has_value();
            s_->item.reset();
        });
    }
    std::shared_ptr<SlotState<T>> s_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_slot() {
    auto s = std::make_shared<SlotState<T>>();
    return {Sender<T>(s), Receiver<T>(s)};
}

}  // namespace velmor::runtime
