#include "run_app.h"

int main(int /*argc*/, char** argv) {
    return run_app(argv[0]);
}
