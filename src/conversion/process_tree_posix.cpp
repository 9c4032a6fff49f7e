// A converter and everything it starts as one process group: see process_tree.h.

#include "process_tree.h"

#include <QProcess>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <unistd.h>

LaunchOptions launch_options_for_this_system() {
    return {};
}

ProcessTree::ProcessTree(QProcess& process, const LaunchOptions& /*options*/) : process_(process) {
    // The converter leads a process group of its own, which its children inherit.
    process_.setChildProcessModifier([] { ::setpgid(0, 0); });
}

ProcessTree::~ProcessTree() = default;

void ProcessTree::adopt_started() {
    // Kept: once the converter has exited, QProcess no longer knows its id, yet its children
    // may still be running in its group.
    leader_ = process_.processId();
}

void ProcessTree::kill_all() {
    if (leader_ > 0)
        ::kill(static_cast<pid_t>(-leader_), SIGKILL);
}
