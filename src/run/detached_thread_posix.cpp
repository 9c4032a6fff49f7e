/*
 * Hands the work to a std::thread and detaches it at once.
 */
#include "detached_thread.h"

#include <thread>

void start_detached_thread(std::function<void()> work) {
    std::thread(std::move(work)).detach();
}
