// The process's set-up for serving many connections: open files and memory.
#include "process.h"

#include <malloc.h>
#include <sys/resource.h>

namespace velmora::service {

namespace {

// Raises the process's open-file limit to its hard limit.
void raiseOpenFileLimit() {
    rlimit r{};
    if (getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
        r.rlim_cur = r.rlim_max;
        setrlimit(RLIMIT_NOFILE, &r);
    }
}

} // namespace

void setUpProcess() {
    raiseOpenFileLimit();
    // Large bodies and answers are mapped memory of their own, given back to the system as
    // soon as they are freed, however many there were.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}

long openFileLimit() {
    rlimit r{};
    getrlimit(RLIMIT_NOFILE, &r);
    return r.rlim_cur == RLIM_INFINITY ? -1 : long(r.rlim_cur);
}

void giveBackFreedMemory() {
    malloc_trim(0);
}

} // namespace velmora::service
