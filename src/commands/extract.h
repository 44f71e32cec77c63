#pragma once
void extract_entries(char command, const char* archive_path);
// The name can be opened for reading.
bool file_exists(const char* name);
