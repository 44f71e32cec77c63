#include "host/host_paths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unordered_map>
#include <unordered_set>

namespace {

struct DirListing {
    dev_t dev = 0;
    ino_t ino = 0;
    struct timespec mtime = {0, 0};
    std::unordered_set<std::string> names;              // host names as they are
    std::unordered_map<std::string, std::string> folded; // upper-case name -> first host name
};

std::unordered_map<std::string, DirListing> listings;

std::string ascii_upper(const std::string& s) {
    std::string out = s;
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return out;
}

void add_name(DirListing* d, const std::string& name) {
    d->names.insert(name);
    auto [it, inserted] = d->folded.emplace(ascii_upper(name), name);
    if (!inserted && name < it->second) it->second = name;
}

bool same_stat(const DirListing& d, const struct stat& st) {
    return d.dev == st.st_dev && d.ino == st.st_ino && d.mtime.tv_sec == st.st_mtim.tv_sec &&
           d.mtime.tv_nsec == st.st_mtim.tv_nsec;
}

void take_stat(DirListing* d, const struct stat& st) {
    d->dev = st.st_dev;
    d->ino = st.st_ino;
    d->mtime = st.st_mtim;
}

// The listing of a directory, read again when the directory has changed; null if unreadable.
DirListing* listing_of(const std::string& dir) {
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        listings.erase(dir);
        return nullptr;
    }
    auto it = listings.find(dir);
    if (it != listings.end() && same_stat(it->second, st)) return &it->second;
    DIR* dp = opendir(dir.c_str());
    if (dp == nullptr) return nullptr;
    DirListing fresh;
    take_stat(&fresh, st);
    while (struct dirent* e = readdir(dp)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        add_name(&fresh, name);
    }
    closedir(dp);
    DirListing& slot = listings[dir];
    slot = std::move(fresh);
    return &slot;
}

// After a change of our own: keep the listing if it was up to date just before.
DirListing* listing_for_update(const std::string& dir) {
    auto it = listings.find(dir);
    if (it == listings.end()) return nullptr;
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) {
        listings.erase(it);
        return nullptr;
    }
    take_stat(&it->second, st);
    return &it->second;
}

}  // namespace

void split_host_path(const std::string& host_path, std::string* dir, std::string* leaf) {
    size_t slash = host_path.find_last_of('/');
    if (slash == std::string::npos) {
        dir->assign(1, '.');
        *leaf = host_path;
    } else {
        *dir = slash == 0 ? "/" : host_path.substr(0, slash);
        *leaf = host_path.substr(slash + 1);
    }
}

std::string resolve_name(const char* dos_name) { return resolve_name(dos_name, nullptr); }

std::string resolve_name(const char* dos_name, bool* missing) {
    if (missing != nullptr) *missing = false;
    std::string name = dos_name;
    size_t pos = 0;
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
        pos = 2;
    std::string out;
    bool absolute = pos < name.size() && (name[pos] == '\\' || name[pos] == '/');
    if (absolute) out.assign(1, '/');
    bool exists = true;  // while the components so far exist, look the next one up
    while (pos < name.size()) {
        size_t end = name.find_first_of("\\/", pos);
        if (end == std::string::npos) end = name.size();
        std::string component = name.substr(pos, end - pos);
        pos = end + 1;
        if (component.empty()) continue;
        std::string host = component;
        if (exists && component != "." && component != "..") {
            const std::string dir = out.empty() ? std::string(1, '.') : out;
            // An exact name seen there before wins as it is: no need to look at the directory again.
            auto known = listings.find(dir);
            if (known == listings.end() || !known->second.names.count(component)) {
                DirListing* d = listing_of(dir);
                if (d == nullptr) {
                    exists = false;
                } else if (!d->names.count(component)) {
                    auto it = d->folded.find(ascii_upper(component));
                    if (it != d->folded.end()) {
                        host = it->second;
                    } else {
                        exists = false;
                        if (missing != nullptr) *missing = true;  // the directory was just read
                    }
                }
            }
        }
        if (!out.empty() && out.back() != '/') out += '/';
        out += host;
    }
    return out;
}

void resolver_note_added(const std::string& host_path) {
    std::string dir, leaf;
    split_host_path(host_path, &dir, &leaf);
    if (DirListing* d = listing_for_update(dir)) add_name(d, leaf);
}

void resolver_note_removed(const std::string& host_path) {
    std::string dir, leaf;
    split_host_path(host_path, &dir, &leaf);
    if (DirListing* d = listing_for_update(dir)) {
        d->names.erase(leaf);
        std::string upper = ascii_upper(leaf);
        auto it = d->folded.find(upper);
        if (it != d->folded.end() && it->second == leaf) {
            d->folded.erase(it);
            for (const std::string& n : d->names)
                if (ascii_upper(n) == upper) add_name(d, n);
        }
    }
}

void resolver_forget_all() { listings.clear(); }
