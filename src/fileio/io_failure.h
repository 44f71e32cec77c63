#pragma once
// Failed reads and writes: one line naming the file, then exit code -1. The commands'
// exit hooks put back what was being changed.

extern const char* io_source_name;  // the file being read
extern const char* io_dest_name;    // the file being written

// reason: null for a file that ended before its expected size.
[[noreturn]] void fail_read(const char* reason);
[[noreturn]] void fail_write();
