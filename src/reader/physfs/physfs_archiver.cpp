// The PhysFS archiver for ovra archives. Opening loads the directory through libovra (reading
// the PhysFS stream PhysFS hands over) and builds a sorted table of the tree's files and
// implied directories; each opened file reads through a duplicate of that stream of its own.
#include "ovra/physfs.h"

#include <physfs.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "host/host_stamps.h"
#include "ovra/reader.h"
#include "physfs_paths.h"
#include "physfs_self.h"
#include "reader/name_index.h"

namespace {

// A file or directory of the mounted tree; both when an entry's name is also a directory.
struct TreeNode {
    std::string path;            // as enumerated: UTF-8, '/' between components, no leading '/'
    std::string key;             // physfs_key_of(path); the table is sorted by it
    size_t name_at;              // where the last component begins
    long entry;                  // the first stored entry of this name, or -1
    bool directory;              // some entry's path lies below it
    PHYSFS_sint64 modtime = -1;  // the entry's stamp, converted at mount
    PHYSFS_sint64 size = 0;      // and its size
};

struct MountedArchive {
    PHYSFS_Io* io;  // the stream PhysFS handed over, owned from a successful open on
    ovra_archive* archive;
    std::vector<TreeNode> nodes;
    NameIndex index;  // of the nodes' keys
};

// One opened file: its own duplicate of the archive's stream, and its place in it.
struct EntryStream {
    PHYSFS_Io* source;
    PHYSFS_uint64 offset, size, position;
    PHYSFS_uint64 source_at;  // where source stands, so that sequential reads need no seek
};

bool read_all(PHYSFS_Io* io, void* buffer, PHYSFS_uint64 length) {
    char* p = static_cast<char*>(buffer);
    while (length > 0) {
        PHYSFS_sint64 got = io->read(io, p, length);
        if (got <= 0) return false;
        p += got;
        length -= static_cast<PHYSFS_uint64>(got);
    }
    return true;
}

int read_from_io(void* context, uint64_t position, void* buffer, size_t length) {
    PHYSFS_Io* io = static_cast<PHYSFS_Io*>(context);
    return io->seek(io, position) && read_all(io, buffer, length) ? 0 : 1;
}

// physfs_key_char, with ASCII (its own key: DOS upper case is a-z's) done here.
inline size_t key_char(const char* path, char out[4], size_t* n) {
    unsigned char c = static_cast<unsigned char>(*path);
    if (c >= 0x80) return physfs_key_char(path, out, n);
    out[0] = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    *n = 1;
    return 1;
}

// Compares the first n bytes of a node's key with those of physfs_key_of(path), without making
// that (lookups allocate nothing): below, at or above 0 as the key sorts before, with or after it.
int compare_key(const std::string& key, const char* path, size_t n = SIZE_MAX) {
    char folded[4];
    size_t folded_n = 0, at = 0, i = 0;
    for (; i < n && i < key.size(); ++i, ++at) {
        if (at == folded_n) {
            if (*path == 0) break;
            path += key_char(path, folded, &folded_n);
            at = 0;
        }
        unsigned char a = static_cast<unsigned char>(key[i]), b = static_cast<unsigned char>(folded[at]);
        if (a != b) return a < b ? -1 : 1;
    }
    if (i == n) return 0;
    if (i < key.size()) return 1;
    return at < folded_n || *path != 0 ? -1 : 0;
}

// The length of physfs_key_of(path).
size_t key_length(const char* path) {
    char folded[4];
    size_t n, length = 0;
    while (*path != 0) {
        path += physfs_key_char(path, folded, &n);
        length += n;
    }
    return length;
}

std::vector<TreeNode>::const_iterator first_node_from(const MountedArchive* m, const char* path) {
    return std::lower_bound(m->nodes.begin(), m->nodes.end(), path,
                            [](const TreeNode& n, const char* p) { return compare_key(n.key, p) < 0; });
}

// The hash of a key, or of physfs_key_of(path) made as it goes.
uint32_t key_hash(const std::string& key) {
    uint32_t h = name_hash_start;
    for (char c : key) h = name_hash_step(h, static_cast<unsigned char>(c));
    return name_hash_end(h);
}
uint32_t path_hash(const char* path) {
    uint32_t h = name_hash_start;
    char folded[4];
    size_t n;
    while (*path != 0) {
        path += key_char(path, folded, &n);
        for (size_t i = 0; i < n; ++i) h = name_hash_step(h, static_cast<unsigned char>(folded[i]));
    }
    return name_hash_end(h);
}

const TreeNode* find_node(const MountedArchive* m, const char* path) {
    size_t k =
        name_index_find(m->index, path_hash(path), [&](size_t i) { return compare_key(m->nodes[i].key, path) == 0; });
    return k == SIZE_MAX ? nullptr : &m->nodes[k];
}

// The DOS stamp is local time. Entries stored together mostly share their hour: where the
// clock runs evenly through an hour (its start and the next hour's one hour apart), a stamp in
// it is the hour's start plus minutes and seconds, and mktime, which may look at the zone's
// file each time, runs twice per hour instead of once per entry. In an hour that the clocks
// skip or repeat each stamp is converted whole.
struct StampCache {
    unsigned year = 0, month = 0, day = 0, hour = 0;
    bool even = false;
    PHYSFS_sint64 hour_time = -1;
};

PHYSFS_sint64 hour_start(const ovra_entry& e, unsigned hour) {
    return static_cast<PHYSFS_sint64>(local_stamp_to_unix(static_cast<int>(e.year), static_cast<int>(e.month),
                                                          static_cast<int>(e.day), static_cast<int>(hour), 0, 0));
}

PHYSFS_sint64 stamp_time(const ovra_entry& e, StampCache* cache) {
    if (cache->hour_time == -1 || cache->year != e.year || cache->month != e.month || cache->day != e.day ||
        cache->hour != e.hour) {
        PHYSFS_sint64 start = hour_start(e, e.hour);
        bool even = start != -1 && hour_start(e, e.hour + 1) - start == 3600;
        *cache = {e.year, e.month, e.day, e.hour, even, start};
    }
    if (!cache->even || e.minute > 59 || e.second > 59)
        return static_cast<PHYSFS_sint64>(local_stamp_to_unix(static_cast<int>(e.year), static_cast<int>(e.month),
                                                              static_cast<int>(e.day), static_cast<int>(e.hour),
                                                              static_cast<int>(e.minute), static_cast<int>(e.second)));
    return cache->hour_time + static_cast<PHYSFS_sint64>(e.minute) * 60 + static_cast<PHYSFS_sint64>(e.second);
}

// Every entry with a usable path, and each directory above it, one node per key.
void build_tree(MountedArchive* m) {
    std::vector<TreeNode> all;
    size_t count = ovra_entry_count(m->archive);
    std::string path;
    for (size_t k = 0; k < count; ++k) {
        ovra_entry e;
        ovra_entry_at(m->archive, k, &e);
        if (!physfs_path_of(e.name, e.name_length, &path)) continue;
        size_t name_at = 0;
        for (size_t i = 0; i < path.size(); ++i) {
            if (path[i] != '/') continue;
            std::string dir = path.substr(0, i);
            all.push_back({dir, physfs_key_of(dir.c_str()), name_at, -1, true});
            name_at = i + 1;
        }
        all.push_back({path, physfs_key_of(path.c_str()), name_at, static_cast<long>(k), false});
    }
    // Stable: among nodes of one key the first entry in directory order stays first.
    std::stable_sort(all.begin(), all.end(), [](const TreeNode& a, const TreeNode& b) { return a.key < b.key; });
    for (TreeNode& n : all) {
        if (!m->nodes.empty() && m->nodes.back().key == n.key) {
            TreeNode& kept = m->nodes.back();
            if (kept.entry < 0) kept.entry = n.entry;
            kept.directory = kept.directory || n.directory;
        } else {
            m->nodes.push_back(std::move(n));
        }
    }
    StampCache cache;
    for (TreeNode& n : m->nodes) {
        if (n.entry < 0) continue;
        ovra_entry e;
        ovra_entry_at(m->archive, static_cast<size_t>(n.entry), &e);
        n.modtime = stamp_time(e, &cache);
        n.size = static_cast<PHYSFS_sint64>(e.size);
    }
}

// The index of the nodes' keys; false when memory runs out.
bool index_tree(MountedArchive* m) {
    if (!name_index_init(&m->index, m->nodes.size())) return false;
    for (size_t i = 0; i < m->nodes.size(); ++i) name_index_add(&m->index, key_hash(m->nodes[i].key), i);
    return true;
}

void* open_archive(PHYSFS_Io* io, const char*, int for_write, int* claimed) {
    if (for_write) {
        PHYSFS_setErrorCode(PHYSFS_ERR_READ_ONLY);
        return nullptr;
    }
    PHYSFS_sint64 length = io->length(io);
    if (length < 0) return nullptr;
    ovra_archive* archive = nullptr;
    ovra_error e = ovra_open_callback(read_from_io, io, static_cast<uint64_t>(length), &archive);
    if (e == OVRA_E_NOT_ARCHIVE) {
        PHYSFS_setErrorCode(PHYSFS_ERR_UNSUPPORTED);
        return nullptr;
    }
    *claimed = 1;
    if (e != OVRA_OK) {
        PHYSFS_setErrorCode(e == OVRA_E_CORRUPT     ? PHYSFS_ERR_CORRUPT
                            : e == OVRA_E_NO_MEMORY ? PHYSFS_ERR_OUT_OF_MEMORY
                                                    : PHYSFS_ERR_IO);
        return nullptr;
    }
    MountedArchive* m = new (std::nothrow) MountedArchive{io, archive, {}, {}};
    if (m == nullptr) {
        ovra_close(archive);
        PHYSFS_setErrorCode(PHYSFS_ERR_OUT_OF_MEMORY);
        return nullptr;
    }
    bool built = false;
    try {
        build_tree(m);
        built = index_tree(m);
    } catch (const std::bad_alloc&) {}
    if (!built) {
        ovra_close(archive);
        name_index_free(&m->index);
        delete m;
        PHYSFS_setErrorCode(PHYSFS_ERR_OUT_OF_MEMORY);
        return nullptr;
    }
    return m;
}

PHYSFS_EnumerateCallbackResult enumerate(void* opaque, const char* dirname, PHYSFS_EnumerateCallback callback,
                                         const char* origdir, void* callbackdata) {
    const MountedArchive* m = static_cast<const MountedArchive*>(opaque);
    size_t length = key_length(dirname);  // of the directory's key
    auto it = m->nodes.begin();
    if (length > 0) {
        it = first_node_from(m, dirname);
        if (it == m->nodes.end() || compare_key(it->key, dirname) != 0) {
            PHYSFS_setErrorCode(PHYSFS_ERR_NOT_FOUND);
            return PHYSFS_ENUM_ERROR;
        }
        ++it;
    }
    // Behind the directory's own node come the keys that begin with its key: those that go on
    // with a byte below '/', then everything inside it, then the rest.
    for (; it != m->nodes.end(); ++it) {
        if (length > 0) {
            if (it->key.size() <= length || compare_key(it->key, dirname, length) != 0) break;
            unsigned char next = static_cast<unsigned char>(it->key[length]);
            if (next < '/') continue;
            if (next > '/') break;
        }
        if (it->key.find('/', length > 0 ? length + 1 : 0) != std::string::npos) continue;  // deeper down
        PHYSFS_EnumerateCallbackResult r = callback(callbackdata, origdir, it->path.c_str() + it->name_at);
        if (r == PHYSFS_ENUM_ERROR) PHYSFS_setErrorCode(PHYSFS_ERR_APP_CALLBACK);
        if (r != PHYSFS_ENUM_OK) return r;
    }
    return PHYSFS_ENUM_OK;
}

PHYSFS_sint64 stream_read(PHYSFS_Io* io, void* buffer, PHYSFS_uint64 length) {
    EntryStream* s = static_cast<EntryStream*>(io->opaque);
    PHYSFS_uint64 n = std::min(length, s->size - s->position);
    if (n == 0) return 0;
    PHYSFS_uint64 at = s->offset + s->position;
    if (s->source_at != at && !s->source->seek(s->source, at)) return -1;
    s->source_at = UINT64_MAX;  // unknown after a failed read
    if (!read_all(s->source, buffer, n)) return -1;
    s->source_at = at + n;
    s->position += n;
    return static_cast<PHYSFS_sint64>(n);
}

PHYSFS_sint64 stream_write(PHYSFS_Io*, const void*, PHYSFS_uint64) {
    PHYSFS_setErrorCode(PHYSFS_ERR_OPEN_FOR_READING);
    return -1;
}

int stream_seek(PHYSFS_Io* io, PHYSFS_uint64 offset) {
    EntryStream* s = static_cast<EntryStream*>(io->opaque);
    if (offset > s->size) {
        PHYSFS_setErrorCode(PHYSFS_ERR_PAST_EOF);
        return 0;
    }
    s->position = offset;
    return 1;
}

PHYSFS_sint64 stream_tell(PHYSFS_Io* io) {
    return static_cast<PHYSFS_sint64>(static_cast<EntryStream*>(io->opaque)->position);
}

PHYSFS_sint64 stream_length(PHYSFS_Io* io) {
    return static_cast<PHYSFS_sint64>(static_cast<EntryStream*>(io->opaque)->size);
}

int stream_flush(PHYSFS_Io*) { return 1; }

void stream_destroy(PHYSFS_Io* io) {
    EntryStream* s = static_cast<EntryStream*>(io->opaque);
    s->source->destroy(s->source);
    std::free(s);
    std::free(io);
}

PHYSFS_Io* stream_duplicate(PHYSFS_Io* io);

// A stream over offset and size of the archive, reading through its own duplicate of archive_io.
PHYSFS_Io* new_stream(PHYSFS_Io* archive_io, PHYSFS_uint64 offset, PHYSFS_uint64 size) {
    PHYSFS_Io* io = static_cast<PHYSFS_Io*>(std::malloc(sizeof(PHYSFS_Io)));
    EntryStream* s = static_cast<EntryStream*>(std::malloc(sizeof(EntryStream)));
    PHYSFS_Io* source = io != nullptr && s != nullptr ? archive_io->duplicate(archive_io) : nullptr;
    if (source == nullptr) {
        if (io == nullptr || s == nullptr) PHYSFS_setErrorCode(PHYSFS_ERR_OUT_OF_MEMORY);
        std::free(io);
        std::free(s);
        return nullptr;
    }
    *s = {source, offset, size, 0, UINT64_MAX};
    *io = {0,
           s,
           stream_read,
           stream_write,
           stream_seek,
           stream_tell,
           stream_length,
           stream_duplicate,
           stream_flush,
           stream_destroy};
    return io;
}

// A copy of its own, at the entry's start, as PhysFS's own streams duplicate.
PHYSFS_Io* stream_duplicate(PHYSFS_Io* io) {
    EntryStream* s = static_cast<EntryStream*>(io->opaque);
    return new_stream(s->source, s->offset, s->size);
}

PHYSFS_Io* open_read(void* opaque, const char* name) {
    const MountedArchive* m = static_cast<const MountedArchive*>(opaque);
    const TreeNode* n = find_node(m, name);
    if (n == nullptr || n->entry < 0) {
        PHYSFS_setErrorCode(n == nullptr ? PHYSFS_ERR_NOT_FOUND : PHYSFS_ERR_NOT_A_FILE);
        return nullptr;
    }
    ovra_entry e;
    ovra_entry_at(m->archive, static_cast<size_t>(n->entry), &e);
    return new_stream(m->io, e.offset, e.size);
}

PHYSFS_Io* open_for_writing(void*, const char*) {
    PHYSFS_setErrorCode(PHYSFS_ERR_READ_ONLY);
    return nullptr;
}

int change_refused(void*, const char*) {
    PHYSFS_setErrorCode(PHYSFS_ERR_READ_ONLY);
    return 0;
}

int stat_path(void* opaque, const char* name, PHYSFS_Stat* st) {
    const MountedArchive* m = static_cast<const MountedArchive*>(opaque);
    st->readonly = 1;
    st->accesstime = -1;
    const TreeNode* n = *name == 0 ? nullptr : find_node(m, name);
    if (*name != 0 && n == nullptr) {
        PHYSFS_setErrorCode(PHYSFS_ERR_NOT_FOUND);
        return 0;
    }
    if (n == nullptr || n->entry < 0) {
        st->filetype = PHYSFS_FILETYPE_DIRECTORY;
        st->filesize = 0;
        st->modtime = st->createtime = -1;  // implied: no stamp of its own
        return 1;
    }
    st->filetype = PHYSFS_FILETYPE_REGULAR;
    st->filesize = n->size;
    st->modtime = st->createtime = n->modtime;
    return 1;
}

void close_archive(void* opaque) {
    MountedArchive* m = static_cast<MountedArchive*>(opaque);
    ovra_close(m->archive);
    m->io->destroy(m->io);
    name_index_free(&m->index);
    delete m;
}

}  // namespace

