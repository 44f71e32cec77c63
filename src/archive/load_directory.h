#pragma once
// Loads the archive open on archive_fd into dir_list (exec entry first) and archive_header.
void load_directory(const char* archive_path);
void free_directory_at_exit();
// Ends the program with the corrupt-archive message.
[[noreturn]] void fail_corrupt_archive();
