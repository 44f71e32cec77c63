#include "host/host_console.h"

#include "host/console_text.h"
#include "host/dos_names.h"
#include "host/host_codepage.h"
#include "host/host_exit.h"
#include "host/host_syscalls.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <unistd.h>

int con_fd = 1;
bool con_utf8 = false;

namespace {

bool line_open = false;
bool terminal = false;  // standard output is a terminal (of any locale)

// On a terminal, the bytes written last behind the last line end or carriage return.
char open_line[512];
volatile size_t open_line_length = 0;

void note_open_line(const char* data, size_t length) {
    size_t start = length;
    while (start > 0 && data[start - 1] != '\n' && data[start - 1] != '\r') --start;
    size_t kept = start > 0 ? 0 : open_line_length;
    size_t n = std::min(length - start, sizeof open_line - kept);
    std::memcpy(open_line + kept, data + start, n);
    open_line_length = kept + n;
}

// On a terminal whose locale is not UTF-8 these bytes of a name would act as controls (C0,
// DEL, and C1 where 8-bit controls are honoured): they are shown as '?'.
bool acts_on_plain_terminal(unsigned char c) { return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F); }

std::string plain_terminal_name(std::string_view bytes) {
    std::string out(bytes);
    for (char& c : out)
        if (acts_on_plain_terminal(static_cast<unsigned char>(c))) c = '?';
    return out;
}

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
    if (sys_write(2, line.data(), line.size()) < 0) { /* nowhere left to say it */
    }
    host_exit(-1);
}

void write_direct(const char* data, size_t length) {
    while (length > 0 && !output_lost) {
        ssize_t n = sys_write(con_fd, data, length);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {  // an output left non-blocking
            struct pollfd p = {con_fd, POLLOUT, 0};
            sys_poll(&p, 1, -1);
            continue;
        }
        if (n <= 0) fail_output(n < 0 ? errno : ENOSPC);
        data += n;
        length -= static_cast<size_t>(n);
    }
}

void write_all(const char* data, size_t length) { gather_write(data, length, write_direct); }

}  // namespace

void con_init() {
    terminal = sys_isatty(con_fd);
    con_utf8 = terminal && locale_is_utf8();
    set_gathering(!terminal);
}

bool con_gathering() { return gathering(); }

void con_flush() {
    const char* gathered = nullptr;
    size_t length = take_gathered(&gathered);
    write_direct(gathered, length);  // a failure ends the run
}

void con_flush_from_signal() {
    const char* data = nullptr;
    size_t length = take_gathered(&data);
    while (length > 0 && !output_lost) {
        ssize_t n = sys_write(con_fd, data, length);
        if (n <= 0) return;
        data += n;
        length -= static_cast<size_t>(n);
    }
}

void con_write(const char* text, size_t length) {
    if (length == 0) return;
    // A text that ends in a carriage return leaves the cursor at the start of a line.
    line_open = text[length - 1] != '\n' && text[length - 1] != '\r';
    if (!con_utf8) {
        if (terminal) note_open_line(text, length);
        write_all(text, length);
        return;
    }
    std::string out = console_utf8_text(text, length, false);
    if (terminal) note_open_line(out.data(), out.size());
    write_all(out.data(), out.size());
}

std::string con_name(std::string_view dos) {
    if (!con_utf8) return terminal ? plain_terminal_name(dos) : std::string(dos);
    return marked_name(dos);
}

std::string con_host_name(std::string_view host) {
    std::string dos;
    // Composed and converted as a name is (byte for byte where it is not UTF-8), so that the
    // host names of one line go out in one encoding.
    if (host_text_to_dos(host, &dos)) return con_name(dos);
    if (!con_utf8) return terminal ? plain_terminal_name(dos) : std::string(host);  // dos: '?' for what it lacks
    // UTF-8 with characters code page 437 lacks: shown as they are, C1 controls and the format
    // characters as '?'.
    return marked_host_name(host);
}

void con_show_open_line_from_signal() {
    if (!terminal || open_line_length == 0) return;
    const size_t length = open_line_length;
    if (sys_write(con_fd, "\r", 1) < 0) return;
    for (size_t done = 0; done < length;) {
        ssize_t n = sys_write(con_fd, open_line + done, length - done);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

void con_end_line() {
    if (line_open) con_write("\n", 1);
}

void con_line_ended() { line_open = false; }

void con_debug_line(const char* text) {
    con_flush();
    std::string line = std::string(text) + "\n";
    if (sys_write(2, line.data(), line.size()) < 0) { /* diagnostics only */
    }
}
