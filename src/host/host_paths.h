#pragma once
// DOS names to host paths: both separators, no drive letters, each existing component
// found case-insensitively (exact spelling first, else the first match in byte order).
// DOS names are code page 437; the host paths made from them are UTF-8.
#include <string>

std::string resolve_name(const char* dos_name);
// The same; *missing tells that a directory looked at just now holds no such component.
std::string resolve_name(const char* dos_name, bool* missing);
// One component of a DOS name in the directory open on dir_fd, whose host path is dir ("." for
// the current directory, as resolve_name spells it): its host name, found as resolve_name finds
// it; *missing tells that the directory holds no such component.
std::string resolve_component(int dir_fd, const std::string& dir, const std::string& component, bool* missing);
// dir and leaf as one host path, spelled as resolve_name spells it ("." is left out).
std::string join_host_path(const std::string& dir, const std::string& leaf);
// The resolver keeps directory listings; calls that change a directory keep them true.
void resolver_note_added(const std::string& host_path);
void resolver_note_removed(const std::string& host_path);
void resolver_forget_all();
// The directory (a host path as resolve_name spells it) held no name when the resolver first
// read it: what is in it now, this run has put there.
bool resolver_found_empty(const std::string& dir);
// A handle (O_PATH) of the current directory, opened once and kept until resolver_forget_all;
// -1 on failure (errno set). Not to be closed by the caller.
int resolver_current_directory();
// Splits a host path into its directory ("." when none) and last component.
void split_host_path(const std::string& host_path, std::string* dir, std::string* leaf);
// A path component that the host cannot hold as the name of a file of its own, so that
// extraction refuses it as an unsafe name: on Windows the device names and names ending in a
// dot or a blank (windows_unsafe_component); none on POSIX.
bool host_unsafe_component(const char* component, size_t length);
