#pragma once
// Opens an output file for writing, making the directories its path needs. A file of that
// name is replaced (host_create). Does not return on failure.
int create_output_file(const char* path);
