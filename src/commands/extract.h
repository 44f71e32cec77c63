#pragma once
// Extracts the entries that the PatternList selects from the archive open on archive_fd:
// e into the current directory, x with their stored paths.
void extract_entries(char command, const char* archive_path);
// The name can be opened for reading.
bool file_exists(const char* name);
