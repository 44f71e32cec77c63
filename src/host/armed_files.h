#pragma once
// The armed create and rename that both host layers share (armed_files.cpp): each layer gives
// its own create_new_owner_only.
#include <string>

// A new file at host_path as host_create_new_path makes it, but readable by its owner alone
// where the host has such modes. The handle; HOST_EXISTS; -1 with the reason kept.
int create_new_owner_only(const std::string& host_path);
