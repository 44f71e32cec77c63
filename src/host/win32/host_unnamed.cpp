#include "host/host_unnamed.h"

#include <cerrno>

#include "host/host_files.h"

// Files are not written side by side here: one worker, and no file without a name.
int unnamed_create(int, int* error) {
    *error = EOPNOTSUPP;
    return -1;
}

long unnamed_pread(int, void*, size_t, int64_t, int* error) {
    *error = EOPNOTSUPP;
    return -1;
}

bool unnamed_write(int, const void*, size_t, int* error) {
    *error = EOPNOTSUPP;
    return false;
}

void unnamed_stamp(int, int64_t) {}

bool unnamed_close(int, int* error) {
    *error = EOPNOTSUPP;
    return false;
}

void unnamed_threads_begin() {}
void unnamed_threads_end() {}

int unnamed_link(int, int, const char*, int* error) {
    *error = EOPNOTSUPP;
    return -1;
}

OutputWorkers host_output_workers() { return OutputWorkers{}; }
