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
            {
                const std::lock_guard lock(state->mutex);
                state->started = std::chrono::steady_clock::now();
                state->done.notify_all();
            }
            Result result = work();
            const std::lock_guard lock(state->mutex);
            state->result = std::move(result);
            state->done.notify_all();
        }).detach();
    }

    // The result, or nothing when the call has run for limit or give_up() said so first.
    // give_up is asked at least every poll, on the caller's thread. The limit counts from the
    // moment the call's thread runs it: on a busy machine a new thread may wait seconds for
    // the CPU, and that is no sign of a folder that does not answer.
    template <typename GiveUp>
    std::optional<Result> wait_for(std::chrono::milliseconds limit, GiveUp give_up,
                                   std::chrono::milliseconds poll = default_poll) {
        return wait_limited(limit, give_up, poll);
    }

    // The result, or nothing when give_up() said so first.
    template <typename GiveUp>
    std::optional<Result> wait(GiveUp give_up, std::chrono::milliseconds poll = default_poll) {
        return wait_limited(std::nullopt, give_up, poll);
    }

  private:
    static constexpr std::chrono::milliseconds default_poll{10};

    template <typename GiveUp>
    std::optional<Result> wait_limited(std::optional<std::chrono::milliseconds> limit,
                                       GiveUp& give_up, std::chrono::milliseconds poll) {
        std::unique_lock lock(state->mutex);
        while (!state->result) {
            const auto now = std::chrono::steady_clock::now();
            auto wake = now + poll;
            if (limit && state->started) {
                const auto deadline = *state->started + *limit;
                if (now >= deadline)
                    return std::nullopt;
                wake = std::min(wake, deadline);
            }
            lock.unlock();
            const bool stop = give_up();
            lock.lock();
            if (stop)
                return std::nullopt;
            state->done.wait_until(lock, wake);
        }
        return std::move(state->result);
    }

    struct State {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<std::chrono::steady_clock::time_point> started;
        std::optional<Result> result;
    };
    std::shared_ptr<State> state;
};
