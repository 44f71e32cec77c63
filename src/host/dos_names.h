#pragma once
// DOS names: the drive prefix, where the file name begins, upper case. Pure code, no system
// calls; the one home of these rules for the host layer and every layer above it.
#include <string>

// A drive prefix of letter and colon ("C:"), as the resolver and the extract command take it.
bool has_drive_letter(const char* name);
// A drive colon: any first character and a colon as the second ("C:", "1:"), as the file-name
// rule and the directory part of a search pattern take it.
bool has_drive_colon(const char* name);

// Where the file name begins inside a DOS path: behind the last backslash, else behind a
// drive colon, else the whole path. Nothing is copied.
const char* path_basename(const char* path);
// The same for a host path as typed on the command line: behind the last / or \, else
// behind a drive colon.
const char* host_path_basename(const char* path);

// The one upper-case rule for names and patterns, wherever one is upper-cased (the resolver,
// the directory search, the PatternList, the exec entry's name): letters a to z.
char name_upper(char c);
void name_upper_in_place(char* text);
std::string name_upper(const std::string& text);
