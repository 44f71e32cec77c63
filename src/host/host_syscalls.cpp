/*
 * Expands one call list into wrappers and then table rows in the same order, so each syscall_ id
 * indexes its own row; replacing a call swaps only that row's current pointer.
 */
#include "host/host_syscalls.h"

#include <acl/libacl.h>
#include <attr/libattr.h>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// Each system function in the entry's own type (several are variadic or overloaded).
#define OVRA_SYSCALL_SYSTEM(name, result, params, args, again) \
    result system_##name params { return ::name args; }
// Pasting keeps system_fcntl_int distinct, while ::name expands to plain fcntl.
#define fcntl_int fcntl
#define fcntl_lock fcntl
OVRA_HOST_SYSCALLS(OVRA_SYSCALL_SYSTEM)
#undef fcntl_int
#undef fcntl_lock
#undef OVRA_SYSCALL_SYSTEM

}  // namespace

SyscallEntry host_syscalls[syscall_count] = {
#define OVRA_SYSCALL_ENTRY(name, result, params, args, again)                                                     \
    {#name, reinterpret_cast<SyscallFunction>(&system_##name), reinterpret_cast<SyscallFunction>(&system_##name), \
     again},
    OVRA_HOST_SYSCALLS(OVRA_SYSCALL_ENTRY)
#undef OVRA_SYSCALL_ENTRY
};

// f must have the entry's exact type, because syscall_call casts it back unchecked.
bool syscall_replace(const char* name, SyscallFunction f) {
    for (SyscallEntry& entry : host_syscalls) {
        // Names are spelled as in the list: "fcntl_lock" matches, "fcntl" does not.
        if (std::strcmp(entry.name, name) != 0) continue;
        entry.current = f != nullptr ? f : entry.system;
        return true;
    }
    return false;
}

void syscall_restore_all() {
    // Replacing leaves system untouched, so repeated replacements are undone too.
    for (SyscallEntry& entry : host_syscalls) entry.current = entry.system;
}
