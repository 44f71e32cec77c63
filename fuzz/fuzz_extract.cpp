// Arbitrary bytes as the archive file of `ovra x FILE`: whatever the stored names, files
// and directories appear only under the current directory, no file that was there before
// changes, and the archive stays as it was. Each input is extracted chrooted into a scratch
// directory (the archive at its top, the current directory /out below it, and /outside for
// the rest of the file system), so that a name escaping /out still lands in the scratch
// directory and is seen; the process leaves the chroot again after each input. Before each
// input /out holds a file, a write-only file, symbolic links to a file in /outside and to
// a missing one there, and links to the directory /outside, one upper-case and one
// lower-case, under names the seeds store. Standard input is empty: every question
// is answered no. host_exit throws in this build.
// Needs root (chroot). A crash inside the chroot cannot write libFuzzer's artifact, so each
// input is first kept in $OVRA_FUZZ_LAST_INPUT (default extract-last-input).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <string>
#include <unistd.h>

#include "archive/archive_state.h"
#include "commands/extract.h"
#include "archive/select.h"
#include "commands/open_archive.h"
#include "frontend/command_table.h"
#include "fileio/collect.h"
#include "host/host_paths.h"
#include "support/options.h"
#include "host/host_console.h"
#include "host/host_exit.h"
#include "fuzz_support.h"

namespace fs = std::filesystem;

namespace {

std::string sandbox;  // the scratch directory, seen from outside
int real_root = -1;   // ways back out of the chroot
int home = -1;
int last_input = -1;

// What the current directory holds before each input; `link` for a symbolic link.
struct Planted {
    const char* path;  // inside the scratch directory
    const char* link;
    const char* bytes;
    mode_t mode;
};
const Planted planted[] = {
    {"/out/A.TXT", nullptr, "the user's A.TXT", 0644},
    {"/out/SUB/C.TXT", nullptr, "the user's write-only SUB/C.TXT", 0222},
    {"/out/B.TXT", "/outside/target", nullptr, 0},
    {"/out/EMPTY.DAT", "/outside/absent", nullptr, 0},
    {"/out/CFG", "/outside", nullptr, 0},
    {"/out/lnk", "/outside", nullptr, 0},
};
const char outside_bytes[] = "a file outside the current directory";

void set_up() {
    int null_in = open("/dev/null", O_RDONLY);
    con_fd = open("/dev/null", O_WRONLY);
    if (null_in < 0 || dup2(null_in, 0) < 0 || con_fd < 0) std::abort();
    sandbox = fuzz_scratch_dir("x-");
    if (mkdir((sandbox + "/out").c_str(), 0755) != 0 || mkdir((sandbox + "/outside").c_str(), 0755) != 0) std::abort();
    real_root = open("/", O_RDONLY | O_DIRECTORY);
    home = open(".", O_RDONLY | O_DIRECTORY);
    const char* keep = std::getenv("OVRA_FUZZ_LAST_INPUT");
    last_input = open(keep != nullptr ? keep : "extract-last-input", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (real_root < 0 || home < 0 || last_input < 0) std::abort();
}

std::string read_file(const std::string& path) {
    std::string bytes;
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return "<missing>";
    char buf[65536];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) bytes.append(buf, static_cast<size_t>(n));
    close(fd);
    return bytes;
}

void plant() {
    std::error_code ec;
    for (const char* dir : {"/out", "/outside"})
        for (const auto& e : fs::directory_iterator(sandbox + dir)) fs::remove_all(e.path(), ec);
    if (mkdir((sandbox + "/out/SUB").c_str(), 0755) != 0) std::abort();
    fuzz_write_file(sandbox + "/outside/target", reinterpret_cast<const uint8_t*>(outside_bytes),
                    sizeof outside_bytes - 1);
    for (const Planted& p : planted) {
        std::string path = sandbox + p.path;
        if (p.link != nullptr) {
            if (symlink(p.link, path.c_str()) != 0) std::abort();
            continue;
        }
        fuzz_write_file(path, reinterpret_cast<const uint8_t*>(p.bytes), std::strlen(p.bytes));
        if (chmod(path.c_str(), p.mode) != 0) std::abort();
    }
}

// Every planted file and link as it was, and /outside as it was.
void check_planted() {
    for (const Planted& p : planted) {
        std::string path = sandbox + p.path;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) std::abort();
        if (p.link != nullptr) {
            char target[256];
            ssize_t n = readlink(path.c_str(), target, sizeof target);
            if (!S_ISLNK(st.st_mode) || n < 0 || std::string(target, static_cast<size_t>(n)) != p.link) std::abort();
        } else if (!S_ISREG(st.st_mode) || read_file(path) != p.bytes) {
            std::abort();
        }
    }
    int outside = 0;
    for (const auto& e : fs::directory_iterator(sandbox + "/outside")) {
        if (e.path().filename() != "target") std::abort();
        ++outside;
    }
    if (outside != 1 || read_file(sandbox + "/outside/target") != outside_bytes) std::abort();
}

void enter_sandbox() {
    if (chroot(sandbox.c_str()) != 0 || chdir("/out") != 0) {
        std::perror("chroot");  // never extract outside a sandbox
        std::abort();
    }
}

void leave_sandbox() {
    if (fchdir(real_root) != 0 || chroot(".") != 0 || fchdir(home) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (set_up(), true);
    (void)ready;
    if (ftruncate(last_input, 0) != 0 || pwrite(last_input, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
    plant();
    fuzz_write_file(sandbox + "/GAME.EXE", data, size);

    CommandRequest request = fuzz_fresh_run("/GAME.EXE");  // the file the front end finds for the path typed
    enter_sandbox();
    bool returned = false;
    try {
        // x: on an archive, or the question "Create a new one?" answered no.
        const Command& x = command_row('x');
        if (open_command_archive(x, &request.archive) != ArchiveDecision::go_on) host_exit(1);
        extract_entries(x, request);
        returned = true;
        host_exit(0);
    } catch (const HostExitRequest& end) {
        // 1 after the loader's question (answered no), 255 for a refusal or a damaged archive.
        if (end.code != 0 && end.code != 1 && end.code != 255) std::abort();
    }
    if (returned) {  // the directories made on the way are left again
        char cwd[16];
        if (getcwd(cwd, sizeof cwd) == nullptr || std::strcmp(cwd, "/out") != 0) std::abort();
    }
    leave_sandbox();

    // Nothing but the archive, the current directory and /outside at the top, the archive
    // and every file that was there before unchanged.
    int top = 0;
    for (const auto& e : fs::directory_iterator(sandbox)) {
        std::string name = e.path().filename().string();
        if (name != "GAME.EXE" && name != "out" && name != "outside") std::abort();
        ++top;
    }
    if (top != 3) std::abort();
    check_planted();
    if (read_file(sandbox + "/GAME.EXE") != std::string(reinterpret_cast<const char*>(data), size)) std::abort();
    return 0;
}
