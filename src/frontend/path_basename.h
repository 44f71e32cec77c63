#pragma once
// Where the file name begins inside a DOS path: behind the last backslash, else behind a
// drive colon, else the whole path. Nothing is copied.
const char* path_basename(const char* path);
// The same for a host path as typed on the command line: behind the last / or \, else
// behind a drive colon.
const char* host_path_basename(const char* path);
