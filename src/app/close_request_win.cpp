/*
 * Defines the call as a no-op, so callers need no #ifdef.
 */
#include "close_request.h"

void close_on_terminate_request(QWidget* /*window*/) {}
