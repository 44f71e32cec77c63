/*
 * Moves bytes between open files by one of three routes: a gather that joins small copies into one
 * write, a read ahead that serves small copies from one read, or a block loop that tries the
 * kernel first and falls back to a buffer. The loop starts at the files' current positions, so any
 * seek must come before it. It reports failures as a CopyResult, which copy_or_fail turns into the
 * end of the program. Gathered bytes are not yet in the file, so copy_or_fail flushes them before
 * it copies directly.
 */
#include "fileio/copy.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "host/host_clone.h"
#include "host/host_console.h"
#include "host/host_files.h"
#include "support/alloc.h"
#include "support/fail.h"

namespace {

struct CopyState {
    int src;
    int dst;
    unsigned char* buffer;  // taken only when the bytes have to pass through it
    uint32_t buffer_bytes;
    bool kernel_copy;  // both positions are block-aligned: let the kernel move (or share) the bytes
    bool write_behind;
};

// Stops at the first piece that does not move in full, so the result counts the bytes moved from
// the front. Only a negative return sets failed: a short count without it means the source ended
// or a write took less than asked. With pieces of 65520, 100000 bytes go as 65520 and 34480.
uint32_t transfer(int fd, unsigned char* buffer, uint32_t count, bool reading, uint32_t piece_size, bool* failed) {
    uint32_t moved = 0;
    *failed = false;
    while (count > 0) {
        uint32_t piece = count > piece_size ? piece_size : count;
        long n = reading ? host_read(fd, buffer + moved, piece) : host_write(fd, buffer + moved, piece);
        if (n > 0) moved += static_cast<uint32_t>(n);
        if (n < 0) *failed = true;
        if (n != static_cast<long>(piece)) break;
        count -= piece;
    }
    return moved;
}

// Only dst's unit is asked for, and both positions must be multiples of it: with 4096, positions
// 8192 and 4096 pass, 8192 and 4100 do not. A failed tell is negative and counts as unaligned.
bool block_aligned(int src, int dst) {
    int64_t unit = host_clone_unit(dst);
    if (unit <= 0) return false;
    int64_t s = host_tell(src), d = host_tell(dst);
    return s >= 0 && d >= 0 && s % unit == 0 && d % unit == 0;
}

// count is at most the buffer size, so a kernel copy that gives up leaves no more to the
// buffer than it holds.
CopyResult move_bytes(CopyState* s, uint32_t count) {
    if (s->kernel_copy) {
        long n = host_copy_range(s->src, s->dst, count);
        if (n == static_cast<long>(count)) return CopyResult::ok;
        // Not possible here, or something went wrong: read and write the rest, which
        // tells a short source from a failed write.
        s->kernel_copy = false;
        // What the kernel moved is not moved again: 65536 of 1048576 bytes leave 983040 for the
        // buffer. A negative n leaves the whole count.
        if (n > 0) count -= static_cast<uint32_t>(n);
    }
    // Taken at the first block that needs it and kept for the later ones; copy_data frees it.
    if (s->buffer == nullptr) s->buffer = static_cast<unsigned char*>(xmalloc(s->buffer_bytes));
    // One read and one write of the whole block.
    bool failed;
    if (transfer(s->src, s->buffer, count, true, count, &failed) != count)
        return failed ? CopyResult::read_failed : CopyResult::short_source;
    if (transfer(s->dst, s->buffer, count, false, count, &failed) != count) return CopyResult::write_failed;
    return CopyResult::ok;
}

CopyResult move_block(CopyState* s, uint32_t count) {
    if (count == 0) return CopyResult::ok;
    CopyResult r = move_bytes(s, count);
    if (r == CopyResult::ok && s->write_behind && count >= COPY_BUFFER_SIZE / 2) {  // small pieces wait for the flush
        // The block just written ends where dst now stands. A failed tell is negative and only
        // skips the writeback; the copy stays ok.
        int64_t end = host_tell(s->dst);
        if (end >= count) host_start_writeback(s->dst, end - count, count);
    }
    return r;
}

// A block of the copy, less the part of it that is already in place.
CopyResult move_block_after(CopyState* s, uint32_t block, uint32_t* skip) {
    // With 1.5 MiB present and 1 MiB blocks, the first block is skipped whole and the second moves
    // its last 0.5 MiB.
    uint32_t skipped = *skip < block ? *skip : block;
    *skip -= skipped;
    return move_block(s, block - skipped);
}

}  // namespace

// The caller sees only the count: a read error and an early end look the same.
uint32_t read_block(int fd, unsigned char* buffer, uint32_t count) {
    bool failed;
    return transfer(fd, buffer, count, true, COPY_PIECE_SIZE, &failed);
}

uint32_t write_block(int fd, const unsigned char* buffer, uint32_t count) {
    bool failed;
    return transfer(fd, const_cast<unsigned char*>(buffer), count, false, COPY_PIECE_SIZE, &failed);
}

