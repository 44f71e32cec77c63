// The table of system calls: one entry per call, replaced and put back by name, and the one
// place where a call that a signal interrupted runs again.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <string>
#include <unistd.h>

#include "host/host_files.h"
#include "host/host_syscalls.h"

namespace {

TEST(SyscallTable, EachEntryIsNamedOnceAndStartsAsTheSystemsOwn) {
    std::set<std::string> names;
    for (const SyscallEntry& e : host_syscalls) {
        EXPECT_TRUE(names.insert(e.name).second) << e.name;
        EXPECT_EQ(e.current, e.system) << e.name;
    }
    EXPECT_EQ(names.size(), static_cast<size_t>(syscall_count));
    EXPECT_EQ(std::string(host_syscalls[syscall_openat].name), "openat");
}

int interruptions = 0;  // how many calls the fakes below still fail with EINTR
int calls = 0;

ssize_t write_interrupted(int fd, const void* data, size_t length) {
    ++calls;
    if (interruptions > 0) {
        --interruptions;
        errno = EINTR;
        return -1;
    }
    return ::write(fd, data, length);
}

int lock_interrupted(int, int, struct flock*) {
    ++calls;
    errno = EINTR;
    return -1;
}

TEST(SyscallTable, ReplacedByNameAndPutBack) {
    EXPECT_TRUE(syscall_replace("write", &write_interrupted));
    EXPECT_EQ(host_syscalls[syscall_write].current, reinterpret_cast<SyscallFunction>(&write_interrupted));
    EXPECT_TRUE(syscall_replace("write", nullptr));
    EXPECT_EQ(host_syscalls[syscall_write].current, host_syscalls[syscall_write].system);
    EXPECT_FALSE(syscall_replace("no_such_call", &write_interrupted));
    syscall_replace("write", &write_interrupted);
    syscall_replace("fcntl_lock", &lock_interrupted);
    syscall_restore_all();
    for (const SyscallEntry& e : host_syscalls) EXPECT_EQ(e.current, e.system) << e.name;
}

// A write interrupted before it wrote runs again, in the table: the host layer's caller sees
// the bytes written. A lock wait is not run again: its caller learns of the interruption (the
// alarm that ends a wait for a lock).
TEST(SyscallTable, InterruptedCallsRunAgainWhereTheEntrySaysSo) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    syscall_replace("write", &write_interrupted);
    interruptions = 3;
    calls = 0;
    EXPECT_EQ(host_write(fds[1], "abc", 3), 3);
    EXPECT_EQ(calls, 4);
    char got[4] = {};
    EXPECT_EQ(read(fds[0], got, 3), 3);
    EXPECT_STREQ(got, "abc");

    syscall_replace("fcntl_lock", &lock_interrupted);
    calls = 0;
    struct flock fl = {};
    EXPECT_EQ(sys_fcntl_lock(fds[1], F_OFD_SETLKW, &fl), -1);
    EXPECT_EQ(errno, EINTR);
    EXPECT_EQ(calls, 1);
    syscall_restore_all();
    close(fds[0]);
    close(fds[1]);
}

}  // namespace
