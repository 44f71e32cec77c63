#include "host/host_console.h"

#include "host/host_codepage.h"
#include "host/host_exit.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <unistd.h>

int con_fd = 1;
bool con_utf8 = false;

namespace {

bool line_open = false;

bool locale_is_utf8() {
    const char* value = nullptr;
    for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* v = std::getenv(var);
        if (v != nullptr && *v != '\0') {
            value = v;
            break;
        }
    }
    if (value == nullptr) return false;
    std::string lower;
    for (const char* p = value; *p; ++p) lower += static_cast<char>(*p >= 'A' && *p <= 'Z' ? *p + 32 : *p);
    return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
}

bool output_lost = false;  // standard output failed once: nothing more goes there

// Output that does not arrive is a failure like any other: the run ends with exit code -1,
// cleaned up as always. The one line about it can only go to standard error.
[[noreturn]] void fail_output(int error_number) {
    output_lost = true;
    std::string line = std::string("Can't write standard output: ") + std::strerror(error_number) + "!\n";
    if (write(2, line.data(), line.size()) < 0) { /* nowhere left to say it */
    }
    host_exit(-1);
}

void write_all(const char* data, size_t length) {
    while (length > 0 && !output_lost) {
        ssize_t n = write(con_fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {  // an output left non-blocking
            struct pollfd p = {con_fd, POLLOUT, 0};
            poll(&p, 1, -1);
            continue;
        }
        if (n <= 0) fail_output(n < 0 ? errno : ENOSPC);
        data += n;
        length -= static_cast<size_t>(n);
    }
}

}  // namespace

void con_init() { con_utf8 = isatty(con_fd) && locale_is_utf8(); }

void con_write(const char* text, size_t length) {
    if (length == 0) return;
    // A text that ends in a carriage return leaves the cursor at the start of a line.
    line_open = text[length - 1] != '\n' && text[length - 1] != '\r';
    if (!con_utf8) {
        write_all(text, length);
        return;
    }
    std::string out;
    out.reserve(length + 16);
    char buf[3];
    for (size_t i = 0; i < length; ++i)
        out.append(buf, cp437_char_to_utf8(static_cast<unsigned char>(text[i]), false, buf));
    write_all(out.data(), out.size());
}

void con_printf(const char* format, ...) {
    char small[1024];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0) return;
    if (static_cast<size_t>(n) < sizeof small) {
        con_write(small, static_cast<size_t>(n));
        return;
    }
    std::string big(static_cast<size_t>(n) + 1, '\0');
    va_start(args, format);
    (void)std::vsnprintf(big.data(), big.size(), format, args);  // the same text, measured above
    va_end(args);
    con_write(big.data(), static_cast<size_t>(n));
}

void con_end_line() {
    if (line_open) con_write("\n", 1);
}

void con_line_ended() { line_open = false; }

void con_debug_line(const char* text) {
    std::string line = std::string(text) + "\n";
    if (write(2, line.data(), line.size()) < 0) { /* diagnostics only */
    }
}
