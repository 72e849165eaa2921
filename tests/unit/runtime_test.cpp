#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "runtime/async_lock.h"
#include "runtime/backlog.h"
#include "runtime/cancel.h"
#include "runtime/runtime.h"
#include "runtime/slot.h"

namespace velmor::runtime {
namespace {

using namespace std::chrono_literals;
using namespace boost::asio::experimental::awaitable_operators;

// Sets a flag when the task that owns it unwinds.
struct Unwound {
    bool& flag;
    ~Unwound() { flag = true; }
};

TEST(CancellationToken, WaitEndsWhenFiredEvenFromAnotherTask) {
    CancellationToken token;
    EXPECT_FALSE(token.fired());
    block_on([](CancellationToken token) -> Task<void> {
        spawn([](CancellationToken token) -> Task<void> {
            co_await sleep(10ms);
            token.fire();
        }(token));
        co_await token.wait();
    }(token));
    EXPECT_TRUE(token.fired());
    block_on(token.wait());  // already fired: completes at once
}

TEST(UnlessCancelled, CancellationIsLookedAtFirstAndWinsTies) {
    struct Case {
        std::string name;
        bool fire_before;      // the token has fired before the race starts
        bool fire_in_task;     // the task fires the token and then finishes with a value
        bool task_waits;       // the task waits for good; the token fires from outside
        bool expect_value;
        bool expect_started;
    };
    const std::vector<Case> cases = {
        {"finishes", false, false, false, true, true},
        {"fired before", true, false, false, false, false},
        {"fired while the task is done too", false, true, false, false, true},
        {"fired while the task waits", false, false, true, false, true},
    };
    for (const auto& c : cases) {
        CancellationToken token;
        if (c.fire_before) token.fire();
        bool started = false, unwound = false;
        auto task = [](CancellationToken token, Case c, bool& started, bool& unwound) -> Task<int> {
            started = true;
            Unwound guard{unwound};
            if (c.fire_in_task) token.fire();
            if (c.task_waits) {
                CancellationToken never;
                co_await never.wait();
            }
            co_return 7;
        };
        if (c.task_waits) {
            spawn([](CancellationToken t) -> Task<void> {
                co_await sleep(20ms);
                t.fire();
            }(token));
        }
        auto outcome = block_on(unless_cancelled(token, task(token, c, started, unwound)));
        EXPECT_EQ(outcome.has_value(), c.expect_value) << c.name;
        EXPECT_EQ(outcome.value_or(7), 7) << c.name;
        EXPECT_EQ(started, c.expect_started) << c.name;
        EXPECT_EQ(unwound, c.expect_started) << c.name << ": the task has unwound before the race answers";
    }
}

TEST(Slot, HoldsOneItemAndKnowsWhenAnEndHasGone) {
    auto [tx, rx] = make_slot<std::string>();
    EXPECT_TRUE(tx.try_send("a"));
    EXPECT_FALSE(tx.try_send("b")) << "room for one item only";

    // A sender waiting for room is released by the receiver taking the item.
    auto waited = block_on([](Sender<std::string>& tx, Receiver<std::string>& rx) -> Task<std::string> {
        spawn([](Receiver<std::string>& rx) -> Task<void> {
            co_await sleep(10ms);
            (void)rx.try_receive();
        }(rx));
        co_await tx.room();
        co_return tx.try_send("b") ? "sent" : "full";
    }(tx, rx));
    EXPECT_EQ(waited, "sent");
    EXPECT_EQ(rx.try_receive(), "b");
    EXPECT_EQ(rx.try_receive(), std::nullopt);
    EXPECT_FALSE(rx.finished());

    // The receiver learns that the sender has gone once the slot is drained.
    EXPECT_TRUE(tx.try_send("c"));
    { auto gone = std::move(tx); }
    block_on(rx.ready());
    EXPECT_FALSE(rx.finished());
    EXPECT_EQ(rx.try_receive(), "c");
    EXPECT_TRUE(rx.finished());
}

TEST(Slot, SenderWaitingForRoomEndsWhenTheReceiverGoes) {
    auto [tx, rx] = make_slot<int>();
    ASSERT_TRUE(tx.try_send(1));
    auto holder = std::make_unique<Receiver<int>>(std::move(rx));
    auto gone = block_on([](Sender<int>& tx, std::unique_ptr<Receiver<int>>& rx) -> Task<bool> {
        spawn([](std::unique_ptr<Receiver<int>>& rx) -> Task<void> {
            co_await sleep(10ms);
            rx.reset();
        }(rx));
        co_await tx.room();
        co_return tx.receiver_gone();
    }(tx, holder));
    EXPECT_TRUE(gone);
    EXPECT_FALSE(tx.try_send(2));
}

// The end of a streamed body: the receiver may take the last item and go before the sender looks.
TEST(Slot, AllTakenTellsATakenItemFromADroppedOne) {
    {
        auto [tx, rx] = make_slot<int>();
        ASSERT_TRUE(tx.try_send(1));
        EXPECT_FALSE(tx.all_taken());
        EXPECT_EQ(rx.try_receive(), 1);
        { auto gone = std::move(rx); }
        EXPECT_TRUE(tx.receiver_gone());
        EXPECT_TRUE(tx.all_taken()) << "taken, then gone";
    }
    {
        auto [tx, rx] = make_slot<int>();
        ASSERT_TRUE(tx.try_send(1));
        { auto gone = std::move(rx); }
        EXPECT_FALSE(tx.all_taken()) << "gone with the item untaken";
    }
}

TEST(Slot, WaitForRoomEndsWhenTheTokenFires) {
    auto [tx, rx] = make_slot<int>();
    ASSERT_TRUE(tx.try_send(1));
    CancellationToken token;
    auto fired = block_on([](Sender<int>& tx, CancellationToken token) -> Task<bool> {
        spawn([](CancellationToken token) -> Task<void> {
            co_await sleep(10ms);
            token.fire();
        }(token));
        co_await tx.room(token);
        co_return token.fired();
    }(tx, token));
    EXPECT_TRUE(fired);
    block_on(tx.room(token));  // fired already: at once
    EXPECT_EQ(rx.try_receive(), 1) << "the item stays";
}

TEST(Slot, ReadyCallbackRunsOnceAnItemArrives) {
    auto [tx, rx] = make_slot<int>();
    int calls = 0;
    rx.when_ready([&] { ++calls; });
    EXPECT_EQ(calls, 0);
    ASSERT_TRUE(tx.try_send(5));
    EXPECT_EQ(calls, 1);
    rx.when_ready([&] { ++calls; });  // holds already
    EXPECT_EQ(calls, 2);
}

TEST(Backlog, RoomUnderBothLimitsOrOnceTheConsumerHasGone) {
    auto backlog = Backlog::make(2, 100);
    backlog->add(1, 10);
    EXPECT_TRUE(backlog->has_room());
    block_on(backlog->room());  // room: at once
    backlog->add(1, 10);
    EXPECT_FALSE(backlog->has_room()) << "two items";

    // A waiter is freed by the consumer finishing an item, from another task.
    auto freed = block_on([](std::shared_ptr<Backlog> backlog) -> Task<std::size_t> {
        spawn([](std::shared_ptr<Backlog> backlog) -> Task<void> {
            co_await sleep(10ms);
            backlog->remove(1, 10);
        }(backlog));
        co_await backlog->room();
        co_return backlog->items();
    }(backlog));
    EXPECT_EQ(freed, 1u);

    backlog->add(0, 200);
    EXPECT_FALSE(backlog->has_room()) << "too many bytes";
    // A wait that loses a race is cancelled and leaves the counts alone.
    auto raced = block_on([](std::shared_ptr<Backlog> backlog) -> Task<std::size_t> {
        auto r = co_await (backlog->room() || sleep(10ms));
        co_return r.index();
    }(backlog));
    EXPECT_EQ(raced, 1u);
    EXPECT_EQ(backlog->bytes(), 210u);
    backlog->remove(1, 500);  // never below nothing
    EXPECT_EQ(backlog->items(), 0u);
    EXPECT_EQ(backlog->bytes(), 0u);

    backlog->add(5, 500);
    auto waiting = start(backlog->room());
    backlog->close();
    waiting.get();
    EXPECT_TRUE(backlog->has_room()) << "nobody waits for a consumer that has gone";
}

TEST(AsyncMutex, ExcludesAcrossWaitsInArrivalOrder) {
    AsyncMutex mutex;
    std::vector<std::string> log;
    auto worker = [](AsyncMutex mutex, std::vector<std::string>& log, std::string name) -> Task<void> {
        auto guard = co_await mutex.lock();
        log.push_back(name + " in");
        co_await sleep(15ms);
        log.push_back(name + " out");
    };
    // The three start in this order on one strand, each running until it first waits: "a" takes the
    // lock at once, "b" and then "c" ask while it is held. Timers would not fix that order: two that
    // end together may resume in either order on a busy machine.
    block_on([](auto worker, AsyncMutex mutex, std::vector<std::string>& log) -> Task<void> {
        auto ex = co_await boost::asio::this_coro::executor;
        auto spawned = [&](std::string name) {
            return boost::asio::co_spawn(ex, worker(mutex, log, std::move(name)), boost::asio::deferred);
        };
        co_await boost::asio::experimental::make_parallel_group(spawned("a"), spawned("b"), spawned("c"))
            .async_wait(boost::asio::experimental::wait_for_all(), boost::asio::deferred);
    }(worker, mutex, log));
    EXPECT_EQ(log, (std::vector<std::string>{"a in", "a out", "b in", "b out", "c in", "c out"}));
}

TEST(AsyncMutex, CancelledWaiterDoesNotTakeTheLock) {
    AsyncMutex mutex;
    auto outcome = block_on([](AsyncMutex mutex) -> Task<int> {
        auto held = co_await mutex.lock();
        // The second lock loses against a timer and is cancelled while it waits.
        auto r = co_await (mutex.lock() || sleep(10ms));
        if (r.index() == 0) co_return 0;
        { auto release = std::move(held); }
        auto again = co_await (mutex.lock() || sleep(1s));
        co_return again.index() == 0 ? 2 : 1;
    }(mutex));
    EXPECT_EQ(outcome, 2);
}

}  // namespace
}  // namespace velmor::runtime
