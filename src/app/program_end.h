#pragma once

class QWidget;

// How the program is asked to end, and how it ends.

// Closes window when the system asks the program to end (SIGTERM or SIGHUP on POSIX, as at
// logout), so that a running conversion is stopped like on a click of the close button.
// Windows closes windows by itself.
void close_on_terminate_request(QWidget* window);

// Ends the process with exit_code at once, once the window and the run are cleaned up. A
// folder listing blocked on a share that has gone away cannot be stopped, so its thread may
// still run; the system's usual exit then tears down the libraries with that thread killed
// mid-call, and the wait for a lock it held can keep the process alive for good (seen under
// Wine: the program stayed after its window closed, about one close in ten). Nothing is left
// to save by then.
[[noreturn]] void end_process(int exit_code);
