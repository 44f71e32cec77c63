#pragma once
// Program end and exit hooks. Hooks run on every exit, the last registered first, after the
// undo actions of host_undo.h.
#include <cstdint>

// The program's arguments as UTF-8, as every name is inside the host layer: argv itself on
// POSIX; on Windows made from the UTF-16 command line (the C run-time gives main the ANSI code
// page's forms).
char** host_arguments(int argc, char** argv);
void host_init();
void host_at_exit(void (*hook)());
[[noreturn]] void host_exit(int code);
