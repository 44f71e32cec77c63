#include "host/host_search.h"

#include <algorithm>
#include <cerrno>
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
#include "host/host_syscalls.h"
#include "host/search_order.h"

namespace {

// The names of dir (empty: the current directory) that may be files, read once per run; null
// when nothing can be listed: a missing directory holds nothing; one that cannot be read sets
// search->failed.
SearchListing* listing_of(const std::string& dir, HostSearch* search) {
    if (SearchListing* known = known_search_listing(dir)) return known;
    DIR* dp = sys_opendir(dir.empty() ? "." : dir.c_str());
    if (dp == nullptr) {
        search->failed = errno != ENOENT && errno != ENOTDIR;
        host_set_error(errno);
        return nullptr;
    }
    SearchListing fresh;
    for (;;) {
        errno = 0;
        struct dirent* e = sys_readdir(dp);
        if (e == nullptr) break;
        if (e->d_name[0] == '.' || e->d_type == DT_DIR) continue;
        // Listed by its DOS name; a name without one is listed as such.
        ListedFile f{FoundFile{std::string(), e->d_name, 0, 0, 0, false}, false, false};
        found_name_upper(f.file.host, &f.file.upper, &f.file.dos_form);
        fresh.files.push_back(std::move(f));
    }
    const int read_error = errno;
    sys_closedir(dp);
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
    if (sys_stat(path.c_str(), &st) != 0) {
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
    return host_find_next(search, found);
}
