#pragma once
// Add, update, freshen and delete on the archive open on archive_fd for reading and writing.
#include "archive/layout.h"
#include "fileio/collect.h"

#include "support/options.h"

void modify_archive(char command, const CommandRequest& request);
// The entry's stamp is strictly later than the found file's.
bool entry_is_later(const DirEntry& entry, const FindRecord& found);
