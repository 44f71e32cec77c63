#include "host/host_console.h"

#include "host/host_codepage.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

bool output_failed = false;

// Output to a pipe or a file is gathered here and written in large pieces; on a terminal
// every text goes out at once.
bool gather = false;
char gathered[64 * 1024];
volatile size_t gathered_length = 0;

void write_direct(const char* data, size_t length) {
    while (length > 0) {
        ssize_t n = write(con_fd, data, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            output_failed = true;  // a closed or broken console loses output, nothing else
            return;
        }
        data += n;
        length -= static_cast<size_t>(n);
    }
}

void write_all(const char* data, size_t length) {
    if (!gather) {
        write_direct(data, length);
        return;
    }
    if (gathered_length + length > sizeof gathered) con_flush();
    if (length >= sizeof gathered) {
        write_direct(data, length);
        return;
    }
    std::memcpy(gathered + gathered_length, data, length);
    gathered_length = gathered_length + length;
}

}  // namespace

void con_init() {
    bool terminal = isatty(con_fd);
    con_utf8 = terminal && locale_is_utf8();
    gather = !terminal;
}

bool con_flush() {
    size_t length = gathered_length;
    gathered_length = 0;
    write_direct(gathered, length);
    return !output_failed;
}

void con_flush_from_signal() {
    size_t length = gathered_length;
    gathered_length = 0;
    const char* data = gathered;
    while (length > 0) {
        ssize_t n = write(con_fd, data, length);
        if (n <= 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        length -= static_cast<size_t>(n);
    }
}

bool con_output_failed() { return output_failed; }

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
    std::vsnprintf(big.data(), big.size(), format, args);
    va_end(args);
    con_write(big.data(), static_cast<size_t>(n));
}

void con_end_line() {
    if (line_open) con_write("\n", 1);
}

void con_line_ended() { line_open = false; }

void con_debug_line(const char* text) {
    con_flush();
    std::string line = std::string(text) + "\n";
    if (write(2, line.data(), line.size()) < 0) { /* diagnostics only */
    }
}
