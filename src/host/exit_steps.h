#pragma once
// The steps of the program's end that both host layers share (exit_steps.cpp): host_exit and
// its hooks. Each host layer ends the process its own way.
[[noreturn]] void end_process(int code);
// What a signal (or the console's control event) does before the process ends: the terminal
// as it was found, the gathered output written, the undo actions run. Async-signal-safe.
void exit_steps_from_signal();
