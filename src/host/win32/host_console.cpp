#include "host/host_console.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "host/console_text.h"
#include "host/dos_names.h"
#include "host/host_codepage.h"
#include "host/host_exit.h"
#include "host/win32/win_host.h"

int con_fd = 1;
bool con_utf8 = false;  // here: standard output is a console, written as Unicode

namespace {

bool line_open = false;
HANDLE out_handle = INVALID_HANDLE_VALUE;
bool console = false;

bool output_lost = false;

[[noreturn]] void fail_output(int error_number) {
    output_lost = true;
    std::string line = std::string("Can't write standard output: ") + std::strerror(error_number) + "!\n";
    DWORD put;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()), &put, nullptr);
    host_exit(-1);
}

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

void write_all(const char* data, size_t length) { gather_write(data, length, write_direct); }

}  // namespace

void con_init() {
    out_handle = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode;
    console = GetFileType(out_handle) == FILE_TYPE_CHAR && GetConsoleMode(out_handle, &mode);
    con_utf8 = console;
    set_gathering(!console);
}

bool con_gathering() { return gathering(); }

void con_flush() {
    const char* gathered = nullptr;
    size_t length = take_gathered(&gathered);
    write_direct(gathered, length);
}

void con_flush_from_signal() {
    const char* gathered = nullptr;
    size_t length = take_gathered(&gathered);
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
    std::string out = console_utf8_text(text, length, true);
    write_all(out.data(), out.size());
}

std::string con_name(std::string_view dos) {
    if (!con_utf8) return std::string(dos);
    return marked_name(dos);
}

// As on a UTF-8 terminal, C1 controls and the format characters show as '?'.
std::string con_host_name(std::string_view host) {
    std::string dos;
    // Composed and converted as a name is (byte for byte where it is not UTF-8), so that the
    // host names of one line go out in one encoding.
    if (host_text_to_dos(host, &dos)) return con_name(dos);
    if (!con_utf8) return std::string(host);
    return marked_host_name(host);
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
