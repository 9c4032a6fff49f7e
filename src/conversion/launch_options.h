#pragma once

#include <optional>

// The parts of a Win32 STARTUPINFO that the converter launch sets.
struct StartupInfo {
    unsigned long dwFlags = 0;
    unsigned short wShowWindow = 0;
};

// Options every converter launch gets: on Windows they keep the console window hidden;
// elsewhere there are none.
struct LaunchOptions {
    std::optional<StartupInfo> startupinfo;
    unsigned long creationflags = 0;
};

LaunchOptions launch_options_for_this_system();
