// A thread the system frees when it ends, made without winpthreads: see detached_thread.h.

#include "detached_thread.h"

#include <cerrno>
#include <memory>
#include <system_error>

#include <process.h>
#include <windows.h>

namespace {

unsigned __stdcall run_work(void* parameter) noexcept {
    const std::unique_ptr<std::function<void()>> work(
        static_cast<std::function<void()>*>(parameter));
    (*work)();
    return 0;
}

} // namespace

void start_detached_thread(std::function<void()> work) {
    auto parameter = std::make_unique<std::function<void()>>(std::move(work));
    // _beginthreadex rather than CreateThread: the C runtime's own data for the thread is made
    // and freed with it.
    const uintptr_t thread = _beginthreadex(nullptr, 0, run_work, parameter.get(), 0, nullptr);
    if (thread == 0)
        throw std::system_error(errno, std::generic_category(), "_beginthreadex");
    parameter.release();
    ::CloseHandle(reinterpret_cast<HANDLE>(thread));
}
