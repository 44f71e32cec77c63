#pragma once
// Appends directory, names block, header and trailer for dir_list at the end of archive_fd.
// drop_exec: dir_list begins with the exec entry, whose size becomes exec_size.
void write_directory(bool drop_exec);
