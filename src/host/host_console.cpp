#include "host/host_console.h"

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

// Unicode code points of code page 437, bytes 0x80 to 0xFF.
const unsigned short cp437_high[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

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
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        unsigned cp = cp437_high[c - 0x80];
        if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
        } else {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        }
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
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
