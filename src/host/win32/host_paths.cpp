#include "host/host_paths.h"

#include <cerrno>

#include "host/dir_listing.h"
#include "host/dos_names.h"
#include "host/host_codepage.h"
#include "host/win32/win_host.h"

using namespace win;

namespace {

// The file system compares without case itself; the listing adds DOS's own upper case
// (CAFE.TXT finds café.txt) and the exact spelling first where a directory is case-sensitive.

// The pattern that lists a directory of a host path ("." the current one, "C:" a drive's).
std::string list_pattern(const std::string& dir) {
    if (dir.empty() || dir == ".") return "*";
    if (is_dos_separator(dir.back()) || (dir.size() == 2 && dir[1] == ':')) return dir + "*";
    return dir + "\\*";
}

DirListing* listing_of(const std::string& dir) {
    if (DirListing* known = known_listing(dir)) return known;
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
            listing_add(&fresh, name);
        } while (FindNextFileW(h, &found));
        FindClose(h);
    }
    return keep_listing(dir, std::move(fresh));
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
    if (pos < name.size() && is_dos_separator(name[pos])) {
        out += '\\';
        ++pos;
    }
    bool exists = true;
    while (pos < name.size()) {
        const std::string component(next_component(name, &pos));
        if (component.empty()) continue;
        const bool dots = component == "." || component == "..";
        std::string host = dots ? component : cp437_to_utf8(component);
        if (exists && !dots) {
            const std::string dir = out.empty() ? std::string(1, '.') : out;
            DirListing* d = listing_of(dir);
            if (d == nullptr) {
                exists = false;
            } else if (!listing_find(*d, component, &host)) {
                exists = false;
                if (missing != nullptr) *missing = true;
            }
        }
        if (!out.empty() && !is_dos_separator(out.back()) && !(out.size() == 2 && out[1] == ':')) out += '\\';
        out += host;
    }
    return out;
}

void resolver_forget_all() { forget_listings(); }

// Judged as the DOS name and as the host name it becomes.
bool host_unsafe_component(const char* component, size_t length) {
    if (windows_unsafe_component(component, length)) return true;
    const std::string host = cp437_to_utf8(std::string(component, length));
    return windows_unsafe_host_component(host.data(), host.size());
}

// The output walk here holds directories by path (host_walk.cpp): no handle of the current
// directory is kept for it.
int resolver_current_directory() {
    errno = ENOSYS;
    return -1;
}
