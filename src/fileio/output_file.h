#pragma once
// Opens an output file for writing, making the directories its path needs. The path is walked
// by directory handle (host_walk.h): no directory on the way is entered through a symbolic
// link. Does not return on failure.
#include "host/host_walk.h"

// The file is held by f, its removal armed (host_create_output).
// A file of that name is replaced.
int create_output_file(const char* path, OutputWalk* walk, UndoFile* f);
// Only a new file: OUTPUT_EXISTS, with nothing changed, when a file or a symbolic link of that
// name is there. The create is the test, so a file that appeared a moment ago is never lost.
constexpr int OUTPUT_EXISTS = -3;
int create_new_output_file(const char* path, OutputWalk* walk, UndoFile* f);
// Either of them: a directory on the way is a symbolic link (walk->link names it); nothing was
// made below it.
constexpr int OUTPUT_LINK_ON_WAY = -4;
// Gives the complete file of f its name and disarms its removal (host_name_output): 0, or
// OUTPUT_EXISTS when, not replacing, a file or link took the name meanwhile (nothing of the
// file is left).
int name_output_file(UndoFile* f, const char* path, OutputWalk* walk);
