#pragma once
// Shared helpers for the unit and end-to-end tests.
#include <cstdint>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace ovra_test {

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it afterwards.
struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// A fresh directory on /dev/shm (tmpfs), another file system than $TMPDIR as a rule; path
// stays empty when none can be made.
struct ShmDir {
    std::string path;
    ShmDir();
    ~ShmDir();
    ShmDir(const ShmDir&) = delete;
    ShmDir& operator=(const ShmDir&) = delete;
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// A small file system of the given type (tmpfs, ramfs without ACLs or extended attributes, or
// ext4, xfs with reflinks or btrfs on a loop image) of size bytes (as mount and truncate read
// it), mounted at mnt for the test and unmounted afterwards; its root and the directory above
// open to every user. Where it cannot be mounted, mounted stays false and why tells why.
struct MountedFs {
    TempDir dir;
    std::string mnt;
    bool mounted = false;
    std::string why;
    explicit MountedFs(const std::string& type, const std::string& size = "64M");
    ~MountedFs();
    MountedFs(const MountedFs&) = delete;
    MountedFs& operator=(const MountedFs&) = delete;
    std::string operator/(const std::string& name) const { return mnt + "/" + name; }
};

bool same_file_system(const std::string& a, const std::string& b);

void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);
// Every regular file below dir, by relative path, with its bytes.
std::map<std::string, std::string> snapshot(const std::string& dir);
// Every entry below dir: regular files with their bytes, links as "-> target", directories
// as "/".
std::map<std::string, std::string> tree(const std::string& dir);
// The names in dir (not below it), of files of every kind.
std::set<std::string> names_in(const std::string& dir);
bool ends_with(const std::string& s, const std::string& tail);
// The host time of local calendar fields.
time_t local_time(int year, int month, int day, int hour, int minute, int second);
// Sets a file's modification time from local calendar fields.
void set_mtime(const std::string& path, int year, int month, int day, int hour, int minute, int second);
// The host time of a calendar time in UTC.
time_t utc_time(int year, int month, int day, int hour, int minute, int second);
std::string pattern_bytes(size_t n, unsigned seed = 1);  // deterministic content
// A PE32+ program of 1000 bytes: MZ header, PE headers with 16 data directories, no sections.
std::string pe_program_bytes();
// The program signed as a signing tool signs it: zero bytes up to a multiple of 8, then a
// certificate table, named by the security entry of the PE header.
std::string pe_signed(std::string program);

struct RunResult {
    std::string out;  // everything the program wrote to standard output
    std::string err;  // standard error (must stay empty)
    int code = -1;    // exit status as the shell sees it; 128 + signal when killed
};

struct RunOptions {
    std::string cwd;
    std::string input;             // bytes on standard input
    bool close_stdin = false;      // start with standard input closed
    long fsize_limit = -1;         // RLIMIT_FSIZE in bytes (SIGXFSZ ignored), -1 for none
    std::vector<std::string> env;  // extra NAME=VALUE entries
    int run_as_uid = -1;           // when running as root: the child drops to this uid (gid alike)
    long kill_after_us = -1;       // send kill_signal to the child this many microseconds after it started
    int kill_signal = 9;           // SIGKILL
    std::string binary;            // another build of the program than the plain ovra
};

// Runs the built ovra with the given arguments.
RunResult run_ovra(const std::vector<std::string>& args, const RunOptions& options);
// How the runs of a test file go: what they add to the environment, and whether standard error
// must stay empty. Each file names its own, `const Runner run{.env = {"TZ=UTC"}};`, and runs the
// program in cwd with input on standard input by `run(args, cwd, input)`.
struct Runner {
    std::vector<std::string> env = {};  // NAME=VALUE entries
    bool quiet = false;                 // a word on standard error fails the test
    int uid = -1;                       // when running as root: the runs drop to this uid (gid alike)
    RunResult operator()(const std::vector<std::string>& args, const std::string& cwd,
                         const std::string& input = "") const;
};
// A disk file older than nothing stored: written and stamped 7 June 2001, 08:09:10.
void new_file(const std::string& path, const std::string& data);
std::string ovra_binary();
// The program under test as a command line: the built ovra, or the words of OVRA_TEST_PROGRAM,
// absolute paths separated by blanks (the Windows program through Wine:
// "/usr/bin/setarch x86_64 -R /usr/lib/wine/wine64 /build-mingw/ovra.exe").
std::vector<std::string> program_command();
// The whole argument vector of a run: the program's command line, then args.
std::vector<std::string> program_argv(const std::vector<std::string>& args);
// The words as execv takes them, closed by a null pointer (they must outlive its use).
std::vector<char*> exec_argv(std::vector<std::string>& words);
// True when the program under test is the Windows one (OVRA_TEST_PROGRAM names an .exe).
bool windows_program();
// A message as the program under test words it: a write past RLIMIT_FSIZE fails with EFBIG
// ("File too large"); through Wine the Windows program sees ERROR_GEN_FAILURE ("Input/output
// error").
std::string host_says(const std::string& message);

