// windows_self_path: the path that ovra_physfs_mount_self hands to PhysFS on Windows (PhysFS
// itself is not built for Windows here). Prints it, then opens it with ovra_open and checks that
// it is the archive ovra_open_self opens: the same entries, the same bytes of the first one.
#include <cstdio>
#include <cstring>
#include <string>

#include "ovra/reader.h"
#include "reader/physfs/physfs_self.h"

namespace {

struct Opened {
    ovra_archive* archive = nullptr;
    ovra_error error = OVRA_OK;
    ~Opened() { ovra_close(archive); }
};

std::string first_entry(const ovra_archive* a) {
    ovra_entry e;
    if (ovra_entry_at(a, 0, &e) != OVRA_OK) return "<none>";
    std::string bytes(static_cast<size_t>(e.size), '\0');
    size_t got = 0;
    if (ovra_read(a, 0, 0, bytes.data(), bytes.size(), &got) != OVRA_OK) return "<unreadable>";
    return std::string(e.name) + ":" + bytes.substr(0, got);
}

}  // namespace

int main() {
    std::string path;
    if (!physfs_self_path(&path)) {
        std::fprintf(stderr, "windows_self_path: no path\n");
        return 1;
    }
    std::printf("self: %s\n", path.c_str());
    Opened by_path, self;
    by_path.error = ovra_open(path.c_str(), &by_path.archive);
    self.error = ovra_open_self(&self.archive);
    if (by_path.error != OVRA_OK || self.error != OVRA_OK) {
        std::fprintf(stderr, "windows_self_path: ovra_open: %s, ovra_open_self: %s\n", ovra_error_text(by_path.error),
                     ovra_error_text(self.error));
        return 1;
    }
    size_t count = ovra_entry_count(by_path.archive);
    if (count != ovra_entry_count(self.archive) || first_entry(by_path.archive) != first_entry(self.archive)) {
        std::fprintf(stderr, "windows_self_path: the path opens another archive\n");
        return 1;
    }
    std::printf("entries: %zu, first: %s\n", count, first_entry(by_path.archive).c_str());
    return 0;
}
