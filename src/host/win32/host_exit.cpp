#include "host/host_exit.h"

#include <cstring>
#include <string>

#include "host/exit_steps.h"
#include "host/host_console.h"
#include "host/host_stamps.h"
#include "host/host_undo.h"
#include "host/win32/win_host.h"

// No wildcard expansion of the command line by the C run-time: patterns reach the program as
// typed, as cmd.exe and PowerShell pass them.
extern "C" {
int _dowildcard = 0;
}

namespace {

HANDLE main_thread = nullptr;

// Ctrl-C, Ctrl-Break, closing the console, logging off, shutting down: the run stops where it
// is (the main thread is held, so nothing moves under the undo actions), undoes, and ends as
// Windows ends a program on Ctrl-C.
BOOL WINAPI on_console_event(DWORD) {
    undo_hold_signals();  // a step held whole ends first
    if (main_thread != nullptr) SuspendThread(main_thread);
    exit_steps_from_signal();
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    return TRUE;
}

void ensure_std_handle(DWORD which, DWORD access) {
    HANDLE h = GetStdHandle(which);
    if (h != nullptr && h != INVALID_HANDLE_VALUE) return;
    HANDLE null = CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (null != INVALID_HANDLE_VALUE) SetStdHandle(which, null);
}

}  // namespace

char** host_arguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return argv;
    if (count != argc) {  // parsed otherwise than the run-time did: its forms stay
        LocalFree(wide);
        return argv;
    }
    auto** utf8 = new char*[static_cast<size_t>(count) + 1];  // lives as long as the run
    for (int i = 0; i < count; ++i) {
        std::string arg = win::narrow(wide[i], wcslen(wide[i]));
        utf8[i] = new char[arg.size() + 1];
        std::memcpy(utf8[i], arg.c_str(), arg.size() + 1);
    }
    utf8[count] = nullptr;
    LocalFree(wide);
    return utf8;
}

void host_init() {
    ensure_std_handle(STD_INPUT_HANDLE, GENERIC_READ);
    ensure_std_handle(STD_OUTPUT_HANDLE, GENERIC_WRITE);
    ensure_std_handle(STD_ERROR_HANDLE, GENERIC_WRITE);
    win::files[0].handle = GetStdHandle(STD_INPUT_HANDLE);
    win::files[1].handle = GetStdHandle(STD_OUTPUT_HANDLE);
    win::files[2].handle = GetStdHandle(STD_ERROR_HANDLE);
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &main_thread, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    SetConsoleCtrlHandler(on_console_event, TRUE);
    con_init();
    stamps_init();
}

void end_process(int code) { ExitProcess(static_cast<UINT>(code)); }
