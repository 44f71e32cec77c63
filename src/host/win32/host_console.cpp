#include "host/host_console.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/host_codepage.h"
#include "host/host_exit.h"
#include "host/win32/win_host.h"

int con_fd = 1;
bool con_utf8 = false;  // here: standard output is a console, written as Unicode

namespace {

bool line_open = false;
HANDLE out_handle = INVALID_HANDLE_VALUE;
bool console = false;

// Names reach con_write marked, as on a UTF-8 terminal: glyph_mark and (code ^ 0x40) for a
// control code, raw_mark and the byte for a byte of host text that is UTF-8 already.
constexpr char glyph_mark = '\x01';
constexpr char raw_mark = '\x02';

bool output_lost = false;

[[noreturn]] void fail_output(int error_number) {
    output_lost = true;
    std::string line = std::string("Can't write standard output: ") + std::strerror(error_number) + "!\n";
    DWORD put;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()), &put, nullptr);
    host_exit(-1);
}

bool gather = false;
bool first_out = false;
char gathered[64 * 1024];
volatile size_t gathered_length = 0;

// False when the write failed; *error then holds why.
bool write_bytes(const char* data, size_t length, DWORD* error) {
    while (length > 0) {
        DWORD put = 0;
        DWORD want = length > 0x10000000 ? 0x10000000 : static_cast<DWORD>(length);
        if (!WriteFile(out_handle, data, want, &put, nullptr)) {
            *error = GetLastError();
            return false;
        }
        if (put == 0) {
            *error = ERROR_DISK_FULL;
            return false;
        }
        data += put;
        length -= put;
    }
    return true;
}

// To a console the text goes as its characters (it is UTF-8 by now).
bool write_console(const char* data, size_t length) {
    std::wstring wide = win::widen(std::string(data, length));
    const wchar_t* p = wide.data();
    size_t left = wide.size();
    while (left > 0) {
        DWORD put = 0;
        DWORD want = left > 8192 ? 8192 : static_cast<DWORD>(left);
        if (!WriteConsoleW(out_handle, p, want, &put, nullptr) || put == 0) return false;
        p += put;
        left -= put;
    }
    return true;
}

void write_direct(const char* data, size_t length) {
    if (output_lost || length == 0) return;
    if (console) {
        if (!write_console(data, length)) fail_output(EIO);
        return;
    }
    DWORD error = 0;
    if (!write_bytes(data, length, &error)) fail_output(win::errno_of(error));
}

void write_all(const char* data, size_t length) {
    if (!gather || !first_out) {
        first_out = true;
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
    out_handle = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode;
    console = GetFileType(out_handle) == FILE_TYPE_CHAR && GetConsoleMode(out_handle, &mode);
    con_utf8 = console;
    gather = !console;
}

bool con_gathering() { return gather; }

void con_flush() {
    size_t length = gathered_length;
    gathered_length = 0;
    write_direct(gathered, length);
}

void con_flush_from_signal() {
    size_t length = gathered_length;
    gathered_length = 0;
    DWORD error;
    if (!output_lost && !console) write_bytes(gathered, length, &error);
}

void con_write(const char* text, size_t length) {
    if (length == 0) return;
    line_open = text[length - 1] != '\n' && text[length - 1] != '\r';
    if (!con_utf8) {
        write_all(text, length);
        return;
    }
    // Code page 437 as its characters, control codes inside names as their glyphs; a line end
    // goes to the console as \r\n.
    std::string out;
    out.reserve(length + 16);
    char buf[3];
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c == glyph_mark || c == raw_mark) && i + 1 < length) {
            unsigned char next = static_cast<unsigned char>(text[++i]);
            if (c == raw_mark)
                out += static_cast<char>(next);
            else
                out.append(buf, cp437_char_to_utf8(next ^ 0x40, true, buf));
            continue;
        }
        bool acts = c == '\n' || c == '\r' || c == '\t';
        if (c == '\n') out += '\r';
        out.append(buf, cp437_char_to_utf8(c, !acts, buf));
    }
    write_all(out.data(), out.size());
}

std::string con_name(std::string_view dos) {
    if (!con_utf8) return std::string(dos);
    std::string out;
    out.reserve(dos.size());
    for (char c : dos) {
        if (dos_control_code(static_cast<unsigned char>(c)) || c == glyph_mark || c == raw_mark) {
            out += glyph_mark;
            c = static_cast<char>(c ^ 0x40);
        }
        out += c;
    }
    return out;
}

std::string con_host_name(std::string_view host) {
    std::string dos;
    if (utf8_to_cp437(host, &dos)) return con_name(dos);
    if (!con_utf8) return std::string(host);
    std::string out;
    for (size_t i = 0; i < host.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(host[i]);
        if (c == 0xC2 && i + 1 < host.size() && static_cast<unsigned char>(host[i + 1]) < 0xA0) {
            out += '?';
            ++i;
        } else if (c >= 0x80) {
            out += raw_mark;
            out += static_cast<char>(c);
        } else {
            out += con_name(std::string_view(&host[i], 1));
        }
    }
    return out;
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
    (void)std::vsnprintf(big.data(), big.size(), format, args);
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
    DWORD put;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()), &put, nullptr);
}

// A run is never stopped and continued on Windows (no job control): nothing to show again.
void con_show_open_line_from_signal() {}
