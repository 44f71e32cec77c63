#pragma once
// The one place where a command's archive is opened.
//
// Opens archive_path into archive_fd (for reading under l, e and x; for reading and writing
// under c, a, u, f and d) with close_archive_at_exit, probes its trailer once, and makes the
// hand-overs between the commands:
// - c on a file that already is an archive asks "This IS an Ovra(tm)-archive! Add files?
//   [Y/N]": no ends with exit code 1, yes runs modify_archive('a') and ends with 0;
// - l on a file that is no archive ends with its refusal and exit code -1;
// - a, u, f, d, e and x on a file that is no archive ask "Not an Ovra(tm)-archive! Create a
//   new one? [Y/N]", run create_archive on yes, and end with exit code 1 either way.
// Returns when the command itself is to run: c on a file that is no archive, every other
// command on an archive (archive_header.trailer holds its trailer).
void open_command_archive(char command, const char* archive_path);
