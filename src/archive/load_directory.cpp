/*
 * Recognises the open archive and loads its directory into archive_state as a linked list headed
 * by an entry for the executable part. probe_archive has to run before load_directory, which takes
 * the trailer it left in archive_state. Damage found while loading ends the program, so a caller
 * that gets control back has a complete list. The entries point into the names block, so both live
 * until free_directory_at_exit releases them together.
 */
#include "archive/load_directory.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "archive/archive_reads.h"
#include "archive/archive_state.h"
#include "archive/counted_name.h"
#include "archive/signed_program.h"
#include "host/dos_names.h"
#include "host/host_console.h"
#include "host/host_exit.h"
#include "host/host_files.h"
#include "support/alloc.h"
#include "support/fail.h"

namespace {

bool read_at(int64_t pos, void* buffer, size_t n) { return archive_read_at(pos, buffer, n); }

// The exec entry's stamp is the archive file's own; a run never goes on without it.
void stamp_exec_entry(const char* archive_path, DirEntry* exec) {
    uint16_t date = 0, time = 0;
    if (!host_get_stamp(archive_state.archive_fd, &date, &time))
        fail_exit("Can't read the time stamp of %s: %s!\n", con_name(archive_path).c_str(), host_error_text());
    stamp_unpack(date, time, exec);
}

}  // namespace

void fail_corrupt_archive() { fail_exit("Corrupt filelist-header or not an Ovra(tm)-archive!\n"); }

// The result is -1 and not 0 when there is no record, because a program length of 0 passes
// check_rollback; callers test for >= 0.
int64_t torn_append_length() {
    int64_t file_length = archive_file_length();
    uint8_t raw[ROLLBACK_SIZE];
    RollbackRecord r;
    if (file_length < ROLLBACK_SIZE || !read_at(file_length - ROLLBACK_SIZE, raw, ROLLBACK_SIZE) ||
        !check_rollback(raw, file_length, &r))
        return -1;
    return r.program_length;
}

LayoutCheck probe_archive() {
    int64_t file_length = archive_length();
    uint8_t raw_trailer[TRAILER_SIZE] = {};
    // Clears the trailer of an earlier probe, so that a not_archive result leaves no old position
    // behind.
    archive_state.archive_header.trailer = ArchiveTrailer{};
    // Asked first, because a torn append holds part of an archive that must not be taken for a
    // whole one.
    if (torn_append_length() >= 0) return LayoutCheck::not_archive;
    if (file_length < TRAILER_SIZE || !read_at(file_length - TRAILER_SIZE, raw_trailer, TRAILER_SIZE))
        return LayoutCheck::not_archive;
    return check_trailer(raw_trailer, file_length, &archive_state.archive_header.trailer);
}

void free_directory_at_exit() {
    // free accepts null and the pointers are cleared afterwards, so this may run at any stage of
    // loading and more than once.
    ArchiveState& a = archive_state;
    std::free(a.entry_array);
    std::free(a.names_buffer);
    std::free(a.exec_name);
    a.entry_array = nullptr;
    a.names_buffer = nullptr;
    a.exec_name = nullptr;
    a.dir_list = nullptr;
}

void load_directory(const ArchiveName& archive) {
    // These are references into archive_state, so the exit hook sees each buffer as soon as it is
    // assigned.
    unsigned char*& names_buffer = archive_state.names_buffer;
    unsigned char*& exec_name = archive_state.exec_name;
    DirEntry*& entry_array = archive_state.entry_array;
    const char* archive_path = archive.shown.c_str();
    int64_t file_length = archive_length();
    ArchiveHeader& ah = archive_state.archive_header;
    uint8_t raw_header[HEADER_SIZE];
    // The position is tested again here, so a trailer that probe_archive reported as corrupt still
    // ends the run before it is used for a read.
    if (!trailer_position_ok(ah.trailer, file_length) || !read_at(ah.trailer.header_pos, raw_header, HEADER_SIZE))
        fail_corrupt_archive();
    FilelistHeader& h = ah.header;
    if (!check_header(raw_header, file_length, &h)) fail_corrupt_archive();

    // Directory and names, each in one read, checked before any entry is used.
    size_t dir_bytes = static_cast<size_t>(DIR_ENTRY_SIZE) * static_cast<size_t>(h.file_count);
    // check_header has refused a negative count, so this is at most 22 * 32767 = 720874 bytes.
    uint8_t* raw_dir = static_cast<uint8_t*>(xmalloc(dir_bytes));
    names_buffer = static_cast<unsigned char*>(xmalloc(h.names_size));
    // Registered before the checks below, which may end the program while names_buffer is
    // allocated.
    host_at_exit(free_directory_at_exit);
    if (!read_at(h.dir_pos, raw_dir, dir_bytes) || !read_at(h.names_pos, names_buffer, h.names_size) ||
        !directory_records_ok(h, raw_dir, names_buffer, file_length)) {
        // raw_dir is local and unknown to the exit hook, so it is freed by hand on this path.
        std::free(raw_dir);
        fail_corrupt_archive();
    }

    // The exec entry's name comes from the archive argument as stored names are made.
    const std::string& stored = archive.stored.empty() ? archive.shown : archive.stored;
    exec_name = counted_name_copy(exec_entry_name(stored).c_str());

    // From here on file_count includes the exec entry: 3 stored files make it 4, and the array
    // gets 4 slots.
    h.file_count += 1;
    con_printf("Processing archive: %s  Size of exec: %li  Nr. of files: %i\n", con_name(archive_path).c_str(),
               static_cast<long>(h.exec_size), static_cast<int>(h.file_count));
    entry_array = static_cast<DirEntry*>(xmalloc(sizeof(DirEntry) * static_cast<size_t>(h.file_count)));
    archive_state.dir_list = entry_array;
    con_printf("Reading archive-directory ...");

    // Slot 0 is kept for the exec entry, so the stored entries start at slot 1 and their count is
    // one less than file_count. Positions, sizes and stamps are copied out, which lets raw_dir go;
    // names_buffer has to stay.
    decode_directory(raw_dir, names_buffer, h.file_count - 1, entry_array + 1);
    std::free(raw_dir);

    DirEntry& exec = entry_array[0];
    exec.name = exec_name;
    exec.filepos = 0;
    exec.size = h.exec_size;
    exec.next = h.file_count > 1 ? &entry_array[1] : nullptr;
    stamp_exec_entry(archive_path, &exec);

    // Overwrites the 29 characters of the progress message with 30 blanks and returns to the start
    // of the line.
    con_printf("\r%30c\r", ' ');
}
