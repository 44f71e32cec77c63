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
#include "host/search_order.h"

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

// The names of dir (empty: the current directory) that may be files, read once per run; null
// when nothing can be listed: a missing directory holds nothing; one that cannot be read sets
// search->failed.
SearchListing* listing_of(const std::string& dir, HostSearch* search) {
    if (SearchListing* known = known_search_listing(dir)) return known;
    DIR* dp = opendir(dir.empty() ? "." : dir.c_str());
    if (dp == nullptr) {
        search->failed = errno != ENOENT && errno != ENOTDIR;
        host_set_error(errno);
        return nullptr;
    }
    SearchListing fresh;
    for (;;) {
        errno = 0;
        struct dirent* e = readdir(dp);
        if (e == nullptr) break;
        if (e->d_name[0] == '.' || e->d_type == DT_DIR) continue;
        // Listed by its DOS name; a name without one is listed as such.
        ListedFile f{FoundFile{std::string(), e->d_name, 0, 0, 0, false}, false, false};
        found_name_upper(f.file.host, &f.file.upper, &f.file.dos_form);
        fresh.files.push_back(std::move(f));
    }
    const int read_error = errno;
    closedir(dp);
    if (read_error != 0) {
        search->failed = true;
        host_set_error(read_error);
        return nullptr;
    }
    return keep_search_listing(dir, std::move(fresh));
}

// Fills in the size and stamp of a listed file the first time a pattern matches it. False when
// the directory cannot be read (search->failed).
bool learn_file(const std::string& dir, ListedFile* f, HostSearch* search) {
    if (f->known) return true;
    struct stat st;
    const std::string path = (dir.empty() ? std::string(".") : dir) + "/" + f->file.host;
    if (stat(path.c_str(), &st) != 0) {
        // Gone since the read, or a link that leads nowhere: not there. Anything else is a
        // directory that cannot be read.
        if (errno != ENOENT && errno != ELOOP && errno != ENOTDIR) {
            search->failed = true;
            host_set_error(errno);
            return false;
        }
        st.st_mode = 0;
    }
    f->known = true;
    f->regular = S_ISREG(st.st_mode);
    if (!f->regular) return true;
    f->file.size = static_cast<int64_t>(st.st_size);
    unix_to_dos_stamp(st.st_mtim.tv_sec, &f->file.date, &f->file.time);
    return true;
}

// The regular files of dir whose DOS names match name_part, in the directory's order. False
// when nothing can be listed.
bool read_matching(const std::string& dir, const std::string& name_part, HostSearch* search,
                   std::vector<FoundFile>* all) {
    SearchListing* listing = listing_of(dir, search);
    if (listing == nullptr) return false;
    for (size_t k : matching_files(*listing, name_part)) {
        ListedFile& f = listing->files[k];
        if (!learn_file(dir, &f, search)) return false;
        if (f.regular) all->push_back(f.file);
    }
    return true;
}

}  // namespace

bool host_find_first(const char* pattern, HostSearch* search, HostMatch* found) {
    std::string dir_part, name_part;
    const std::string dir = start_search(pattern, search, &dir_part, &name_part);
    std::vector<FoundFile> all;
    if (!read_matching(dir, name_part, search, &all)) return false;
    report_matches(dir.empty() || dir.back() == '/' ? dir : dir + "/", &all, search);
#ifdef OVRA_TEST_HOOKS
    std::vector<std::string> host_names;
    host_names.reserve(all.size());
    for (const FoundFile& f : all) host_names.push_back(f.host);
    after_search_hook(dir, host_names);
#endif
    return host_find_next(search, found);
}
