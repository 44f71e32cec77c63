#include "host/host_keys.h"

#include <deque>
#include <string>

#include "host/host_codepage.h"
#include "host/console_text.h"
#include "host/host_console.h"
#include "host/host_paths.h"
#include "host/win32/win_host.h"

int key_fd = 0;

namespace {

HANDLE in_handle = INVALID_HANDLE_VALUE;
bool checked = false;
bool console = false;
DWORD saved_mode = 0;
volatile bool raw_active = false;
int pending_second_code = -1;
std::deque<unsigned char> typed;  // a typed line as UTF-8, not yet taken

void check_input() {
    if (checked) return;
    checked = true;
    in_handle = GetStdHandle(STD_INPUT_HANDLE);
    console = GetFileType(in_handle) == FILE_TYPE_CHAR && GetConsoleMode(in_handle, &saved_mode);
}

// Whether input is there without waiting.
bool byte_ready() {
    if (!typed.empty()) return true;
    if (console) {
        DWORD events = 0;
        return GetNumberOfConsoleInputEvents(in_handle, &events) && events > 0;
    }
    if (GetFileType(in_handle) == FILE_TYPE_PIPE) {
        DWORD available = 0;
        return PeekNamedPipe(in_handle, nullptr, 0, nullptr, &available, nullptr) && available > 0;
    }
    return true;  // a file
}

// One byte of a pipe or a file. At a pipe's end Windows says ERROR_BROKEN_PIPE, Wine returns
// success with no byte: both are the end.
bool read_stream_byte(unsigned char* c) {
    DWORD got = 0;
    return ReadFile(in_handle, c, 1, &got, nullptr) && got == 1;
}

// A line typed at the console, edited and echoed by the console itself, as UTF-8.
bool read_console_line() {
    SetConsoleMode(in_handle, saved_mode | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT);
    wchar_t buffer[256];
    DWORD got = 0;
    if (!ReadConsoleW(in_handle, buffer, 256, &got, nullptr) || got == 0) return false;
    std::wstring line(buffer, got);
    size_t cr = line.find(L'\r');
    if (cr != std::wstring::npos) line.erase(cr, 1);
    for (unsigned char c : win::narrow(line)) typed.push_back(c);
    if (line.empty() || line.back() != L'\n') {
        // The rest of a longer line follows in later reads.
    }
    return true;
}

bool read_byte(unsigned char* c) {
    if (!byte_ready()) resolver_forget_all();  // files may have come while the user thought
    if (typed.empty() && console && !read_console_line()) return false;
    if (!typed.empty()) {
        *c = typed.front();
        typed.pop_front();
        return true;
    }
    return read_stream_byte(c);
}

bool modifier(WORD key) {
    return key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU || key == VK_CAPITAL || key == VK_NUMLOCK ||
           key == VK_SCROLL || key == VK_LWIN || key == VK_RWIN;
}

// One key from the console: its code page 437 byte, or 0 and then the scan code for a key
// without a character (a cursor or function key), as DOS gives them.
int read_console_key() {
    raw_active = true;
    SetConsoleMode(in_handle, (saved_mode & ~(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT)) | ENABLE_PROCESSED_INPUT);
    for (;;) {
        INPUT_RECORD record;
        DWORD got = 0;
        if (!ReadConsoleInputW(in_handle, &record, 1, &got) || got == 0) return KEY_END_OF_INPUT;
        if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) continue;
        const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
        wchar_t ch = key.uChar.UnicodeChar;
        if (ch == 0) {
            if (modifier(key.wVirtualKeyCode)) continue;
            pending_second_code = key.wVirtualScanCode & 0xFF;
            return 0;
        }
        if (ch == L'\r') return '\r';
        int byte = ch < 0x80 ? ch : cp437_from_code_point(ch);
        return byte < 0 ? '?' : byte;
    }
}

}  // namespace

void keys_restore_terminal() {
    if (raw_active) {
        SetConsoleMode(in_handle, saved_mode);
        raw_active = false;
    }
}

int key_read() {
    if (pending_second_code >= 0) {
        int code = pending_second_code;
        pending_second_code = -1;
        return code;
    }
    con_flush();
    check_input();
    if (console && typed.empty()) {
        if (!byte_ready()) resolver_forget_all();
        return read_console_key();
    }
    unsigned char c;
    if (!read_byte(&c)) return KEY_END_OF_INPUT;
    return c;
}

long line_read(std::string* line, size_t keep) {
    keys_restore_terminal();  // the typed line is echoed and editable
    con_flush();
    check_input();
    line->clear();
    long count = 0;
    bool cut = false;
    // The rest of a longer line belongs to it all the same: it must not answer the next question.
    for (unsigned char c; read_byte(&c);) {
        ++count;
        if (c == '\n') break;
        if (line->size() < keep) {
            *line += static_cast<char>(c);
        } else {
            cut = true;
        }
    }
    if (cut) drop_cut_character(line);
    if (count > 0) con_line_ended();  // the typed line ends the prompt's line
    keys_restore_terminal();
    return count == 0 ? -1 : count;
}
