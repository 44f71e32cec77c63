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

// The regular files of dir (empty: the current directory) whose DOS names match name_part,
// in the directory's order. False when nothing can be listed: a missing
// directory holds nothing; one that cannot be read sets search->failed.
bool read_matching(const std::string& dir, const std::string& name_part, HostSearch* search,
                   std::vector<FoundFile>* all) {
    DIR* dp = sys_opendir(dir.empty() ? "." : dir.c_str());
    if (dp == nullptr) {
        search->failed = errno != ENOENT && errno != ENOTDIR;
        host_set_error(errno);
        return false;
    }
    int dfd = dirfd(dp);
    for (;;) {
        errno = 0;
        struct dirent* e = sys_readdir(dp);
        if (e == nullptr) {
            if (errno != 0) {
                search->failed = true;
                host_set_error(errno);
                sys_closedir(dp);
                return false;
            }
            break;
        }
        if (e->d_name[0] == '.') continue;
        if (e->d_type == DT_DIR) continue;
        // Matched and reported as its DOS name; a name without one is reported as such.
        std::string upper;
        bool dos_form;
        if (!found_name_matches(e->d_name, name_part, &upper, &dos_form)) continue;
        struct stat st;
        if (sys_fstatat(dfd, e->d_name, &st, 0) != 0) {
            // Gone since the read, or a link that leads nowhere: not there. Anything else is
            // a directory that cannot be read.
            if (errno == ENOENT || errno == ELOOP || errno == ENOTDIR) continue;
            search->failed = true;
            host_set_error(errno);
            sys_closedir(dp);
            return false;
        }
        if (!S_ISREG(st.st_mode)) continue;
        FoundFile f{std::move(upper), e->d_name, static_cast<int64_t>(st.st_size), 0, 0, dos_form};
        unix_to_dos_stamp(st.st_mtim.tv_sec, &f.date, &f.time);
        all->push_back(std::move(f));
    }
    sys_closedir(dp);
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
