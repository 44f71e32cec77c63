#pragma once
// Add, update, freshen and delete on the archive open on archive_fd for reading and writing.
#include "archive/layout.h"
#include "commands/command.h"
#include "fileio/collect.h"
#include "support/options.h"

// The command's modify policy says what it does; the directory is loaded.
void modify_archive(const Command& command, const CommandRequest& request);
