#pragma once
// Where the file name begins inside a DOS path: behind the last backslash, else behind a
// drive colon, else the whole path. Nothing is copied.
const char* path_basename(const char* path);
// The same for a host path as typed on the command line: behind the last / or \, else
// behind a drive colon.
const char* host_path_basename(const char* path);
// The part of a found name that is stored: a name that starts at the root or climbs with a
// ".." component loses its drive, its root and everything up to its last ".." component, so
// that extracting it stays in the current directory; leading "." components go as well.
// Any other name is stored whole. Nothing is copied.
const char* stored_name_part(const char* name);
