// An SDL_RWops over one entry of an archive: positioned reads through ovra_read.
#include "ovra/sdl.h"

#include <SDL.h>

namespace {

// What a stream carries between calls. The archive is borrowed: view_close leaves it open, so it
// must outlive the stream. position stays within 0 to size, which view_read's subtraction relies
// on.
struct EntryView {
    ovra_archive* archive;
    size_t index;
    Sint64 size, position;
};

EntryView* view_of(SDL_RWops* rw) { return static_cast<EntryView*>(rw->hidden.unknown.data1); }

Sint64 view_size(SDL_RWops* rw) { return view_of(rw)->size; }

// With size 100 and position 40, RW_SEEK_CUR by -50 lands on 0 and by 70 on 100, since only 60
// bytes lie ahead. An out-of-range offset is no error.
Sint64 view_seek(SDL_RWops* rw, Sint64 offset, int whence) {
    EntryView* v = view_of(rw);
    Sint64 base;
    switch (whence) {
    case RW_SEEK_SET: base = 0; break;
    case RW_SEEK_CUR: base = v->position; break;
    case RW_SEEK_END: base = v->size; break;
    default: return SDL_SetError("ovra_sdl_rwops: unknown seek origin %d", whence);
    }
    // Clamped to the entry; base and size fit far inside Sint64, so only offset can overflow.
    Sint64 to = offset < -base ? 0 : offset > v->size - base ? v->size : base + offset;
    v->position = to;
    return to;
}

size_t view_read(SDL_RWops* rw, void* buffer, size_t size, size_t count) {
    EntryView* v = view_of(rw);
    if (size == 0 || count == 0) return 0;
    // At the entry's end this is 0, and ovra_read accepts an offset equal to the size, so the
    // caller gets 0 with no error set.
    size_t left = static_cast<size_t>(v->size - v->position);
    // As SDL's own streams: the bytes up to the entry's end, counted in whole objects.
    size_t want = count <= left / size ? size * count : left;
    size_t got = 0;
    ovra_error e = ovra_read(v->archive, v->index, static_cast<uint64_t>(v->position), buffer, want, &got);
    if (e != OVRA_OK) {
        SDL_SetError("ovra_sdl_rwops: %s", ovra_error_text(e));
        return 0;
    }
    v->position += static_cast<Sint64>(got);
    // With 10 bytes left, five objects of 4 read all 10 and return 2; position has moved past the
    // partial object too.
    return got / size;
}

size_t view_write(SDL_RWops*, const void*, size_t, size_t) {
    SDL_SetError("ovra_sdl_rwops: the entry is read-only");
    return 0;
}

int view_close(SDL_RWops* rw) {
    // The view goes first, as it is reached through rw.
    SDL_free(view_of(rw));
    SDL_FreeRW(rw);
    return 0;
}

}  // namespace

extern "C" SDL_RWops* ovra_sdl_rwops(ovra_archive* archive, size_t index) {
    ovra_entry entry;
    // Also turns away a null archive or an index out of range, before anything is allocated.
    ovra_error e = ovra_entry_at(archive, index, &entry);
    if (e != OVRA_OK) {
        SDL_SetError("ovra_sdl_rwops: %s", ovra_error_text(e));
        return nullptr;
    }
    EntryView* v = static_cast<EntryView*>(SDL_malloc(sizeof(EntryView)));
    SDL_RWops* rw = v != nullptr ? SDL_AllocRW() : nullptr;
    if (rw == nullptr) {
        // v is null here when its own allocation failed, which SDL_free accepts.
        SDL_free(v);
        SDL_OutOfMemory();
        return nullptr;
    }
    *v = {archive, index, static_cast<Sint64>(entry.size), 0};
    rw->size = view_size;
    rw->seek = view_seek;
    rw->read = view_read;
    rw->write = view_write;
    rw->close = view_close;
    rw->type = SDL_RWOPS_UNKNOWN;
    rw->hidden.unknown.data1 = v;
    rw->hidden.unknown.data2 = nullptr;
    return rw;
}
