// What a file that takes another's place keeps of it: owner and group, permission bits and
// ACL, extended attributes. The ACL and the attributes are copied by libacl and libattr.
#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "host/host_files.h"
#include "host/host_posix.h"
#include "host/host_syscalls.h"

namespace {

// The owner and group of st; the group alone where the owner is not ours to give. Lost is only
// what the new file then has otherwise (a file made by the old file's owner has that owner).
unsigned copy_owner(int to_fd, const struct stat& st) {
    if (sys_fchown(to_fd, st.st_uid, st.st_gid) == 0) return 0;
    (void)sys_fchown(to_fd, static_cast<uid_t>(-1), st.st_gid);
    struct stat now;
    if (sys_fstat(to_fd, &now) != 0) return HOST_LOST_OWNER | HOST_LOST_GROUP;
    return (now.st_uid != st.st_uid ? HOST_LOST_OWNER : 0) | (now.st_gid != st.st_gid ? HOST_LOST_GROUP : 0);
}

}  // namespace

int copy_permissions(int from_fd, int to_fd, const struct stat& st) {
    unsigned lost = 0;
    // The ACL with the permission bits (the group bits of an extended ACL are its mask), or
    // the bits alone where the file system has no ACLs. Set-user, set-group and sticky bits
    // are no part of an ACL: they follow.
    if (sys_perm_copy_fd("", from_fd, "", to_fd, nullptr) != 0) lost |= HOST_LOST_ACL;
    if ((lost != 0 || (st.st_mode & 07000) != 0) && sys_fchmod(to_fd, st.st_mode & 07777) != 0) {
        host_set_error(errno);
        return -1;
    }
    // Last: a change of owner clears security.capability, and so does a write.
    if (sys_attr_copy_fd("", from_fd, "", to_fd, nullptr, nullptr) != 0) lost |= HOST_LOST_ATTRIBUTES;
    return static_cast<int>(lost);
}

int host_copy_attributes(int from_fd, int to_fd) {
    struct stat st;
    if (sys_fstat(from_fd, &st) != 0) {
        host_set_error(errno);
        return -1;
    }
    unsigned lost = copy_owner(to_fd, st);
    if (st.st_nlink > 1) lost |= HOST_LOST_LINKS;
    int rest = copy_permissions(from_fd, to_fd, st);
    return rest < 0 ? -1 : static_cast<int>(lost | static_cast<unsigned>(rest));
}

HostWriteKept host_keep_before_write(int fd) {
    HostWriteKept kept;
    struct stat st;
    if (sys_fstat(fd, &st) == 0) kept.mode = st.st_mode & 07777;
    char value[256];
    ssize_t n = sys_fgetxattr(fd, "security.capability", value, sizeof value);
    if (n > 0) kept.capability.assign(value, static_cast<size_t>(n));
    return kept;
}

unsigned host_restore_after_write(int fd, const HostWriteKept& kept) {
    struct stat st;
    unsigned lost = 0;
    if ((kept.mode & 06000) != 0 && sys_fstat(fd, &st) == 0 && (st.st_mode & 07777) != kept.mode &&
        sys_fchmod(fd, kept.mode) != 0)
        lost |= HOST_LOST_SET_ID;
    if (!kept.capability.empty() &&
        sys_fsetxattr(fd, "security.capability", kept.capability.data(), kept.capability.size(), 0) != 0)
        lost |= HOST_LOST_ATTRIBUTES;
    return lost;
}
