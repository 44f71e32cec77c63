#pragma once
// Writes directory, names block, header and trailer for dir_list where the file open on fd
// stands, directly behind the entry data (its end, but for what c has put behind the archive
// to be); file_name names it in a failure message.
// drop_exec: dir_list begins with the exec entry, whose size becomes exec_size.
void write_directory(int fd, const char* file_name, bool drop_exec);
