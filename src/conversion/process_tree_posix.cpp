#include "process_tree.h"

#include <QProcess>

#include <cerrno>
#include <csignal>
#include <unistd.h>

LaunchOptions launch_options_for_this_system() {
    return {};
}

ProcessTree::ProcessTree(QProcess& process, const LaunchOptions& /*options*/) : process_(process) {
    // The converter leads a process group of its own, which its children inherit.
    process_.setChildProcessModifier([] { ::setpgid(0, 0); });
}

ProcessTree::~ProcessTree() = default;

void ProcessTree::adopt_started() {}

void ProcessTree::kill_all() {
    const qint64 leader = process_.processId();
    if (leader > 0)
        ::kill(static_cast<pid_t>(-leader), SIGKILL);
}
