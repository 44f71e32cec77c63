#pragma once
// Writes directory, names block, header and trailer for the entries of list (linked through
// next) where the file open on fd stands, directly behind the entry data (its end, but for
// what c has put behind the archive to be); file_name names it in a failure message. The
// header's file_count is the number of entries written.
// drop_exec: list begins with the exec entry, whose size becomes exec_size.
#include "archive/layout.h"

void write_directory(int fd, const char* file_name, const DirEntry* list, bool drop_exec);
