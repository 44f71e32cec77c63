#pragma once
// Appends directory, names block, header and trailer for dir_list at the end of the file open
// on fd; file_name names it in a failure message.
// drop_exec: dir_list begins with the exec entry, whose size becomes exec_size.
void write_directory(int fd, const char* file_name, bool drop_exec);
