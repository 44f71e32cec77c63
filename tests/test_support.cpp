/*
 * Starts the program under test in a child process and builds what surrounds such a run: scratch
 * directories, mounted file systems, files with fixed times, and the text the program should
 * print. program_command chooses the program, run_ovra runs it and collects its output and exit
 * code, and Runner wraps that with settings kept between runs. The expected text is put together
 * from loader, listing and row, while tree and snapshot turn a directory into a map that can be
 * compared. TempDir, MountedFs and ShmDir undo their work in their destructors.
 */
#include "test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <map>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace ovra_test {

const char banner[] =
    "Executable-file library-manager  Version 1.02 ALPHA\n"
    "Keeps a library of files inside a program file\n\n";

const char usage[] =
    "Commandline format: OVRA [options] [command] [archive_exe] [files...]\n"
    "\n"
    "Valid commands are:\n"
    "\ta   add new entries\n"
    "\td   delete entries\n"
    "\tc   create new archive\n"
    "\te   extract entries\n"
    "\tf   freshen entries\n"
    "\tl   list existing entries\n"
    "\tu   update entries\n"
    "\tx   extract entries with pathnames\n"
    "\n"
    "Valid options are:\n"
    "\t-e  exclude pathes from names\n"
    "\t-p  update pathnames\n"
    "\n";

// An unset or empty TMPDIR means /tmp. The template is copied into a writable buffer because
// mkdtemp replaces the X characters in place.
TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/ovra-test-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = buf.data();
}

TempDir::~TempDir() {
    std::error_code ec;
    // Make everything writable again so that removal cannot fail on a read-only directory.
    for (auto it = std::filesystem::recursive_directory_iterator(path, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // This has to happen before the iterator advances, since advancing opens the directory to
        // descend into it.
        if (it->is_directory(ec)) chmod(it->path().c_str(), 0755);
    }
    chmod(path.c_str(), 0755);
    std::filesystem::remove_all(path, ec);
}

namespace {

// The shell command that makes the file system (on image, for one on a loop image) and mounts it.
std::string mount_command(const std::string& type, const std::string& size, const std::string& image,
                          const std::string& mnt) {
    // The size limits tmpfs; ramfs knows no limit, so size is ignored there. A type not named in
    // this function gets ext4.
    if (type == "tmpfs") return "mount -t tmpfs -o size=" + size + " tmpfs " + mnt;
    if (type == "ramfs") return "mount -t ramfs ramfs " + mnt;
    const std::string mkfs = type == "xfs"     ? "mkfs.xfs -q -f -m reflink=1 "
                             : type == "btrfs" ? "mkfs.btrfs -q -f "
                                               : "mkfs.ext4 -q -F ";
    // truncate makes a sparse image, so size costs little real space. The && chain lets the first
    // failing step decide the exit status that MountedFs looks at.
    return "truncate -s " + size + " " + image + " && " + mkfs + image + " && mount -o loop " + image + " " + mnt;
}

}  // namespace

// Does not throw when mounting is impossible: mounted stays false and why holds the reason, so a
// test can skip itself.
MountedFs::MountedFs(const std::string& type, const std::string& size) {
    mnt = dir / "mnt";
    if (geteuid() != 0) {
        why = "mounts need root";
        return;
    }
    // mkdtemp creates directories with mode 0700, which would stop a child running under another
    // user from reaching the mount point.
    if (chmod(dir.path.c_str(), 0755) != 0 || mkdir(mnt.c_str(), 0755) != 0) {
        why = "cannot make " + mnt;
        return;
    }
    mounted = std::system((mount_command(type, size, dir / "fs.img", mnt) + " >/dev/null 2>&1").c_str()) == 0;
    if (!mounted) why = "cannot mount a " + type + " file system here";
    // The new file system brings its own root directory, which hides the mode given to mkdir
    // above.
    if (mounted) chmod(mnt.c_str(), 0755);
}

// Falls back to a lazy unmount when something still uses the mount. This body runs before the
// members are destroyed, so the mount is detached before dir deletes its tree.
MountedFs::~MountedFs() {
    if (mounted && std::system(("umount " + mnt + " >/dev/null 2>&1").c_str()) != 0 &&
        std::system(("umount -l " + mnt + " >/dev/null 2>&1").c_str()) != 0)
        ADD_FAILURE() << "cannot unmount " << mnt;
}

// Where /dev/shm cannot be used, path stays empty and the destructor leaves everything alone.
ShmDir::ShmDir() {
    char tmpl[] = "/dev/shm/ovra-test-XXXXXX";
    if (mkdtemp(tmpl) != nullptr) path = tmpl;
}

ShmDir::~ShmDir() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
}

