#pragma once
// The one way a run fails: the open progress line is ended, one message goes out, the program
// ends with exit code -1. The undo actions and exit hooks put back what was being changed.
//
// fail_exit(format, ...) is printf-style. Debug builds (no NDEBUG) also write the file and line
// of the call to standard error when OVRA_DEBUG_FAIL is set; nothing else of a run goes to standard error but the one line that
// says standard output itself has failed (host_console).

#ifdef NDEBUG
#define fail_exit(...) fail_exit_at(nullptr, 0, __VA_ARGS__)
#else
#define fail_exit(...) fail_exit_at(__FILE__, __LINE__, __VA_ARGS__)
#endif

[[noreturn]] void fail_exit_at(const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Failed reads and writes: one line naming the file. reason: the error, or null for a file
// that ended before its expected size.
[[noreturn]] void fail_read(const char* file_name, const char* reason);
[[noreturn]] void fail_write(const char* file_name);
