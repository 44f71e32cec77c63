// The running program's own file on Linux: the kernel's link to it, which stays right when the
// file is renamed or its directory is not the current one.
#include "physfs_self.h"

bool physfs_self_path(std::string* path) {
    *path = "/proc/self/exe";
    return true;
}