// Also false when either path cannot be examined.
bool same_file_system(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f) throw std::runtime_error("cannot write " + path);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened yields a marker text instead of an exception, so a comparison fails
// and shows what was absent.
std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return std::string("<missing>");
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// lstat does not follow links, so a dangling symbolic link counts as existing.
bool file_exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Directories map to "/", links to "-> " and their target, and files to their contents.
std::map<std::string, std::string> tree(const std::string& dir) {
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
        std::string name = e.path().lexically_relative(dir).string();
        // Must come before the directory test, which follows links and would report a link to a
        // directory as a directory.
        if (e.is_symlink())
            out[name] = "-> " + std::filesystem::read_symlink(e.path()).string();
        else if (e.is_directory())
            out[name] = "/";
        else
            out[name] = read_file(e.path().string());
    }
    return out;
}

// Unlike tree, it leaves directories out, so an empty one goes unnoticed, and it follows links to
// regular files.
std::map<std::string, std::string> snapshot(const std::string& dir) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) files[fs::relative(e.path(), dir).string()] = read_file(e.path().string());
    return files;
}

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

namespace {

// struct tm counts years from 1900 and months from 0: June 2001 becomes 101 and 5. With tm_isdst
// at -1, mktime works out for itself whether summer time applies.
struct tm calendar(int year, int month, int day, int hour, int minute, int second) {
    struct tm tm = {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return tm;
}

}  // namespace

// Uses the time zone of the test process; utc_time reads the same fields as UTC.
time_t local_time(int year, int month, int day, int hour, int minute, int second) {
    struct tm tm = calendar(year, month, day, hour, minute, second);
    return mktime(&tm);
}

// Sets access and modification time alike, to a whole second.
void set_mtime(const std::string& path, int year, int month, int day, int hour, int minute, int second) {
    struct timespec ts[2];
    ts[0].tv_sec = local_time(year, month, day, hour, minute, second);
    ts[0].tv_nsec = 0;
    ts[1] = ts[0];
    if (utimensat(AT_FDCWD, path.c_str(), ts, 0) != 0) throw std::runtime_error("utimensat " + path);
}

time_t utc_time(int year, int month, int day, int hour, int minute, int second) {
    struct tm tm = calendar(year, month, day, hour, minute, second);
    return timegm(&tm);
}

std::string ovra_binary() {
#ifdef OVRA_BINARY
    return OVRA_BINARY;
#else
    return "ovra";
#endif
}

// Splits on white space without any quoting, so "launcher ovra.exe" gives two words and a path
// with a space cannot be expressed. An unset or blank variable falls back to ovra_binary.
std::vector<std::string> program_command() {
    const char* line = std::getenv("OVRA_TEST_PROGRAM");
    std::vector<std::string> words;
    if (line != nullptr) {
        std::istringstream in(line);
        for (std::string w; in >> w;) words.push_back(w);
    }
    if (words.empty()) words.push_back(ovra_binary());
    return words;
}

std::vector<std::string> program_argv(const std::vector<std::string>& args) {
    std::vector<std::string> argv = program_command();
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

// The pointers lead into words, which must outlive the result and stay unchanged. The closing null
// pointer is what the exec functions require.
std::vector<char*> exec_argv(std::vector<std::string>& words) {
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    return argv;
}

// Looks at the last word because a launcher may stand before the program. The answer is worked out
// once and kept, so later changes to the environment have no effect on it.
bool windows_program() {
    static const bool windows = ends_with(program_command().back(), ".exe");
    return windows;
}

// Lets a test state one expected message for both kinds of program; the text is altered only when
// a Windows program runs.
std::string host_says(const std::string& message) {
    std::string out = message;
    const std::string efbig = "File too large";
    size_t at = out.find(efbig);
    if (windows_program() && at != std::string::npos) out.replace(at, efbig.size(), "Input/output error");
    return out;
}

namespace {

// Reads until end of file or an error. End of file comes when the last write end is closed, so
// call it after the child has ended or been killed.
void drain(int fd, std::string* into) {
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            into->append(buf, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
}

}  // namespace

// Forks, sets the child up as options ask, and pumps its three pipes until both outputs close. The
// result's code is the exit status, or 128 plus the signal number. The child itself exits with 120
// when chdir fails, 122 when it cannot change user, and 121 when the program cannot be started.
RunResult run_ovra(const std::vector<std::string>& args, const RunOptions& options) {
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe(in_pipe) || pipe(out_pipe) || pipe(err_pipe)) throw std::runtime_error("pipe");
    // options.binary replaces the whole command, including any launcher words.
    std::vector<std::string> words =
        options.binary.empty() ? program_argv(args) : std::vector<std::string>{options.binary};
    if (!options.binary.empty()) words.insert(words.end(), args.begin(), args.end());
    const std::string& binary = words[0];
    // Opened here, so that a child without privileges can still start it.
    int binary_fd = options.run_as_uid >= 0 ? open(binary.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    // Taken before the fork, so kill_after_us also covers the time the child needs to start.
    struct timespec started;
    clock_gettime(CLOCK_MONOTONIC, &started);
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(120);
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        // The child must not keep the write end of its own input, or it would never see end of
        // file there.
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
        if (options.close_stdin) close(0);
        if (options.fsize_limit >= 0) {
            // Ignoring the signal survives exec, so a write past the limit fails with EFBIG
            // instead of killing the program.
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit rl = {static_cast<rlim_t>(options.fsize_limit), static_cast<rlim_t>(options.fsize_limit)};
            setrlimit(RLIMIT_FSIZE, &rl);
        }
        // putenv keeps the pointer rather than a copy; options.env stays in place until exec,
        // which is long enough.
        for (const std::string& e : options.env) putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> argv = exec_argv(words);
        if (options.run_as_uid >= 0 && geteuid() == 0) {
            gid_t gid = static_cast<gid_t>(options.run_as_uid);
            // The order matters: after setuid the process no longer has the right to change its
            // groups.
            if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(static_cast<uid_t>(options.run_as_uid)) != 0)
                _exit(122);
        }
        if (binary_fd >= 0) {
            fexecve(binary_fd, argv.data(), ::environ);
        } else {
            execv(binary.c_str(), argv.data());
        }
        _exit(121);
    }
    if (binary_fd >= 0) close(binary_fd);
    close(in_pipe[0]);
    // While the parent held this write end, the loop below would never see end of file on the
    // output.
    close(out_pipe[1]);
    close(err_pipe[1]);
    // Feed the input while reading the output, so that neither side blocks.
    RunResult r;
    size_t fed = 0;
    // Writing to a child that has already closed its input then returns an error instead of ending
    // the test process. It is set after the fork and stays in force for the test process.
    signal(SIGPIPE, SIG_IGN);
    // Without input the child meets end of file at once.
    if (options.input.empty()) {
        close(in_pipe[1]);
        in_pipe[1] = -1;
    }
    bool out_open = true, err_open = true;
    bool killed = false;
    while (out_open || err_open) {
        struct pollfd p[3];
        int n = 0;
        // The poll array is rebuilt each round from the pipes still open; an index of -1 marks one
        // that is not in it.
        int out_i = -1, err_i = -1, in_i = -1;
        if (out_open) {
            p[n] = {out_pipe[0], POLLIN, 0};
            out_i = n++;
        }
        if (err_open) {
            p[n] = {err_pipe[0], POLLIN, 0};
            err_i = n++;
        }
        if (in_pipe[1] >= 0) {
            p[n] = {in_pipe[1], POLLOUT, 0};
            in_i = n++;
        }
        // Counts from the start of each wait, not of the run: a child that keeps printing can go
        // on for longer than 30 seconds.
        long long wait_us = 30000000;  // then a hang: give up, the test will fail
        bool kill_due = options.kill_after_us >= 0 && !killed;
        if (kill_due) {
            struct timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            long long elapsed_us = (now.tv_sec - started.tv_sec) * 1000000LL + (now.tv_nsec - started.tv_nsec) / 1000;
            if (elapsed_us >= options.kill_after_us) {
                kill(pid, options.kill_signal);  // not reaped yet, so the pid is still the child's
                killed = true;
                // Goes on reading after the kill, so output already in the pipes is still
                // collected.
                continue;
            }
            wait_us = options.kill_after_us - elapsed_us;
        }
        struct timespec wait = {static_cast<time_t>(wait_us / 1000000), static_cast<long>(wait_us % 1000000) * 1000};
        int ready = ppoll(p, static_cast<nfds_t>(n), &wait, nullptr);
        // This timeout is the kill deadline, not a hang: the next round finds the time elapsed and
        // sends the signal.
        if (ready == 0 && kill_due) continue;
        if (ready <= 0) break;
        char buf[65536];
        // POLLHUP may arrive while data is still buffered, so the pipe counts as closed only when
        // read returns no more.
        if (out_i >= 0 && (p[out_i].revents & (POLLIN | POLLHUP))) {
            ssize_t k = read(out_pipe[0], buf, sizeof buf);
            if (k > 0)
                r.out.append(buf, static_cast<size_t>(k));
            else
                out_open = false;
        }
        if (err_i >= 0 && (p[err_i].revents & (POLLIN | POLLHUP))) {
            ssize_t k = read(err_pipe[0], buf, sizeof buf);
            if (k > 0)
                r.err.append(buf, static_cast<size_t>(k));
            else
                err_open = false;
        }
        if (in_i >= 0 && (p[in_i].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t k = write(in_pipe[1], options.input.data() + fed, options.input.size() - fed);
            if (k > 0) fed += static_cast<size_t>(k);
            // Closing the pipe tells the child that its input is complete; a failed write means it
            // will read no more.
            if (k <= 0 || fed == options.input.size()) {
                close(in_pipe[1]);
                in_pipe[1] = -1;
            }
        }
    }
    if (in_pipe[1] >= 0) close(in_pipe[1]);
    // Still open here means that the loop gave up. The kill keeps waitpid from waiting forever,
    // and a child ended by it reports 128 + 9 = 137.
    if (out_open) {
        kill(pid, SIGKILL);
        drain(out_pipe[0], &r.out);
    }
    close(out_pipe[0]);
    close(err_pipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status))
        r.code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        r.code = 128 + WTERMSIG(status);
    return r;
}

namespace {

const std::string V = "\xB3";

// Longer text is not cut, so it pushes the later columns to the right.
std::string pad(std::string s, size_t width) {
    if (s.size() < width) s.append(width - s.size(), ' ');
    return s;
}

// The widths repeat those in listing: 68 dashes and 4 crosses make 72 bytes before the newline.
std::string rule(char cross) {
    std::string r;
    for (size_t w : {20, 16, 16, 8}) r += std::string(w, '\xC4') + cross;
    return r + std::string(8, '\xC4') + "\n";
}

}  // namespace

std::string copied(const std::string& name) {
    // Appended piece by piece: GCC 12 at -O3 reports a false -Wrestrict on "literal" + std::string&&.
    std::string out = "\rCopying ";
    out += name;
    out += "... OK\n";
    return out;
}

std::string loader(const std::string& path, long exec_size, int files) {
    std::string out = "Processing archive: ";
    out += path;
    out += "  Size of exec: ";
    out += std::to_string(exec_size);
    out += "  Nr. of files: ";
    out += std::to_string(files);
    out += "\nReading archive-directory ...\r";
    // The progress text is 29 characters long; after the carriage return, 30 spaces wipe it.
    out += std::string(30, ' ');
    out += "\r";
    return out;
}

std::string loaded(const std::string& shown, const ArchiveImage& image) {
    std::string out = banner;
    // The program's count is one higher than the number of entries, so an image with two files
    // shows 3.
    out += loader(shown, static_cast<long>(image.exec.size()), static_cast<int>(image.files.size() + 1));
    return out;
}

// The archive and the extraction target lie in separate directories, so out holds nothing but what
// a run puts there. The image must be filled in before bytes() is called.
ExtractScene::ExtractScene(std::vector<StoredFile> files) {
    image.exec = pattern_bytes(300, 3);
    image.files = std::move(files);
    std::filesystem::create_directory(root / "arc");
    archive = root / "arc/GAME.EXE";
    write_file(archive, image.bytes());
    out = root / "out";
    std::filesystem::create_directory(out);
}

// files is the number as printed in the loader line; it is not derived from rows.
std::string listing(const std::string& path, int exec_size, int files, const std::vector<std::string>& rows) {
    std::string out = loader(path, exec_size, files);
    out += "\n";
    out += pad("Filename", 20) + V + pad("Size", 16) + V + pad("Filepos", 16) + V + pad("Time", 8) + V +
           pad("Date", 8) + "\n" + rule('\xC5');
    for (const std::string& r : rows) out += r;
    return out + rule('\xC1');
}

// time and date are not padded, so pass them 8 characters wide to match the header.
std::string row(const std::string& name, long size, long pos, const std::string& time, const std::string& date) {
    return pad(name, 20) + V + pad(std::to_string(size), 16) + V + pad(std::to_string(pos), 16) + V + time + V + date +
           "\n";
}

// A directory that cannot be read gives an empty set, not an exception.
std::set<std::string> names_in(const std::string& dir) {
    std::set<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        names.insert(it->path().filename().string());
    return names;
}

RunResult Runner::operator()(const std::vector<std::string>& args, const std::string& cwd,
                             const std::string& input) const {
    RunOptions o;
    o.cwd = cwd;
    o.input = input;
    o.env = env;
    o.run_as_uid = uid;
    RunResult r = run_ovra(args, o);
    // The check does not stop the test, so the caller still receives the result.
    if (quiet) {
        EXPECT_EQ(r.err, "") << "standard error must stay empty";
    }
    return r;
}

void new_file(const std::string& path, const std::string& data) {
    write_file(path, data);
    // Comes after the write, which would otherwise set the time to now; write_file has closed the
    // file by then.
    set_mtime(path, 2001, 6, 7, 8, 9, 10);
}

}  // namespace ovra_test
