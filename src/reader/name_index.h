#pragma once
// A hash index of names, for ovra_find and the PhysFS archiver: open addressing over the hash of
// each name's lookup form, the items added in directory order. Lookups allocate nothing; a
// lookup walks the slots of its hash and takes the first item (in the order added) that the
// caller's comparison accepts, so the comparison decides what is equal, and the hash only has
// to agree with it: names that compare equal must hash alike.
//
// Header-only, malloc-based and without exceptions, so that the reader library needs no C++
// run-time.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "host/host_codepage.h"

// The lookup form of one byte of a stored (code page 437) name: DOS upper case, '/' taken as
// '\'. ovra_find's comparison and the reader's hash both go through it.
inline unsigned char name_fold(unsigned char c) { return c == '/' ? '\\' : dos_upper(c); }

// A hash built byte by byte (FNV-1a), finished by name_hash_end.
constexpr uint32_t name_hash_start = 2166136261u;
inline uint32_t name_hash_step(uint32_t h, unsigned char c) { return (h ^ c) * 16777619u; }
inline uint32_t name_hash_end(uint32_t h) {
    // The low bits choose the slot: mix the high ones down.
    h ^= h >> 16;
    h *= 0x85ebca6bu;
    h ^= h >> 13;
    h *= 0xc2b2ae35u;
    h ^= h >> 16;
    return h;
}

// The hash of a code page 437 name in its lookup form.
inline uint32_t name_hash(const char* name, size_t length) {
    uint32_t h = name_hash_start;
    for (size_t i = 0; i < length; ++i) h = name_hash_step(h, name_fold(static_cast<unsigned char>(name[i])));
    return name_hash_end(h);
}

struct NameIndexSlot {
    uint32_t hash;
    uint32_t item;  // the item's number + 1; 0 marks an empty slot
};

struct NameIndex {
    NameIndexSlot* slots = nullptr;
    size_t mask = 0;  // slot count - 1 (a power of two, at least twice the items)
};

// Room for count items (at most UINT32_MAX - 1); false when memory runs out.
inline bool name_index_init(NameIndex* index, size_t count) {
    size_t n = 4;
    while (n < count * 2) {
        if (n > SIZE_MAX / 2 / sizeof(NameIndexSlot)) return false;
        n *= 2;
    }
    index->slots = static_cast<NameIndexSlot*>(std::calloc(n, sizeof(NameIndexSlot)));
    index->mask = n - 1;
    return index->slots != nullptr;
}

inline void name_index_free(NameIndex* index) {
    std::free(index->slots);
    index->slots = nullptr;
}

inline void name_index_add(NameIndex* index, uint32_t hash, size_t item) {
    size_t at = hash & index->mask;
    while (index->slots[at].item != 0) at = (at + 1) & index->mask;
    index->slots[at] = {hash, static_cast<uint32_t>(item + 1)};
}

// The first item added under hash that equal(item) accepts, or SIZE_MAX. Items of one hash
// lie along its probe sequence in the order they were added.
template <class Equal>
size_t name_index_find(const NameIndex& index, uint32_t hash, Equal equal) {
    if (index.slots == nullptr) return SIZE_MAX;
    for (size_t at = hash & index.mask; index.slots[at].item != 0; at = (at + 1) & index.mask) {
        const NameIndexSlot& slot = index.slots[at];
        if (slot.hash == hash && equal(static_cast<size_t>(slot.item - 1))) return slot.item - 1;
    }
    return SIZE_MAX;
}
