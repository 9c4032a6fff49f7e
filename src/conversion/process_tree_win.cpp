// A converter and everything it starts in one job object: see process_tree.h.

#include "process_tree.h"

#include <QProcess>

#include <windows.h>

LaunchOptions launch_options_for_this_system() {
    LaunchOptions options;
    options.startupinfo = StartupInfo{STARTF_USESHOWWINDOW, SW_HIDE};
    options.creationflags = CREATE_NO_WINDOW;
    return options;
}

ProcessTree::ProcessTree(QProcess& process, const LaunchOptions& options) : process_(process) {
    job_ = ::CreateJobObjectW(nullptr, nullptr);
    if (job_) {
        // Closing the job's last handle kills whatever is still in it.
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        ::SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }
    process_.setCreateProcessArgumentsModifier(
        [this, options](QProcess::CreateProcessArguments* args) {
            if (options.startupinfo) {
                args->startupInfo->dwFlags |= options.startupinfo->dwFlags;
                args->startupInfo->wShowWindow = options.startupinfo->wShowWindow;
            }
            args->flags |= options.creationflags;
            // Suspended until it is in the job, so no child can start outside it.
            if (job_)
                args->flags |= CREATE_SUSPENDED;
            process_information_ = args->processInformation;
        });
}

ProcessTree::~ProcessTree() {
    if (job_)
        ::CloseHandle(job_);
}

void ProcessTree::adopt_started() {
    auto* info = static_cast<PROCESS_INFORMATION*>(process_information_);
    if (!info)
        return;
    if (job_)
        ::AssignProcessToJobObject(job_, info->hProcess);
    ::ResumeThread(info->hThread);
}

void ProcessTree::kill_all() {
    if (job_)
        ::TerminateJobObject(job_, 1);
    else
        process_.kill();
}
