// The program's entry point: it takes no arguments.

#include "run_app.h"

int main(int /*argc*/, char** argv) {
    run_app(argv[0]);
}
