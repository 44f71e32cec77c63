#include "host/host_paths.h"

#include <cerrno>
#include <unordered_map>
#include <unordered_set>

#include "host/dos_names.h"
#include "host/host_codepage.h"
#include "host/win32/win_host.h"

using namespace win;

namespace {

// A directory's names, read once per run: the program's own changes keep it true
// (resolver_note_added / resolver_note_removed), so no lookup has to ask the directory again.
// The file system compares without case itself; the listing adds DOS's own upper case
// (CAFE.TXT finds café.txt) and the exact spelling first where a directory is case-sensitive.
struct DirListing {
    std::unordered_set<std::string> names;
    std::unordered_map<std::string, std::string> folded;  // upper-case name -> first host name
};

std::unordered_map<std::string, DirListing> listings;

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

bool separator(char c) { return c == '\\' || c == '/'; }

// The pattern that lists a directory of a host path ("." the current one, "C:" a drive's).
std::string list_pattern(const std::string& dir) {
    if (dir.empty() || dir == ".") return "*";
    if (separator(dir.back()) || (dir.size() == 2 && dir[1] == ':')) return dir + "*";
    return dir + "\\*";
}

DirListing* listing_of(const std::string& dir) {
    auto it = listings.find(dir);
    if (it != listings.end()) return &it->second;
    std::string pattern = list_pattern(dir);
    std::wstring w = system_path(pattern);
    if (w.empty()) return nullptr;
    WIN32_FIND_DATAW found;
    HANDLE h =
        FindFirstFileExW(w.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    DirListing fresh;
    if (h == INVALID_HANDLE_VALUE) {
        if (GetLastError() != ERROR_FILE_NOT_FOUND) return nullptr;
    } else {
        do {
            std::string name = narrow(found.cFileName, wcslen(found.cFileName));
            if (name == "." || name == "..") continue;
            add_name(&fresh, name);
        } while (FindNextFileW(h, &found));
        FindClose(h);
    }
    DirListing& slot = listings[dir];
    slot = std::move(fresh);
    return &slot;
}

DirListing* listing_for_update(const std::string& dir) {
    auto it = listings.find(dir);
    return it == listings.end() ? nullptr : &it->second;
}

}  // namespace

// A drive's root stays whole ("C:\"), a drive alone is its current directory ("C:").
void split_host_path(const std::string& host_path, std::string* dir, std::string* leaf) {
    size_t cut = host_path.find_last_of("\\/");
    bool drive = host_path.size() >= 2 && host_path[1] == ':';
    if (cut == std::string::npos) {
        if (drive) {
            *dir = host_path.substr(0, 2);
            *leaf = host_path.substr(2);
        } else {
            dir->assign(1, '.');
            *leaf = host_path;
        }
        return;
    }
    bool root = cut == 0 || (drive && cut == 2);
    *dir = host_path.substr(0, root ? cut + 1 : cut);
    *leaf = host_path.substr(cut + 1);
}

std::string resolve_name(const char* dos_name) { return resolve_name(dos_name, nullptr); }

// Drive letters are real here: C:\GAMES is the C: drive, C:DATA that drive's current directory.
std::string resolve_name(const char* dos_name, bool* missing) {
    if (missing != nullptr) *missing = false;
    std::string name = dos_name;
    size_t pos = 0;
    std::string out;
    if (has_drive_letter(dos_name)) {
        out = name.substr(0, 2);
        pos = 2;
    }
    if (pos < name.size() && separator(name[pos])) {
        out += '\\';
        ++pos;
    }
    bool exists = true;
    while (pos < name.size()) {
        size_t end = name.find_first_of("\\/", pos);
        if (end == std::string::npos) end = name.size();
        std::string component = name.substr(pos, end - pos);
        pos = end + 1;
        if (component.empty()) continue;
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
                    if (missing != nullptr) *missing = true;
                }
            }
        }
        if (!out.empty() && !separator(out.back()) && !(out.size() == 2 && out[1] == ':')) out += '\\';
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

void resolver_forget_all() { listings.clear(); }

bool host_unsafe_component(const char* component, size_t length) { return windows_unsafe_component(component, length); }

// The output walk here holds directories by path (host_walk.cpp): no handle of the current
// directory is kept for it.
int resolver_current_directory() {
    errno = ENOSYS;
    return -1;
}
