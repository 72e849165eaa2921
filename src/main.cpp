#include "app.h"
#include "updates.h"

int main(int argc, char** argv) {
    const int status = velmor::run(argc, argv);
    // An installed update starts here, in this process, once everything has ended in order.
    velmor::updates::restart_if_asked();
    return status;
}
