#include "fileio/output_file.h"

#include "host/host_console.h"
#include "host/host_files.h"
#include "support/fail.h"

namespace {

int mapped(int fd) {
    if (fd == HOST_EXISTS) return OUTPUT_EXISTS;
    if (fd == HOST_LINK_ON_WAY) return OUTPUT_LINK_ON_WAY;
    return fd;
}

// The file is tried in the directories that exist; when that fails, the missing directories
// are made component by component from the current directory (A, then A\B, ...) and the file
// is tried once more. The current directory itself never changes.
int open_output(const char* path, bool replace, OutputWalk* walk, UndoFile* f) {
    int fd = host_create_output(path, replace, walk, f);
    if (fd >= 0 || fd == HOST_EXISTS || fd == HOST_LINK_ON_WAY) return mapped(fd);

    int made = host_make_output_directories(path, walk);
    if (made == HOST_LINK_ON_WAY) return OUTPUT_LINK_ON_WAY;
    // No progress line is open yet: the messages follow the prompt or report as they stand.
    if (made != 0 && walk->component.empty())
        fail_exit("Can't create directory %s for file %s!\n[A]bort, [R]etry, [I]nfluence with large hammer!\n",
                  con_name(walk->component).c_str(), con_name(path).c_str());
    if (made != 0)
        fail_exit("Can't create directory %s for file %s: %s!\n[A]bort, [R]etry, [I]nfluence with large hammer!\n",
                  con_name(walk->component).c_str(), con_name(path).c_str(), host_error_text());

    fd = host_create_output(path, replace, walk, f);
    if (fd == HOST_LINK_ON_WAY) return OUTPUT_LINK_ON_WAY;
    if (fd < 0 && fd != HOST_EXISTS)
        fail_exit("Can't create file %s: %s!\n", con_name(path).c_str(), host_error_text());
    return mapped(fd);
}

}  // namespace

int create_output_file(const char* path, OutputWalk* walk, UndoFile* f) { return open_output(path, true, walk, f); }

int create_new_output_file(const char* path, OutputWalk* walk, UndoFile* f) {
    return open_output(path, false, walk, f);
}

int name_output_file(UndoFile* f, const char* path, OutputWalk* walk) {
    int named = host_name_output(f, walk);
    if (named == HOST_EXISTS) return OUTPUT_EXISTS;
    if (named != 0) fail_exit("Can't create file %s: %s!\n", con_name(path).c_str(), host_error_text());
    return 0;
}
