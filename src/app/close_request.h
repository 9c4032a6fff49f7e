#pragma once

class QWidget;

// Closes window when the system asks the program to end (SIGTERM or SIGHUP on POSIX, as at
// logout), so that a running conversion is stopped like on a click of the close button.
// Windows closes windows by itself.
void close_on_terminate_request(QWidget* window);
