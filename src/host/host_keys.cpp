#include "host/host_keys.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "host/console_text.h"
#include "host/host_console.h"
#include "host/host_paths.h"
#include "host/host_syscalls.h"

int key_fd = 0;

namespace {

struct termios saved_mode;
volatile bool raw_active = false;
bool checked_terminal = false;
bool is_terminal = false;
int pending_second_code = -1;
volatile sig_atomic_t waiting_for_key = 0;   // a question waits for its key
volatile sig_atomic_t waiting_for_line = 0;  // the filename question waits for its line

bool byte_follows(int timeout_ms) {
    struct pollfd p = {key_fd, POLLIN, 0};
    return sys_poll(&p, 1, timeout_ms) > 0;
}

bool read_byte(unsigned char* c) {
    // The directory listings kept for names are read again after a wait for the user: files
    // may have come meanwhile. Answers typed ahead cost no listing.
    if (!byte_follows(0)) resolver_forget_all();
    return sys_read(key_fd, c, 1) == 1;
}

struct termios raw_mode() {
    struct termios raw = saved_mode;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    return raw;
}

// Stopped (Ctrl-Z) in raw mode, the terminal goes back to how it was found before the program
// stops; continued, raw mode is set again, keys typed meanwhile are dropped, and a question
// that waits is shown again (the filename question too, whose line the terminal keeps).
// Async-signal-safe.
void on_stop(int) {
    const int saved_errno = errno;
    const bool was_raw = raw_active;
    if (was_raw) sys_tcsetattr(key_fd, TCSANOW, &saved_mode);
    struct sigaction stop = {}, mine = {};
    stop.sa_handler = SIG_DFL;
    sys_sigaction(SIGTSTP, &stop, &mine);
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    sys_sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
    (void)sys_raise(SIGTSTP);  // the process stops here until it is continued
    sys_sigprocmask(SIG_BLOCK, &tstp, nullptr);
    sys_sigaction(SIGTSTP, &mine, nullptr);
    if (was_raw) {
        const struct termios raw = raw_mode();
        sys_tcflush(key_fd, TCIFLUSH);
        sys_tcsetattr(key_fd, TCSANOW, &raw);
        if (waiting_for_key) con_show_open_line_from_signal();
    } else if (waiting_for_line) {
        con_show_open_line_from_signal();
    }
    errno = saved_errno;
}

void enter_raw_mode() {
    if (!checked_terminal) {
        checked_terminal = true;
        is_terminal = sys_isatty(key_fd) && sys_tcgetattr(key_fd, &saved_mode) == 0;
        if (is_terminal) {
            struct sigaction sa = {};
            sa.sa_handler = on_stop;
            sigemptyset(&sa.sa_mask);
            sa.sa_flags = SA_RESTART;
            sys_sigaction(SIGTSTP, &sa, nullptr);
        }
    }
    if (!is_terminal || raw_active) return;
    const struct termios raw = raw_mode();
    if (sys_tcsetattr(key_fd, TCSANOW, &raw) == 0) raw_active = true;
}

}  // namespace

void keys_restore_terminal() {
    if (raw_active) {
        sys_tcsetattr(key_fd, TCSANOW, &saved_mode);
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
    waiting_for_key = 1;
    const bool got = read_byte(&c);
    waiting_for_key = 0;
    if (!got) return KEY_END_OF_INPUT;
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
    waiting_for_line = 1;
    for (unsigned char c; read_byte(&c);) {
        waiting_for_line = 0;
        ++count;
        if (c == '\n') break;
        if (line->size() < keep) {
            *line += static_cast<char>(c);
        } else {
            cut = true;
        }
    }
    waiting_for_line = 0;
    if (cut) drop_cut_character(line);
    if (count > 0) con_line_ended();  // the typed line ends the prompt's line
    return count == 0 ? -1 : count;
}
