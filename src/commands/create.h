#pragma once
// Turns the file open on archive_fd (for reading and writing, no archive) into an archive.
void create_archive(const char* archive_path);
