#pragma once
// Add, update, freshen and delete on the archive open on archive_fd for reading and writing.
#include "archive/layout.h"

void modify_archive(char command, const char* archive_path);
// The entry's stamp is strictly later than the one in find_record.
bool entry_is_later(const DirEntry& entry);
