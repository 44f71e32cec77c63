#include "host/host_paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

#include "host/dos_names.h"
#include "host/host_codepage.h"

namespace {

// A directory's names, read once per run: the program's own changes keep it true
// (resolver_note_added / resolver_note_removed), so no lookup has to ask the directory again.
struct DirListing {
    std::unordered_set<std::string> names;                // host names as they are
    std::unordered_map<std::string, std::string> folded;  // upper-case name -> first host name
};

std::unordered_map<std::string, DirListing> listings;

// The DOS upper-case form under which a host name is found case-insensitively; false for a
// name that has no DOS form, which no DOS name finds but by its exact spelling.
bool fold_key(const std::string& host_name, std::string* key) {
    if (!host_name_to_dos(host_name, key)) return false;
    *key = name_upper(*key);
    return true;
}

void add_name(DirListing* d, const std::string& name) {
    d->names.insert(name);
    std::string key;
    if (!fold_key(name, &key)) return;
    auto [it, inserted] = d->folded.emplace(std::move(key), name);
    if (!inserted && name < it->second) it->second = name;
}

// The listing of a directory, read through dir_fd when that is given (>= 0), else by its
// path; null if it cannot be read.
DirListing* listing_of(const std::string& dir, int dir_fd = -1) {
    auto it = listings.find(dir);
    if (it != listings.end()) return &it->second;
    DIR* dp = nullptr;
    if (dir_fd < 0) {
        dp = opendir(dir.c_str());
    } else {
        int fd = openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0 && (dp = fdopendir(fd)) == nullptr) close(fd);
    }
    if (dp == nullptr) return nullptr;
    DirListing fresh;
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

DirListing* listing_for_update(const std::string& dir) {
    auto it = listings.find(dir);
    return it == listings.end() ? nullptr : &it->second;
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
    if (has_drive_letter(dos_name)) pos = 2;
    std::string out;
    bool absolute = pos < name.size() && (name[pos] == '\\' || name[pos] == '/');
    if (absolute) out.assign(1, '/');
    bool exists = true;  // while the components so far exist, look the next one up
    while (pos < name.size()) {
        const std::string component(next_component(name, &pos));
        if (component.empty()) continue;
        // The host spelling of a DOS component is its UTF-8 form.
        const bool dots = component == "." || component == "..";
        std::string host = dots ? component : cp437_to_utf8(component);
        if (exists && !dots) {
            const std::string dir = out.empty() ? std::string(1, '.') : out;
            DirListing* d = listing_of(dir);
            if (d == nullptr) {
                exists = false;
            } else if (!d->names.count(host)) {
                auto it = d->folded.find(name_upper(component));
                if (it != d->folded.end()) {
                    host = it->second;
                } else {
                    exists = false;
                    if (missing != nullptr) *missing = true;  // the directory does not hold it
                }
            }
        }
        if (!out.empty() && out.back() != '/') out += '/';
        out += host;
    }
    return out;
}

std::string resolve_component(int dir_fd, const std::string& dir, const std::string& component, bool* missing) {
    *missing = false;
    std::string host = cp437_to_utf8(component);
    if (component == "." || component == "..") return component;
    DirListing* d = listing_of(dir, dir_fd);
    if (d == nullptr || d->names.count(host)) return host;
    auto it = d->folded.find(name_upper(component));
    if (it != d->folded.end()) return it->second;
    *missing = true;
    return host;
}

std::string join_host_path(const std::string& dir, const std::string& leaf) {
    if (dir == ".") return leaf;
    return dir.back() == '/' ? dir + leaf : dir + "/" + leaf;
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
        std::string upper, other;
        if (!fold_key(leaf, &upper)) return;
        auto it = d->folded.find(upper);
        if (it != d->folded.end() && it->second == leaf) {
            d->folded.erase(it);
            for (const std::string& n : d->names)
                if (fold_key(n, &other) && other == upper) add_name(d, n);
        }
    }
}

namespace {
int current_directory = -1;
}  // namespace

int resolver_current_directory() {
    if (current_directory < 0) current_directory = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    return current_directory;
}

void resolver_forget_all() {
    listings.clear();
    if (current_directory >= 0) close(current_directory);
    current_directory = -1;
}

bool host_unsafe_component(const char*, size_t) { return false; }
