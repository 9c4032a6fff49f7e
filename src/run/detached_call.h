#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "detached_thread.h"

// A call the caller may give up waiting for. File-system calls on a network share that has
// gone away block for the system's own time-out (half a minute for SMB) and cannot be
// interrupted, so the caller must be able to walk away from them: the call runs on a thread of
// its own that nobody joins, and whatever it returns after the caller left is dropped.
// The work must own everything it touches (copies, shared pointers): it may outlive the caller.
//
// The two threads share nothing but atomics: the caller, never the window's thread, looks at
// them between short waits of its own, and asks give_up between them.
template <typename Result> class DetachedCall {
  public:
    explicit DetachedCall(std::function<Result()> work)
        : requested_at(clock::now()), state(std::make_shared<State>()) {
        start_detached_thread([state = state, work = std::move(work)] {
            state->started_at.store(clock::now().time_since_epoch().count(),
                                    std::memory_order_release);
            // Written before done is set, read only after.
            state->result = work();
            state->done.store(true, std::memory_order_release);
        });
    }

    // The result, or nothing when the call has run for limit or give_up() said so first.
    // give_up is asked at least every poll, on the caller's thread. The limit counts from the
    // moment the call's thread runs it (from the request while it has not): on a busy machine a
    // new thread may wait seconds for the CPU, and that is no sign of a folder that does not
    // answer.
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
    using clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds default_poll{10};

    template <typename GiveUp>
    std::optional<Result> wait_limited(std::optional<std::chrono::milliseconds> limit,
                                       GiveUp& give_up, std::chrono::milliseconds poll) {
        for (;;) {
            if (state->done.load(std::memory_order_acquire))
                return std::move(state->result);
            // Counted from the request while the thread has not started, so that a call whose
            // thread is never given the CPU is bounded too.
            const clock::rep started = state->started_at.load(std::memory_order_acquire);
            const clock::time_point since =
                started != not_started ? clock::time_point(clock::duration(started)) : requested_at;
            if (limit && clock::now() - since >= *limit)
                return std::nullopt;
            if (give_up())
                return std::nullopt;
            std::this_thread::sleep_for(poll);
        }
    }

    static constexpr clock::rep not_started = 0;

    struct State {
        std::atomic<clock::rep> started_at{not_started};
        std::atomic<bool> done{false};
        std::optional<Result> result;
    };
    clock::time_point requested_at;
    std::shared_ptr<State> state;
};
