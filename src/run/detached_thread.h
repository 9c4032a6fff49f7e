#pragma once

#include <functional>

// Runs work on a thread of its own that nobody joins. Throws std::system_error when no thread
// can be made, as std::thread does.
//
// Not std::thread and detach() on Windows: MinGW's winpthreads frees a thread's record when it
// is detached after it has ended, yet the ended thread still writes to that record on its way
// out of the process's libraries. A thread made in the meantime is given the same record, and
// that late write clears it: the new thread starts, finds no function and ends without running
// its work. A short call ends before the caller's detach() whenever the caller is not given
// the CPU at once, so on a busy machine one call in a few hundred never ran (and with it a
// scan the run waited for without end).
void start_detached_thread(std::function<void()> work);
