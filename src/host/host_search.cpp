#include "host/host_search.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/dos_names.h"
#include "host/host_codepage.h"
#include "host/host_files.h"
#include "host/host_paths.h"
#include "host/host_stamps.h"

namespace {

#ifdef OVRA_TEST_HOOKS
// Test builds only: OVRA_TEST_AFTER_SEARCH="remove:PATH" or "shrink:PATH:LENGTH" changes a
// host file once, right after the directory search that reported it, as another process
// might between the search and the copy.
void after_search_hook(const std::string& dir, const std::vector<std::string>& found) {
    static bool done = false;
    const char* setting = std::getenv("OVRA_TEST_AFTER_SEARCH");
    if (done || setting == nullptr) return;
    std::string s = setting;
    bool remove = s.rfind("remove:", 0) == 0;
    size_t colon = remove ? s.size() : s.rfind(':');
    std::string path = s.substr(7, colon - 7);
    struct stat target, st;
    if (stat(path.c_str(), &target) != 0) return;
    bool reported = false;
    for (const std::string& host : found) {
        std::string p = (dir.empty() ? std::string(".") : dir) + "/" + host;
        if (stat(p.c_str(), &st) == 0 && st.st_dev == target.st_dev && st.st_ino == target.st_ino) reported = true;
    }
    if (!reported) return;
    done = true;
    if (remove ? unlink(path.c_str()) : truncate(path.c_str(), std::strtoll(s.c_str() + colon + 1, nullptr, 10)))
        std::abort();
}
#endif

// A file the search found in the directory, matching the pattern.
struct Found {
    std::string upper, host;
    int64_t size;
    time_t mtime;
    bool dos_form;
};

// The pattern's directory part (with its last separator, or a drive prefix) and name part.
void split_pattern(const char* pattern, std::string* dir_part, std::string* name_part) {
    std::string pat = pattern;
    size_t cut = pat.find_last_of("\\/");
    if (cut != std::string::npos) {
        *dir_part = pat.substr(0, cut + 1);
        *name_part = pat.substr(cut + 1);
    } else if (has_drive_colon(pattern)) {
        *dir_part = pat.substr(0, 2);
        *name_part = pat.substr(2);
    } else {
        *name_part = pat;
    }
}

// The regular files of dir (empty: the current directory) whose DOS names match name_part,
// sorted by upper-case name, ties by host name. False when nothing can be listed: a missing
// directory holds nothing; one that cannot be read sets search->failed.
bool read_matching(const std::string& dir, const std::string& name_part, HostSearch* search, std::vector<Found>* all) {
    DIR* dp = opendir(dir.empty() ? "." : dir.c_str());
    if (dp == nullptr) {
        search->failed = errno != ENOENT && errno != ENOTDIR;
        host_set_error(errno);
        return false;
    }
    int dfd = dirfd(dp);
    for (;;) {
        errno = 0;
        struct dirent* e = readdir(dp);
        if (e == nullptr) {
            if (errno != 0) {
                search->failed = true;
                host_set_error(errno);
                closedir(dp);
                return false;
            }
            break;
        }
        if (e->d_name[0] == '.') continue;
        if (e->d_type == DT_DIR) continue;
        // Matched and reported as its DOS name; a name without one is reported as such.
        std::string upper;
        bool dos_form = host_name_to_dos(e->d_name, &upper);
        upper = name_upper(upper);
        if (!dos_wildcard_match(upper.c_str(), name_part.c_str())) continue;
        struct stat st;
        if (fstatat(dfd, e->d_name, &st, 0) != 0) {
            // Gone since the read, or a link that leads nowhere: not there. Anything else is
            // a directory that cannot be read.
            if (errno == ENOENT || errno == ELOOP || errno == ENOTDIR) continue;
            search->failed = true;
            host_set_error(errno);
            closedir(dp);
            return false;
        }
        if (!S_ISREG(st.st_mode)) continue;
        all->push_back({std::move(upper), e->d_name, static_cast<int64_t>(st.st_size), st.st_mtim.tv_sec, dos_form});
    }
    closedir(dp);
    std::sort(all->begin(), all->end(),
              [](const Found& a, const Found& b) { return a.upper != b.upper ? a.upper < b.upper : a.host < b.host; });
    return true;
}

// The files found as the search's matches, in order.
void report_matches(const std::string& dir, const std::vector<Found>& all, HostSearch* search) {
    search->matches.reserve(all.size());
    auto report = [&](const Found& f, const std::string& twin_of) {
        HostMatch m;
        m.twin_of = twin_of;
        m.name = f.upper;
        m.host_path = dir.empty() ? f.host : (dir.back() == '/' ? dir : dir + "/") + f.host;
        m.dos_form = f.dos_form;
        m.size = f.size;
        unix_to_dos_stamp(f.mtime, &m.date, &m.time);
        search->matches.push_back(std::move(m));
    };
    for (size_t k = 0; k < all.size();) {
        // A name without a DOS form is always reported: it is refused, never stored.
        if (!all[k].dos_form) {
            report(all[k++], std::string());
            continue;
        }
        // Names that give one DOS name are one file to DOS: the one that name opens is reported
        // as the file (the exact spelling, else the first in byte order), each other as its twin,
        // which would store the same data.
        size_t end = k, chosen = k;
        const std::string exact = cp437_to_utf8(all[k].upper);
        for (; end < all.size() && all[end].upper == all[k].upper; ++end)
            if (all[end].dos_form && all[end].host == exact) chosen = end;
        report(all[chosen], std::string());
        const std::string chosen_path = search->matches.back().host_path;
        for (; k < end; ++k)
            if (k != chosen) report(all[k], all[k].dos_form ? chosen_path : std::string());
    }
}

}  // namespace

bool host_find_first(const char* pattern, HostSearch* search, HostMatch* found) {
    search->matches.clear();
    search->next = 0;
    search->failed = false;
    std::string dir_part, name_part;
    split_pattern(pattern, &dir_part, &name_part);
    std::string dir = dir_part.empty() ? std::string() : resolve_name(dir_part.c_str());
    std::vector<Found> all;
    if (!read_matching(dir, name_part, search, &all)) return false;
    report_matches(dir, all, search);
#ifdef OVRA_TEST_HOOKS
    std::vector<std::string> host_names;
    host_names.reserve(all.size());
    for (const Found& f : all) host_names.push_back(f.host);
    after_search_hook(dir, host_names);
#endif
    return host_find_next(search, found);
}

bool host_find_next(HostSearch* search, HostMatch* found) {
    if (search->next >= search->matches.size()) return false;
    *found = std::move(search->matches[search->next++]);
    return true;
}
