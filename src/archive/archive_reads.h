#pragma once
// Reads of the archive the run has open (archive_state). A read the system fails ends the run
// with the reason; only a file too short for what is asked gives false.
#include <cstddef>
#include <cstdint>

// n bytes at pos; false when the file ends before them (or pos is before its start).
bool archive_read_at(int64_t pos, void* buffer, size_t n);
// The file's length.
int64_t archive_file_length();
