#pragma once
// Puts the complete new archive tmp_name in the place of archive_path in one atomic rename;
// across file systems through a copy beside the archive that is flushed and then renamed.
// The old archive stays until the new one is complete. Ends the program on failure.
void replace_archive(const char* tmp_name, const char* archive_path);