int64_t share_prefix(int src, int dst, int64_t length) {
    int64_t unit = host_clone_unit(dst);
    if (unit <= 0) return 0;
    // Rounds down to whole units: 10000 bytes with a unit of 4096 give 8192, and less than one
    // unit shares nothing.
    int64_t whole = length / unit * unit;
    if (whole == 0 || !host_clone_range(src, 0, dst, 0, whole)) return 0;
    // Where dst cannot move behind the shared part, the copy writes those bytes once more.
    return host_seek(dst, whole, HOST_SEEK_SET) == whole ? whole : 0;
}

CopyResult copy_data(int src, int dst, uint32_t length, const char* shown, uint32_t buffer_size, uint32_t present,
                     bool write_behind) {
    // A block size of 0 would never lower remaining, and the loop would not end.
    if (buffer_size == 0) buffer_size = 1;
    // Keeps length - present from wrapping around.
    if (present > length) present = length;
    if (present > 0 && host_seek(src, present, HOST_SEEK_CUR) < 0) return CopyResult::read_failed;
    CopyState s;
    s.src = src;
    s.dst = dst;
    s.write_behind = write_behind;
    uint32_t to_move = length - present;
    // Judged after the seek over the present bytes, so the positions are those where the move
    // begins.
    s.kernel_copy = to_move >= COPY_KERNEL_MIN && block_aligned(src, dst);
    // A copy shorter than the buffer needs no more memory than its length.
    uint32_t take = to_move < buffer_size ? to_move : buffer_size;
    s.buffer = nullptr;
    s.buffer_bytes = take == 0 ? 1 : take;
    CopyResult r = CopyResult::ok;
    uint32_t remaining = length;
    const std::string name = shown != nullptr ? con_name(shown) : std::string();
    if (shown != nullptr) shown = name.c_str();
    uint32_t skip = present;  // bytes at the front that need no move
    while (r == CopyResult::ok && remaining > buffer_size) {
        // Counts what is done before this block: 3 MiB in 1 MiB blocks shows 0%, then 34% (100 -
        // 66). The product needs 64 bits once remaining passes about 41 MiB.
        int percent = 100 - static_cast<int>(uint64_t{remaining} * 100 / length);
        if (shown != nullptr) con_printf("\rCopying %s...%2i%%  ", shown, percent);
        r = move_block_after(&s, buffer_size, &skip);
        remaining -= buffer_size;
    }
    if (r == CopyResult::ok && remaining != 0) r = move_block_after(&s, remaining, &skip);
    if (r == CopyResult::ok && shown != nullptr) con_printf("\rCopying %s... OK\n", shown);
    std::free(s.buffer);
    return r;
}

// Uses the same loop bounds and percentage as copy_data; change the two together or the lines will
// differ.
void show_copy_lines(const char* shown, uint32_t length, uint32_t buffer_size) {
    const std::string name = con_name(shown);
    for (uint32_t remaining = length; remaining > buffer_size; remaining -= buffer_size) {
        int percent = 100 - static_cast<int>(uint64_t{remaining} * 100 / length);
        con_printf("\rCopying %s...%2i%%  ", name.c_str(), percent);
    }
    con_printf("\rCopying %s... OK\n", name.c_str());
}

namespace {

[[noreturn]] void fail_source(CopyGather* gather, const char* name, bool failed) {
    // A source that merely ended early has no failed call behind it, so no error text is passed.
    const char* reason = failed ? host_error_text() : nullptr;
    copy_gather_flush(gather);  // what came before is written (or fails) first; a write sets no error
    fail_read(name, reason);
}

void gathered_copy(CopyGather* gather, CopyEnd from, uint32_t length, const char* shown) {
    // A copy that gets here is shorter than COPY_KERNEL_MIN, so it fits once the buffer is
    // emptied.
    if (gather->length + length > COPY_GATHER_SIZE) copy_gather_flush(gather);
    bool failed;
    if (transfer(from.fd, gather->buffer + gather->length, length, true, length, &failed) != length)
        fail_source(gather, from.name, failed);
    // Raised only after a full read, so the flush in fail_source never writes part of a failed
    // copy.
    gather->length += length;
    CopyGather::Copy c;
    c.end = gather->length;
    if (shown != nullptr) c.line = "\rCopying " + con_name(shown) + "... OK\n";
    gather->copies.push_back(std::move(c));
}

void copy_or_fail(CopyEnd from, CopyEnd to, uint32_t length, const char* shown, uint32_t buffer_size,
                  uint32_t present) {
    CopyGather* gather = to.gather;
    if (gather != nullptr && gather->buffer != nullptr && length < COPY_KERNEL_MIN && present == 0) {
        gathered_copy(gather, from, length, shown);
        return;
    }
    if (gather != nullptr) copy_gather_flush(gather);
    switch (copy_data(from.fd, to.fd, length, shown, buffer_size, present, to.write_behind)) {
    case CopyResult::ok: return;
    case CopyResult::short_source: fail_read(from.name, nullptr);
    case CopyResult::read_failed: fail_read(from.name, host_error_text());
    case CopyResult::write_failed: fail_write(to.name);
    }
}

}  // namespace

