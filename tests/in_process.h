#pragma once
// Runs the program in this process, through ovra_main, with entries of the host layer's table
// of system calls replaced for the run: the faults another process or another file system
// would bring, made on purpose.
#include <stdexcept>
#include <string>
#include <vector>

#include "host/host_syscalls.h"
#include "test_support.h"

namespace ovra_test {

// As run_ovra, in this process: options.cwd, options.input, options.env and
// options.fsize_limit apply (nothing else does). The exit code is what host_exit was given, as the shell would see it.
RunResult run_in_process(const std::vector<std::string>& args, const RunOptions& options);

// One entry of the table replaced while the record lives.
struct SyscallSwap {
    const char* name;
    template <typename F>
    SyscallSwap(const char* entry, F* f) : name(entry) {
        if (!syscall_replace(entry, f)) throw std::runtime_error(std::string("no system call ") + entry);
    }
    ~SyscallSwap() { syscall_replace(name, nullptr); }
    SyscallSwap(const SyscallSwap&) = delete;
    SyscallSwap& operator=(const SyscallSwap&) = delete;
};

}  // namespace ovra_test
