#include "fileio/copy.h"

#include <cstdlib>

#include "fileio/io_failure.h"
#include "frontend/alloc.h"
#include "host/host_clone.h"
#include "host/host_console.h"
#include "host/host_files.h"

namespace {

struct CopyState {
    int src;
    int dst;
    unsigned char* buffer;  // taken only when the bytes have to pass through it
    uint32_t buffer_bytes;
    bool kernel_copy;  // both positions are block-aligned: let the kernel move (or share) the bytes
};

bool transfer_failed = false;  // the last short transfer was an error, not an early end

uint32_t transfer(int fd, unsigned char* buffer, uint32_t count, bool reading, uint32_t piece_size) {
    uint32_t moved = 0;
    transfer_failed = false;
    while (count > 0) {
        uint32_t piece = count > piece_size ? piece_size : count;
        long n = reading ? host_read(fd, buffer + moved, piece) : host_write(fd, buffer + moved, piece);
        if (n > 0) moved += static_cast<uint32_t>(n);
        if (n < 0) transfer_failed = true;
        if (n != static_cast<long>(piece)) break;
        count -= piece;
    }
    return moved;
}

bool block_aligned(int src, int dst) {
    int64_t unit = host_clone_unit(dst);
    if (unit <= 0) return false;
    int64_t s = host_tell(src), d = host_tell(dst);
    return s >= 0 && d >= 0 && s % unit == 0 && d % unit == 0;
}

// count is at most the buffer size, so a kernel copy that gives up leaves no more to the
// buffer than it holds.
void move_bytes(CopyState* s, uint32_t count) {
    if (s->kernel_copy) {
        long n = host_copy_range(s->src, s->dst, count);
        if (n == static_cast<long>(count)) return;
        // Not possible here, or something went wrong: read and write the rest, which
        // tells a short source from a failed write.
        s->kernel_copy = false;
        if (n > 0) count -= static_cast<uint32_t>(n);
    }
    if (s->buffer == nullptr) {
        s->buffer = static_cast<unsigned char*>(std::malloc(s->buffer_bytes));
        if (s->buffer == nullptr) {
            con_end_line();  // the message of xmalloc goes on a line of its own
            s->buffer = static_cast<unsigned char*>(xmalloc(s->buffer_bytes));
        }
    }
    // One read and one write of the whole block.
    if (transfer(s->src, s->buffer, count, true, count) != count)
        fail_read(transfer_failed ? host_error_text() : nullptr);
    if (transfer(s->dst, s->buffer, count, false, count) != count) fail_write();
}

void move_block(CopyState* s, uint32_t count) {
    if (count == 0) return;
    move_bytes(s, count);
    if (copy_write_behind && count >= COPY_BUFFER_SIZE / 2) {  // small pieces wait for the flush
        int64_t end = host_tell(s->dst);
        if (end >= count) host_start_writeback(s->dst, end - count, count);
    }
}

// A block of the copy, less the part of it that is already in place.
void move_block_after(CopyState* s, uint32_t block, uint32_t* skip) {
    uint32_t skipped = *skip < block ? *skip : block;
    *skip -= skipped;
    move_block(s, block - skipped);
}

}  // namespace

bool copy_write_behind = false;

uint32_t read_block(int fd, unsigned char* buffer, uint32_t count) {
    return transfer(fd, buffer, count, true, COPY_PIECE_SIZE);
}

uint32_t write_block(int fd, const unsigned char* buffer, uint32_t count) {
    return transfer(fd, const_cast<unsigned char*>(buffer), count, false, COPY_PIECE_SIZE);
}

int64_t share_prefix(int src, int dst, int64_t length) {
    int64_t unit = host_clone_unit(dst);
    if (unit <= 0) return 0;
    int64_t whole = length / unit * unit;
    if (whole == 0 || !host_clone_range(src, 0, dst, 0, whole)) return 0;
    if (host_seek(dst, whole, HOST_SEEK_SET) != whole) fail_write();
    return whole;
}

void copy_with_buffer_after(int src, int dst, uint32_t length, const char* display_name, uint32_t buffer_size,
                            uint32_t present) {
    if (buffer_size == 0) buffer_size = 1;
    if (present > length) present = length;
    if (present > 0 && host_seek(src, present, HOST_SEEK_CUR) < 0)
        fail_read(host_error_text());
    CopyState s;
    s.src = src;
    s.dst = dst;
    uint32_t to_move = length - present;
    s.kernel_copy = to_move >= COPY_KERNEL_MIN && block_aligned(src, dst);
    // A copy shorter than the buffer needs no more memory than its length.
    uint32_t take = to_move < buffer_size ? to_move : buffer_size;
    s.buffer = nullptr;
    s.buffer_bytes = take == 0 ? 1 : take;
    uint32_t remaining = length;
    uint32_t skip = present;  // bytes at the front that need no move
    while (remaining > buffer_size) {
        int percent = 100 - static_cast<int>(uint64_t{remaining} * 100 / length);
        con_printf("\rCopying %s...%2i%%  ", display_name, percent);
        move_block_after(&s, buffer_size, &skip);
        remaining -= buffer_size;
    }
    if (remaining != 0) move_block_after(&s, remaining, &skip);
    con_printf("\rCopying %s... OK\n", display_name);
    std::free(s.buffer);
}

void copy_with_buffer(int src, int dst, uint32_t length, const char* display_name, uint32_t buffer_size) {
    copy_with_buffer_after(src, dst, length, display_name, buffer_size, 0);
}

void copy_with_progress(int src, int dst, uint32_t length, const char* display_name) {
    copy_with_buffer_after(src, dst, length, display_name, COPY_BUFFER_SIZE, 0);
}

void copy_with_progress_after(int src, int dst, uint32_t length, const char* display_name, uint32_t present) {
    copy_with_buffer_after(src, dst, length, display_name, COPY_BUFFER_SIZE, present);
}
