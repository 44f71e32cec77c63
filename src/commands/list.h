#pragma once
// The table of the entries that the PatternList selects, from the archive open on archive_fd.
void list_archive(const char* archive_path);
