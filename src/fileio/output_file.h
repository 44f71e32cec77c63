#pragma once
// Opens an output file for writing, making the directories its path needs.
// Does not return on failure. The current directory is the same afterwards.
int create_output_file(const char* path);
