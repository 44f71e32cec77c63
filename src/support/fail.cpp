/*
 * Formats the final message of a failing run, writes it to the console and leaves through
 * host_exit. fail_read and fail_write only word their message and pass it on through the fail_exit
 * macro.
 */
#include "support/fail.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/host_console.h"
#include "host/host_exit.h"
#include "host/host_files.h"

void fail_exit_at(const char* file, int line, const char* format, ...) {
    if (file != nullptr && std::getenv("OVRA_DEBUG_FAIL") != nullptr)
        con_debug_line((std::string("failed at ") + file + ":" + std::to_string(line)).c_str());
    char small[1024];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    std::string text;
    // A message of 1024 bytes already takes the second pass, as the NUL needs a place too. A
    // formatting error (n < 0) leaves text empty, and the run still ends.
    if (n >= 0 && static_cast<size_t>(n) < sizeof small) {
        text.assign(small, static_cast<size_t>(n));
    } else if (n >= 0) {
        text.resize(static_cast<size_t>(n) + 1);
        // The first pass used up args, so they are started afresh.
        va_start(args, format);
        (void)std::vsnprintf(text.data(), text.size(), format, args);  // the same text, measured above
        va_end(args);
        text.resize(static_cast<size_t>(n));
    }
    con_end_line();
    con_write(text.data(), text.size());
    host_exit(-1);
}

void fail_read(const char* file_name, const char* reason) {
    fail_exit("Can't read %s: %s!\n", con_name(file_name).c_str(),
              reason != nullptr ? reason : "it is shorter than expected");
}

void fail_write(const char* file_name) {
    fail_exit("Can't write %s: %s!\n", con_name(file_name).c_str(), host_error_text());
}
