#pragma once

#include <functional>

class PsdToJpgApp;

// The program: the window, PsdToJpgApp on it, the event loop until the window closes; then the
// process ends. started, if given, runs once the window is shown (tests drive the program
// through it).
[[noreturn]] void run_app(const char* program_path,
                          const std::function<void(PsdToJpgApp&)>& started = {});
