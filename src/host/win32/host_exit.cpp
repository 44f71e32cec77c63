#include "host/host_exit.h"

#include <cstring>
#include <string>
#include <vector>

#include "host/host_console.h"
#include "host/host_keys.h"
#include "host/host_stamps.h"
#include "host/host_undo.h"
#include "host/win32/win_host.h"

// No wildcard expansion of the command line by the C run-time: patterns reach the program as
// typed, as cmd.exe and PowerShell pass them.
extern "C" {
int _dowildcard = 0;
}

namespace {

std::vector<void (*)()> exit_hooks;
HANDLE main_thread = nullptr;

// Ctrl-C, Ctrl-Break, closing the console, logging off, shutting down: the run stops where it
// is (the main thread is held, so nothing moves under the undo actions), undoes, and ends as
// Windows ends a program on Ctrl-C.
BOOL WINAPI on_console_event(DWORD) {
    if (main_thread != nullptr) SuspendThread(main_thread);
    keys_restore_terminal();
    con_flush_from_signal();
    undo_run_from_signal();
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    return TRUE;
}

// The arguments as UTF-8, as every name is inside the host layer. The C run-time gives main
// them in the ANSI code page; __argv, the array main was given, takes the UTF-8 forms instead.
void arguments_as_utf8() {
    int argc = 0;
    wchar_t** wargv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (wargv == nullptr) return;
    if (argc == __argc) {
        for (int i = 0; i < argc; ++i) {
            std::string utf8 = win::narrow(wargv[i], wcslen(wargv[i]));
            auto* copy = new char[utf8.size() + 1];
            std::memcpy(copy, utf8.c_str(), utf8.size() + 1);
            __argv[i] = copy;  // lives as long as the run
        }
    }
    LocalFree(wargv);
}

void ensure_std_handle(DWORD which, DWORD access) {
    HANDLE h = GetStdHandle(which);
    if (h != nullptr && h != INVALID_HANDLE_VALUE) return;
    HANDLE null = CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (null != INVALID_HANDLE_VALUE) SetStdHandle(which, null);
}

}  // namespace

void host_init() {
    ensure_std_handle(STD_INPUT_HANDLE, GENERIC_READ);
    ensure_std_handle(STD_OUTPUT_HANDLE, GENERIC_WRITE);
    ensure_std_handle(STD_ERROR_HANDLE, GENERIC_WRITE);
    win::files[0].handle = GetStdHandle(STD_INPUT_HANDLE);
    win::files[1].handle = GetStdHandle(STD_OUTPUT_HANDLE);
    win::files[2].handle = GetStdHandle(STD_ERROR_HANDLE);
    arguments_as_utf8();
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &main_thread, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    SetConsoleCtrlHandler(on_console_event, TRUE);
    con_init();
    stamps_init();
}

void host_at_exit(void (*hook)()) { exit_hooks.push_back(hook); }

void host_exit(int code) {
    undo_run_all();
    while (!exit_hooks.empty()) {
        void (*hook)() = exit_hooks.back();
        exit_hooks.pop_back();
        hook();
    }
    keys_restore_terminal();
    con_flush();
#ifdef OVRA_IN_PROCESS_EXIT
    throw HostExitRequest{code & 0xFF};
#endif
    ExitProcess(static_cast<UINT>(code & 0xFF));
}
