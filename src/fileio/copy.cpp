#include "fileio/copy.h"

#include <cstdlib>

#include "frontend/alloc.h"
#include "fileio/io_failure.h"
#include "host/host_console.h"
#include "host/host_files.h"

namespace {

struct CopyState {
    int src;
    int dst;
    unsigned char* buffer;  // taken only when the bytes have to pass through it
    uint32_t buffer_bytes;
    bool kernel_copy;       // both are regular files: let the kernel move the bytes
};

bool transfer_failed = false;  // the last short transfer was an error, not an early end

uint32_t transfer(int fd, unsigned char* buffer, uint32_t count, bool reading) {
    uint32_t moved = 0;
    transfer_failed = false;
    while (count > 0) {
        uint32_t piece = count > COPY_PIECE_SIZE ? COPY_PIECE_SIZE : count;
        long n = reading ? host_read(fd, buffer + moved, piece) : host_write(fd, buffer + moved, piece);
        if (n > 0) moved += static_cast<uint32_t>(n);
        if (n < 0) transfer_failed = true;
        if (n != static_cast<long>(piece)) break;
        count -= piece;
    }
    return moved;
}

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
    while (count > 0) {
        uint32_t block = count;  // the buffer holds at least what one call moves
        if (read_block(s->src, s->buffer, block) != block) fail_read(transfer_failed ? host_error_text() : nullptr);
        if (write_block(s->dst, s->buffer, block) != block) fail_write();
        count -= block;
    }
}

void move_block(CopyState* s, uint32_t count) {
    move_bytes(s, count);
    if (copy_write_behind && count >= COPY_BUFFER_SIZE / 2) {  // small pieces wait for the flush
        int64_t end = host_tell(s->dst);
        if (end >= count) host_start_writeback(s->dst, end - count, count);
    }
}

}  // namespace

bool copy_write_behind = false;

uint32_t read_block(int fd, unsigned char* buffer, uint32_t count) { return transfer(fd, buffer, count, true); }

uint32_t write_block(int fd, const unsigned char* buffer, uint32_t count) {
    return transfer(fd, const_cast<unsigned char*>(buffer), count, false);
}

void copy_with_buffer(int src, int dst, uint32_t length, const char* display_name, uint32_t buffer_size) {
    if (buffer_size == 0) buffer_size = 1;
    CopyState s;
    s.src = src;
    s.dst = dst;
    s.kernel_copy = true;
    // A copy shorter than the buffer needs no more memory than its length.
    uint32_t take = length < buffer_size ? length : buffer_size;
    s.buffer = nullptr;
    s.buffer_bytes = take == 0 ? 1 : take;
    uint32_t remaining = length;
    const std::string shown = con_name(display_name);
    display_name = shown.c_str();
    while (remaining > buffer_size) {
        int percent = 100 - static_cast<int>(uint64_t{remaining} * 100 / length);
        con_printf("\rCopying %s...%2i%%  ", display_name, percent);
        move_block(&s, buffer_size);
        remaining -= buffer_size;
    }
    if (remaining != 0) move_block(&s, remaining);
    con_printf("\rCopying %s... OK\n", display_name);
    std::free(s.buffer);
}

void copy_with_progress(int src, int dst, uint32_t length, const char* display_name) {
    copy_with_buffer(src, dst, length, display_name, COPY_BUFFER_SIZE);
}
