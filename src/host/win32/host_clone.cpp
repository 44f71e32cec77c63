#include "host/host_clone.h"

// Block sharing between files is not offered here: every copy reads and writes.
int64_t host_clone_unit(int) { return 0; }

bool host_clone_range(int, int64_t, int, int64_t, int64_t length) { return length == 0; }
