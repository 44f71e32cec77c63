#pragma once
// Opens an output file for writing, making the directories its path needs. Does not return
// on failure.

// A file of that name is replaced (host_create).
int create_output_file(const char* path);
// Only a new file: OUTPUT_EXISTS, with nothing changed, when a file or a symbolic link of that
// name is there. The create is the test, so a file that appeared a moment ago is never lost.
constexpr int OUTPUT_EXISTS = -3;
int create_new_output_file(const char* path);
