#pragma once
// All file data moves through one loop, copy_data, or is gathered for larger writes (below):
// length bytes from where the source stands to where the destination stands, every read and
// write checked. copy_with_progress shows it
// on a progress line and ends the program on a failure.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// How a block moves, from 1 GiB copies (seconds, median of 3 to 5, sync before each) on
// loop-mounted ext4, XFS (reflink=1) and btrfs:
//                                              ext4   XFS    btrfs
//   read + write, 1 MiB, unaligned positions   0.34   0.24   0.25
//   read + write, 1,048,320 (16 x 65,520)      0.34   0.22   0.25
//   read + write, 64 KiB                       0.57   0.48   0.83
//   read + write, 4 MiB                        1.18   1.36   0.82
//   copy_file_range, 1 MiB, unaligned          0.55   0.42   1.03
//   copy_file_range, 1 MiB, aligned            0.36   0.012  0.038 (blocks shared)
//   read + write, 1 MiB, aligned               0.79   0.21   0.21
// and 5,000 files of 4 KiB appended at unaligned positions: read + write 0.04, 0.06,
// 0.09 s; copy_file_range 0.05, 0.06, 0.79 s. So a block moves through one read and one
// write of the whole block, and through the kernel only where both positions are
// multiples of the file system's block size (where XFS and btrfs share the blocks).
constexpr uint32_t COPY_BUFFER_SIZE = 1 << 20;
// Copies shorter than this always go through the buffer (no look at the positions).
constexpr uint32_t COPY_KERNEL_MIN = 64 * 1024;
constexpr uint32_t COPY_PIECE_SIZE = 65520;  // read_block and write_block ask for no more at once

struct CopyGather;

// A file open for a copy, and its name for the failure messages. write_behind (a destination
// that will be flushed to disk at its end): each large block written is sent on to the disk at
// once, so that the flush overlaps the copy. gather: the destination's gathered writes, if any
// (copy_gather_begin).
struct CopyEnd {
    int fd;
    const char* name;
    bool write_behind = false;
    CopyGather* gather = nullptr;
};

enum class CopyResult { ok, short_source, read_failed, write_failed };

// The copy loop: blocks of buffer_size bytes; before each block but the last, the line
// "\rCopying %s...%2i%%  " for shown, and "\rCopying %s... OK\n" at the end (no lines when
// shown is null). Stops at the first failure; host_error_text() tells a failed call's error.
// The first `present` bytes may already stand in dst (shared by a clone, dst standing behind
// them): src skips them, and the lines are those of the whole copy.
CopyResult copy_data(int src, int dst, uint32_t length, const char* shown, uint32_t buffer_size, uint32_t present = 0,
                     bool write_behind = false);

// The lines of a copy made elsewhere (fileio/side_writers.h), shown later in their turn: those
// copy_data shows for a copy of length bytes in blocks of buffer_size, the OK line last.
void show_copy_lines(const char* shown, uint32_t length, uint32_t buffer_size);

// copy_data with the buffer of COPY_BUFFER_SIZE; a failed read or write ends the program with
// the line that names the file.
void copy_with_progress(CopyEnd from, CopyEnd to, uint32_t length, const char* shown, uint32_t present = 0);
// From copy_gather_begin to copy_gather_end, copies of fewer than COPY_KERNEL_MIN bytes into
// `to` are gathered into writes of up to COPY_GATHER_SIZE bytes where the console gathers its
// output too (c of 5,000 files of 4 KiB on ext4: 47 ms with one write per file, 32 ms
// gathered). Each copy's OK line goes out once its bytes are written; a failure, of a write
// or of a later read or open, comes after exactly the lines that it came after with a write
// per copy. Call copy_gather_flush before a failure of one's own between such copies.
constexpr uint32_t COPY_GATHER_SIZE = 256 * 1024;
// The copies gathered for one destination (the command owns it): their bytes, and the OK line
// each shows once its last byte is written.
struct CopyGather {
    struct Copy {
        uint32_t end;  // where its bytes end in the buffer
        std::string line;
    };
    int fd = -1;
    const char* name = nullptr;
    unsigned char* buffer = nullptr;  // null: nothing is gathered
    uint32_t length = 0;
    std::vector<Copy> copies;
};
// Copies to `to` (whose gather points at g) are gathered from here on.
void copy_gather_begin(CopyGather* g, CopyEnd to);
void copy_gather_flush(CopyGather* g);  // a failed write ends the program
void copy_gather_end(CopyGather* g);    // flushes, and copies are single again
// Copies out of one file from given positions (x and e: the archive's entries, mostly one
// after the other). A copy of fewer than COPY_KERNEL_MIN bytes is served from one read of up
// to COPY_READ_AHEAD bytes, which takes in the entries that follow too (x of 5,000 files of
// 4 KiB: 80 reads instead of 5,000). Where that read fails or holds less than the copy, the
// copy reads on its own as copy_with_progress does, so the same failures show.
constexpr uint32_t COPY_READ_AHEAD = 256 * 1024;
// The read ahead of one source (the command owns it).
struct CopyReadAhead {
    int fd = -1;
    unsigned char* buffer = nullptr;
    int64_t start = 0;         // the file position of buffer[0]
    uint32_t length = 0;       // bytes in the buffer
    int64_t fd_position = -1;  // where the file stands; -1 where that is not known
};
void copy_from_position(CopyReadAhead* ahead, CopyEnd from, int64_t position, CopyEnd to, uint32_t length,
                        const char* shown);
void copy_read_ahead_end(CopyReadAhead* ahead);  // frees the buffer; the next copy seeks first
// The same with a given buffer size (the percentage lines depend on it).
void copy_with_buffer(CopyEnd from, CopyEnd to, uint32_t length, const char* shown, uint32_t buffer_size);
// Makes dst's first bytes share the blocks of src's first `length` bytes, as far as whole
// blocks of the file system reach, where it allows that; dst then stands behind them. The
// number of bytes shared: 0 where that is refused, and dst stands where it stood.
int64_t share_prefix(int src, int dst, int64_t length);
// Move count bytes between a file and the buffer in pieces; the number of bytes moved.
uint32_t read_block(int fd, unsigned char* buffer, uint32_t count);
uint32_t write_block(int fd, const unsigned char* buffer, uint32_t count);
