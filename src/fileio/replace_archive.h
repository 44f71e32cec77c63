#pragma once

// Puts the complete new archive tmp_name in the place of the archive, the file at
// archive_state.host_path (archive_path as typed, for messages), in one atomic rename; across file
// systems through a copy beside the archive that gets a name only once it is complete and
// flushed, and is then renamed. The old archive stays until the new one is complete. Ends
// the program on failure.
void replace_archive(const char* tmp_name, const char* archive_path);