// The banner every run starts with.
extern const char banner[];
extern const char usage[];

// Lines and questions of the program.
inline const std::string kOverwrite = "File already exists! Overwrite? [Y/N]";
inline const std::string kNewName = "OK to extract to a new filename? [Y/N]";
inline const std::string kEnter = "Please enter filename: ";
inline const std::string kDone = "Files extracted!\n";
inline const std::string kWriting = "\nWriting archive-directory...done!\n";
inline const std::string kDeleting = "Deleting old archive...\n";
inline const std::string kCorrupt = "Corrupt filelist-header or not an Ovra(tm)-archive!\n";

// The line of one file copied in or out.
std::string copied(const std::string& name);
// What the loader prints on opening an archive of `files` entries, the exec entry counted.
std::string loader(const std::string& path, long exec_size, int files);
struct ArchiveImage;
// What a run prints up to its first entry for an archive built from image: banner and loader.
std::string loaded(const std::string& shown, const ArchiveImage& image);

// What `l` prints after the banner: the loader's report, then the table with these rows.
std::string listing(const std::string& path, int exec_size, int files, const std::vector<std::string>& rows);
// One row of that table; time as HH:MM:SS, date as DD.MM.YY.
std::string row(const std::string& name, long size, long pos, const std::string& time, const std::string& date);

// Builds archive bytes in the format, for crafting test archives (valid or damaged).
struct StoredFile {
    std::string name;
    std::string data;
    uint8_t year = 95, month = 4, day = 3, hour = 14, minute = 5, second = 8;
};

struct ArchiveImage {
    std::string exec;
    std::vector<StoredFile> files;
    // Layout as written: exec, data, directory, names, header, trailer.
    std::string bytes() const;
    // Offsets of the regions in bytes(), for damaging them.
    size_t dir_pos() const;
    size_t names_pos() const;
    size_t header_pos() const;
};

// A stored file with the default stamp.
StoredFile stored(const std::string& name, const std::string& data);
// The bytes of an archive of exec and the given files (name -> data), each with the default stamp.
std::string archive_of(const std::string& exec, const std::map<std::string, std::string>& files);
// What a c killed while it appends in place leaves: the program of program_length bytes with the
// first bytes of the archive to be behind it (`partial`, all of it but the program), up to the
// archive's length, and the rollback record of 24 bytes behind that: the two lengths (64-bit,
// little-endian), their FNV-1a check, "Ovrb". check_delta spoils the check.
std::string torn_append(const std::string& program, const std::string& partial, size_t archive_length,
                        uint32_t check_delta = 0);

// An archive read back from its bytes, the one reader of archives for every test. Strict by the
// format's rules: the trailer ends the file and the header stands right before it; directory,
// names and header follow one another; each entry's name_pos steps through the names block
// record by record; the entries' data follow the executable part without gaps and end at the
// directory; each name record's length byte spans the name and its 0 byte, with no 0 before.
struct ParsedEntry {
    std::string name;
    std::string data;
    int32_t filepos = 0;
    int32_t size = 0;
    uint8_t stamp[6] = {};  // year - 1900, month, day, hour, minute, second as stored
};

struct ParsedArchive {
    std::string problem;  // empty when the file is an archive by those rules; "no trailer" for no archive at all
    int32_t exec_size = 0;
    std::string exec;
    std::vector<ParsedEntry> entries;
    bool archive() const { return problem.empty(); }
    std::vector<std::string> names() const;            // in directory order
    std::map<std::string, std::string> files() const;  // name -> data
};

ParsedArchive parse_archive(const std::string& bytes);
// An archive as the program writes it: by those rules, and besides never an empty directory or
// an empty name (problem "empty directory", "name record"). A file with a trailer that breaks a
// rule is a failed expectation as well.
ParsedArchive parse_written(const std::string& bytes);

// An archive root/arc/GAME.EXE of the given files behind a 300-byte exec, and an empty
// directory root/out to extract into.
struct ExtractScene {
    TempDir root;
    ArchiveImage image;
    std::string archive;
    std::string out;
    explicit ExtractScene(std::vector<StoredFile> files);
    // What a run prints up to the first entry.
    std::string head() const { return loaded(archive, image); }
};

void put_le32(std::string& bytes, size_t at, int32_t value);
void put_le16(std::string& bytes, size_t at, uint16_t value);
uint32_t get_le32(const std::string& bytes, size_t at);
uint16_t get_le16(const std::string& bytes, size_t at);

}  // namespace ovra_test

// A test of what only a POSIX host has (symbolic links, /proc, loop mounts, LD_PRELOAD, users,
// signals other than SIGINT, a terminal): left out for the Windows program.
// A test of the Windows program alone (run under Wine through OVRA_TEST_PROGRAM).
#define OVRA_WINDOWS_ONLY() \
    if (!::ovra_test::windows_program()) GTEST_SKIP() << "the Windows program only (OVRA_TEST_PROGRAM)"

#define OVRA_POSIX_ONLY(why) \
    if (::ovra_test::windows_program()) GTEST_SKIP() << "POSIX only: " << (why)
