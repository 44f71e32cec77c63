#pragma once
// Turns the file open on archive_fd (for reading and writing, no archive) into an archive.
#include "support/options.h"

void create_archive(const CommandRequest& request);
