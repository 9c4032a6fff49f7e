#pragma once

#include "launch_options.h"

class QProcess;

// Ties a converter to everything it starts, so that stopping it leaves nothing running:
// ImageMagick runs Ghostscript as its child for EPS, and killing magick alone leaves gs
// spinning and holding our pipes open. A process group on POSIX, a job object on Windows.
class ProcessTree {
  public:
    // Before the process starts: applies the launch options and prepares the grouping.
    ProcessTree(QProcess& process, const LaunchOptions& options);
    ~ProcessTree();
    ProcessTree(const ProcessTree&) = delete;
    ProcessTree& operator=(const ProcessTree&) = delete;

    // Once the process has started.
    void adopt_started();
    // Kills every process of the tree that is still alive.
    void kill_all();

  private:
    QProcess& process_;
    long long leader_ = 0;
    void* job_ = nullptr;
    void* process_information_ = nullptr;
};
