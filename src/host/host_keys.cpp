#include "host/host_keys.h"

#include <cerrno>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "host/host_console.h"
#include "host/host_paths.h"
#include "host/host_posix.h"

int key_fd = 0;

namespace {

struct termios saved_mode;
volatile bool raw_active = false;
bool checked_terminal = false;
bool is_terminal = false;
int pending_second_code = -1;

bool byte_follows(int timeout_ms) {
    struct pollfd p = {key_fd, POLLIN, 0};
    return poll(&p, 1, timeout_ms) > 0;
}

bool read_byte(unsigned char* c) {
    // The directory listings kept for names are read again after a wait for the user: files
    // may have come meanwhile. Answers typed ahead cost no listing.
    if (!byte_follows(0)) resolver_forget_all();
    return retry_eintr([&] { return read(key_fd, c, 1); }) == 1;
}

void enter_raw_mode() {
    if (!checked_terminal) {
        checked_terminal = true;
        is_terminal = isatty(key_fd) && tcgetattr(key_fd, &saved_mode) == 0;
    }
    if (!is_terminal || raw_active) return;
    struct termios raw = saved_mode;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(key_fd, TCSANOW, &raw) == 0) raw_active = true;
}

}  // namespace

void keys_restore_terminal() {
    if (raw_active) {
        tcsetattr(key_fd, TCSANOW, &saved_mode);
        raw_active = false;
    }
}

int key_read() {
    if (pending_second_code >= 0) {
        int code = pending_second_code;
        pending_second_code = -1;
        return code;
    }
    con_flush();  // the question is out before the answer is awaited
    enter_raw_mode();
    unsigned char c;
    if (!read_byte(&c)) return KEY_END_OF_INPUT;
    if (c == 0x1B && is_terminal && byte_follows(30)) {
        // A cursor or function key: ESC [ params final, or ESC O final.
        unsigned char next = 0;
        if (!read_byte(&next)) return 0x1B;
        unsigned char final = next;
        if (next == '[' || next == 'O') {
            while (read_byte(&final)) {
                if (next == 'O' || (final >= 0x40 && final <= 0x7E)) break;
            }
        }
        pending_second_code = final;
        return 0;
    }
    return c;
}

long line_read(std::string* line, size_t keep) {
    keys_restore_terminal();  // the typed line is echoed and editable
    con_flush();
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
    if (cut) {  // a character cut at the end goes whole
        size_t end = line->size();
        while (end > 0 && (static_cast<unsigned char>((*line)[end - 1]) & 0xC0) == 0x80) --end;
        if (end > 0 && static_cast<unsigned char>((*line)[end - 1]) >= 0xC0) line->resize(end - 1);
    }
    if (count > 0) con_line_ended();  // the typed line ends the prompt's line
    return count == 0 ? -1 : count;
}
