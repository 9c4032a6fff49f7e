// The floor of the batch benchmark: see spawn_floor.h.

#include "spawn_floor.h"

#include <chrono>
#include <spawn.h>
#include <sys/wait.h>

// Prepares one argument vector before the clock starts, then launches and reaps children strictly
// in turn.
extern char** environ;

double spawn_floor_seconds(const std::string& program, const std::vector<std::string>& args,
                           int count) {
    std::vector<char*> argv;
    // The casts only satisfy posix_spawn's signature; the pointers borrow from program and args.
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        pid_t pid = 0;
        // posix_spawn does no PATH search, so program must be a path; a failed launch returns -1,
        // not a time.
        if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
            return -1;
        int status = 0;
        waitpid(pid, &status, 0);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
