/*
 * Reports a failed read or write and ends the program. The message takes the file from two shared
 * pointers, so they must be set before the operation.
 */
#include "fileio/io_failure.h"

#include "host/host_console.h"
#include "host/host_exit.h"
#include "host/host_files.h"

const char* io_source_name = "";
const char* io_dest_name = "";

void fail_read(const char* reason) {
    con_end_line();
    con_printf("Can't read %s: %s!\n", con_name(io_source_name).c_str(), reason != nullptr ? reason : "it is shorter than expected");
    host_exit(-1);
}

void fail_write() {
    con_end_line();
    con_printf("Can't write %s: %s!\n", con_name(io_dest_name).c_str(), host_error_text());
    host_exit(-1);
}
