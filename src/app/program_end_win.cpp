// How the program is asked to end and ends, on Windows: see program_end.h.

#include "program_end.h"

#include <cstdio>

#include <windows.h>

void close_on_terminate_request(QWidget* /*window*/) {}

void end_process(int exit_code) {
    std::fflush(nullptr);
    // ExitProcess, and the C runtime's exit which ends in it, would detach every library first.
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(exit_code));
    // Not reached: the call returns only once the process is on its way out.
    for (;;)
        ::Sleep(INFINITE);
}
