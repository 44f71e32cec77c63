#include "fileio/copy.h"

#include <cstdlib>

#include "host/host_console.h"
#include "host/host_files.h"
#include "support/alloc.h"
#include "support/fail.h"

bool copy_write_behind = false;

namespace {

struct CopyState {
    int src;
    int dst;
    unsigned char* buffer;  // taken only when the bytes have to pass through it
    uint32_t buffer_bytes;
    bool kernel_copy;  // both are regular files: let the kernel move the bytes
};

uint32_t transfer(int fd, unsigned char* buffer, uint32_t count, bool reading, bool* failed) {
    uint32_t moved = 0;
    *failed = false;
    while (count > 0) {
        uint32_t piece = count > COPY_PIECE_SIZE ? COPY_PIECE_SIZE : count;
        long n = reading ? host_read(fd, buffer + moved, piece) : host_write(fd, buffer + moved, piece);
        if (n > 0) moved += static_cast<uint32_t>(n);
        if (n < 0) *failed = true;
        if (n != static_cast<long>(piece)) break;
        count -= piece;
    }
    return moved;
}

CopyResult move_bytes(CopyState* s, uint32_t count) {
    if (s->kernel_copy) {
        long n = host_copy_range(s->src, s->dst, count);
        if (n == static_cast<long>(count)) return CopyResult::ok;
        // Not possible here, or something went wrong: read and write the rest, which
        // tells a short source from a failed write.
        s->kernel_copy = false;
        if (n > 0) count -= static_cast<uint32_t>(n);
    }
    if (s->buffer == nullptr) s->buffer = static_cast<unsigned char*>(xmalloc(s->buffer_bytes));
    while (count > 0) {
        uint32_t block = count;  // the buffer holds at least what one call moves
        bool failed;
        if (transfer(s->src, s->buffer, block, true, &failed) != block)
            return failed ? CopyResult::read_failed : CopyResult::short_source;
        if (transfer(s->dst, s->buffer, block, false, &failed) != block) return CopyResult::write_failed;
        count -= block;
    }
    return CopyResult::ok;
}

CopyResult move_block(CopyState* s, uint32_t count) {
    CopyResult r = move_bytes(s, count);
    if (r == CopyResult::ok && copy_write_behind && count >= COPY_BUFFER_SIZE / 2) {  // small pieces wait for the flush
        int64_t end = host_tell(s->dst);
        if (end >= count) host_start_writeback(s->dst, end - count, count);
    }
    return r;
}

}  // namespace

uint32_t read_block(int fd, unsigned char* buffer, uint32_t count) {
    bool failed;
    return transfer(fd, buffer, count, true, &failed);
}

uint32_t write_block(int fd, const unsigned char* buffer, uint32_t count) {
    bool failed;
    return transfer(fd, const_cast<unsigned char*>(buffer), count, false, &failed);
}

CopyResult copy_data(int src, int dst, uint32_t length, const char* shown, uint32_t buffer_size) {
    if (buffer_size == 0) buffer_size = 1;
    CopyState s;
    s.src = src;
    s.dst = dst;
    s.kernel_copy = true;
    // A copy shorter than the buffer needs no more memory than its length.
    uint32_t take = length < buffer_size ? length : buffer_size;
    s.buffer = nullptr;
    s.buffer_bytes = take == 0 ? 1 : take;
    CopyResult r = CopyResult::ok;
    uint32_t remaining = length;
    while (r == CopyResult::ok && remaining > buffer_size) {
        int percent = 100 - static_cast<int>(uint64_t{remaining} * 100 / length);
        if (shown != nullptr) con_printf("\rCopying %s...%2i%%  ", shown, percent);
        r = move_block(&s, buffer_size);
        remaining -= buffer_size;
    }
    if (r == CopyResult::ok && remaining != 0) r = move_block(&s, remaining);
    if (r == CopyResult::ok && shown != nullptr) con_printf("\rCopying %s... OK\n", shown);
    std::free(s.buffer);
    return r;
}

void copy_with_buffer(CopyEnd from, CopyEnd to, uint32_t length, const char* shown, uint32_t buffer_size) {
    switch (copy_data(from.fd, to.fd, length, shown, buffer_size)) {
    case CopyResult::ok: return;
    case CopyResult::short_source: fail_read(from.name, nullptr);
    case CopyResult::read_failed: fail_read(from.name, host_error_text());
    case CopyResult::write_failed: fail_write(to.name);
    }
}

void copy_with_progress(CopyEnd from, CopyEnd to, uint32_t length, const char* shown) {
    copy_with_buffer(from, to, length, shown, COPY_BUFFER_SIZE);
}
