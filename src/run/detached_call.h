#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

// A call the caller may give up waiting for. File-system calls on a network share that has
// gone away block for the system's own time-out (half a minute for SMB) and cannot be
// interrupted, so the caller must be able to walk away from them: the call runs on a thread of
// its own that nobody joins, and whatever it returns after the caller left is dropped.
// The work must own everything it touches (copies, shared pointers): it may outlive the caller.
template <typename Result> class DetachedCall {
  public:
    explicit DetachedCall(std::function<Result()> work) : state(std::make_shared<State>()) {
        std::thread([state = state, work = std::move(work)] {
            Result result = work();
            const std::lock_guard lock(state->mutex);
            state->result = std::move(result);
            state->done.notify_all();
        }).detach();
    }

    // The result, or nothing when limit passed or give_up() said so first. give_up is asked
    // at least every poll, on the caller's thread.
    template <typename GiveUp>
    std::optional<Result> wait_for(std::chrono::milliseconds limit, GiveUp give_up,
                                   std::chrono::milliseconds poll = default_poll) {
        return wait_until(std::chrono::steady_clock::now() + limit, give_up, poll);
    }

    // The result, or nothing when give_up() said so first.
    template <typename GiveUp>
    std::optional<Result> wait(GiveUp give_up, std::chrono::milliseconds poll = default_poll) {
        return wait_until(std::chrono::steady_clock::time_point::max(), give_up, poll);
    }

  private:
    static constexpr std::chrono::milliseconds default_poll{10};

    template <typename GiveUp>
    std::optional<Result> wait_until(std::chrono::steady_clock::time_point deadline,
                                     GiveUp& give_up, std::chrono::milliseconds poll) {
        std::unique_lock lock(state->mutex);
        while (!state->result) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline)
                return std::nullopt;
            lock.unlock();
            const bool stop = give_up();
            lock.lock();
            if (stop)
                return std::nullopt;
            state->done.wait_for(
                lock, std::min<std::chrono::steady_clock::duration>(poll, deadline - now));
        }
        return std::move(state->result);
    }

    struct State {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<Result> result;
    };
    std::shared_ptr<State> state;
};