extern "C" int ovra_physfs_register(void) {
    static const PHYSFS_Archiver archiver = {
        0,
        {"EXE", "ovra archive: files stored behind a program", "ovra", "", 0},
        open_archive,
        enumerate,
        open_read,
        open_for_writing,
        open_for_writing,
        change_refused,
        change_refused,
        stat_path,
        close_archive,
    };
    return PHYSFS_registerArchiver(&archiver);
}

namespace {
thread_local const char* self_error = nullptr;  // ovra_physfs_self_error
}  // namespace

extern "C" int ovra_physfs_mount_self(const char* mount_point, int append) {
    std::string path;
    self_error = nullptr;
    try {
        if (!physfs_self_path(&path)) {
            PHYSFS_setErrorCode(PHYSFS_ERR_OS_ERROR);
            self_error = PHYSFS_getErrorByCode(PHYSFS_ERR_OS_ERROR);
            return 0;
        }
    } catch (const std::bad_alloc&) {
        PHYSFS_setErrorCode(PHYSFS_ERR_OUT_OF_MEMORY);
        self_error = PHYSFS_getErrorByCode(PHYSFS_ERR_OUT_OF_MEMORY);
        return 0;
    }
    if (PHYSFS_mount(path.c_str(), mount_point, append)) return 1;
    // Taking the code clears it: it is set again for the caller.
    const PHYSFS_ErrorCode code = PHYSFS_getLastErrorCode();
    PHYSFS_setErrorCode(code);
    self_error = code == PHYSFS_ERR_UNSUPPORTED ? ovra_error_text(OVRA_E_NOT_ARCHIVE) : PHYSFS_getErrorByCode(code);
    return 0;
}

extern "C" const char* ovra_physfs_self_error(void) { return self_error; }
