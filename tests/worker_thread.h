#pragma once

// Conversions run as the program runs them: on a thread of its own, which has no event loop.
// On a thread with one, as a test's own is, QProcess also watches each converter through a
// thread-pool wait, and under Wine that wait's callback can still run after Qt has deleted the
// object it posts to (seen under load as a crash in Qt's postEvent), which the program never
// meets.

#include "conversion.h"

#include <optional>
#include <thread>
#include <utility>

template <typename Call> auto on_a_worker_thread(Call call) {
    std::optional<decltype(call())> result;
    std::thread([&] { result.emplace(call()); }).join();
    return std::move(*result);
}

template <typename... Args> ConversionResult convert_on_a_worker_thread(Args&&... args) {
    return on_a_worker_thread([&] { return convert_file(std::forward<Args>(args)...); });
}
