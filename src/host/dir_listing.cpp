/*
 * Keeps one listing per directory and matches DOS names against it without regard to case. A
 * listing is stored under its directory string, and lookups try the exact host spelling before the
 * folded index. Files the program adds or removes are noted in the listing already held; a
 * directory that was not read yet is left alone. The same notes drop the search listings first.
 */
#include "host/dir_listing.h"

#include "host/dos_names.h"
#include "host/host_paths.h"
#include "host/search_order.h"

namespace {

std::unordered_map<std::string, DirListing> listings;

// The DOS upper-case form under which a host name is found case-insensitively; false for a
// name that has no DOS form, which no DOS name finds but by its exact spelling.
bool fold_key(const std::string& host_name, std::string* key) {
    if (!host_name_to_dos(host_name, key)) return false;
    *key = name_upper(*key);
    return true;
}

}  // namespace

DirListing* known_listing(const std::string& dir) {
    auto it = listings.find(dir);
    return it == listings.end() ? nullptr : &it->second;
}

DirListing* keep_listing(const std::string& dir, DirListing fresh) {
    DirListing& slot = listings[dir];
    slot = std::move(fresh);
    // Set only here, so names added later do not change it: it tells what the reading found.
    slot.found_empty = slot.names.empty();
    return &slot;
}

bool resolver_found_empty(const std::string& dir) {
    const DirListing* d = known_listing(dir);
    return d != nullptr && d->found_empty;
}

void forget_listings() {
    listings.clear();
    forget_search_listings();
}

void listing_add(DirListing* d, const std::string& name) {
    d->names.insert(name);
    std::string key;
    if (!fold_key(name, &key)) return;
    auto [it, inserted] = d->folded.emplace(std::move(key), name);
    // The smallest name in byte order wins, whatever order the names arrive in: of Readme and
    // README, README is kept.
    if (!inserted && name < it->second) it->second = name;
}

bool listing_find(const DirListing& d, const std::string& component, std::string* host) {
    // *host must hold the UTF-8 spelling on entry; it is overwritten only when a folded match is
    // taken.
    if (d.names.count(*host)) return true;
    auto it = d.folded.find(name_upper(component));
    if (it == d.folded.end()) return false;
    *host = it->second;
    return true;
}

void resolver_note_added(const std::string& host_path) {
    forget_search_listings();
    std::string dir, leaf;
    split_host_path(host_path, &dir, &leaf);
    if (DirListing* d = known_listing(dir)) listing_add(d, leaf);
}

void resolver_note_removed(const std::string& host_path) {
    forget_search_listings();
    std::string dir, leaf;
    split_host_path(host_path, &dir, &leaf);
    if (DirListing* d = known_listing(dir)) {
        d->names.erase(leaf);
        std::string upper, other;
        if (!fold_key(leaf, &upper)) return;
        auto it = d->folded.find(upper);
        // Only the loss of the name the index held needs a successor. With README gone, the loop
        // adds Readme again under the same key. Each n is already in names, so listing_add inserts
        // nothing into the set being walked.
        if (it != d->folded.end() && it->second == leaf) {
            d->folded.erase(it);
            for (const std::string& n : d->names)
                if (fold_key(n, &other) && other == upper) listing_add(d, n);
        }
    }
}