void copy_gather_begin(CopyGather* gather, CopyEnd to) {
    copy_gather_end(gather);
    if (!con_gathering()) return;
    gather->fd = to.fd;
    // Only the pointer is kept: the name must stay valid until the gather ends.
    gather->name = to.name;
    gather->buffer = static_cast<unsigned char*>(xmalloc(COPY_GATHER_SIZE));
}

void copy_gather_flush(CopyGather* gather) {
    // Tests the copies, not the length: copies of zero bytes need no write but still have lines to
    // show.
    if (gather->copies.empty()) return;
    long n = gather->length == 0 ? 0 : host_write(gather->fd, gather->buffer, gather->length);
    uint32_t written = n > 0 ? static_cast<uint32_t>(n) : 0;
    for (const CopyGather::Copy& c : gather->copies) {
        // If copies end at 4096 and 8192 and 6000 bytes were written, only the first line is
        // shown.
        if (c.end > written) break;
        con_write(c.line.data(), c.line.size());
    }
    bool complete = written == gather->length;
    gather->length = 0;
    gather->copies.clear();
    if (!complete) fail_write(gather->name);
}

void copy_gather_end(CopyGather* gather) {
    copy_gather_flush(gather);
    std::free(gather->buffer);
    *gather = CopyGather{};
}

namespace {

// Puts the file at position, unless it stands there.
void seek_source(CopyReadAhead& ahead, CopyEnd from, int64_t position) {
    if (ahead.fd_position == position) return;
    // Unknown until the seek has succeeded.
    ahead.fd_position = -1;
    if (host_seek(from.fd, position, HOST_SEEK_SET) != position) fail_read(from.name, host_error_text());
    ahead.fd_position = position;
}

// The bytes of [position, position + length) from the buffer, read now if need be; null where
// the read does not hold them all.
const unsigned char* read_ahead(CopyReadAhead& ahead, CopyEnd from, int64_t position, uint32_t length) {
    // A hit needs the whole range in the buffer; one that runs past its end is read anew from
    // position.
    if (ahead.fd == from.fd && position >= ahead.start && position + length <= ahead.start + ahead.length)
        return ahead.buffer + (position - ahead.start);
    if (ahead.fd != from.fd) {
        copy_read_ahead_end(&ahead);
        ahead.fd = from.fd;
    }
    if (ahead.buffer == nullptr) ahead.buffer = static_cast<unsigned char*>(xmalloc(COPY_READ_AHEAD));
    // The read overwrites the buffer, so the old range must stop matching even if the read fails.
    ahead.length = 0;
    seek_source(ahead, from, position);
    long n = host_read(from.fd, ahead.buffer, COPY_READ_AHEAD);
    ahead.fd_position = n < 0 ? -1 : position + n;
    if (n < static_cast<long>(length)) return nullptr;
    ahead.start = position;
    ahead.length = static_cast<uint32_t>(n);
    return ahead.buffer;
}

}  // namespace

void copy_from_position(CopyReadAhead* read, CopyEnd from, int64_t position, CopyEnd to, uint32_t length,
                        const char* shown) {
    CopyReadAhead& ahead = *read;
    if (length > 0 && length < COPY_KERNEL_MIN) {
        if (const unsigned char* bytes = read_ahead(ahead, from, position, length)) {
            if (host_write(to.fd, bytes, length) != static_cast<long>(length)) fail_write(to.name);
            if (shown != nullptr) con_printf("\rCopying %s... OK\n", con_name(shown).c_str());
            return;
        }
    }
    // A read ahead that came up short may have moved the file, so it is put back first.
    seek_source(ahead, from, position);
    ahead.fd_position = -1;
    copy_or_fail(from, to, length, shown, COPY_BUFFER_SIZE, 0);
    // copy_or_fail returns only on success, so the file has moved by exactly length.
    ahead.fd_position = position + length;
}

// Buffered bytes are matched by descriptor number and position alone: call this before the source
// is changed, or closed and its number reused.
void copy_read_ahead_end(CopyReadAhead* ahead) {
    std::free(ahead->buffer);
    *ahead = CopyReadAhead{};
}

void copy_with_buffer(CopyEnd from, CopyEnd to, uint32_t length, const char* shown, uint32_t buffer_size) {
    copy_or_fail(from, to, length, shown, buffer_size, 0);
}

// A nonzero present bypasses the gather, whatever the length.
void copy_with_progress(CopyEnd from, CopyEnd to, uint32_t length, const char* shown, uint32_t present) {
    copy_or_fail(from, to, length, shown, COPY_BUFFER_SIZE, present);
}
