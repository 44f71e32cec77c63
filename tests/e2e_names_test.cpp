// Names between the host and the archive: UTF-8 outside, code page 437 inside, DOS upper
// case, names code page 437 cannot spell, control codes, host names that hold ':' or '\',
// stored names with '/', and patterns that climb out of the current directory.
#include <gtest/gtest.h>

#include <cctype>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <utility>
#include <sys/stat.h>
#include <vector>

#include "host/host_codepage.h"
#include "test_support.h"

using namespace ovra_test;
namespace fs = std::filesystem;

namespace {

// The line that refuses a host name, naming the character that cannot be stored: one code page
// 437 lacks, or one that DOS keeps out of names.
std::string refused(const std::string& host, const char* code_point) {
    return "Name " + host + " cannot be stored as a DOS name: U+" + code_point + " has no DOS form!\n";
}
std::string kept_out(const std::string& host, const char* code_point) {
    return "Name " + host + " cannot be stored as a DOS name: U+" + code_point + " is not allowed in DOS names!\n";
}

// The stored entries of an archive file: name and data, in directory order.
using Stored = std::vector<std::pair<std::string, std::string>>;
Stored stored_entries(const std::string& b) {
    Stored out;
    const ParsedArchive a = parse_archive(b);
    if (a.problem == "no trailer") return out;
    EXPECT_EQ(a.problem, "");
    for (const ParsedEntry& e : a.entries) out.emplace_back(e.name, e.data);
    return out;
}

// A UTF-8 locale: into a pipe the bytes still go out as they are.
const Runner run{.env = {"TZ=UTC", "LANG=C.UTF-8"}, .quiet = true};

// What the loader prints for an archive with `files` entries besides the exec entry.
std::string loaded(const std::string& shown, size_t exec_size, size_t files) {
    return loader(shown, static_cast<long>(exec_size), static_cast<int>(files + 1));
}

void set_stamp(const std::string& path, time_t t) {
    struct timespec ts[2];
    ts[0].tv_sec = t;
    ts[0].tv_nsec = 0;
    ts[1] = ts[0];
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), ts, 0), 0);
}

// A stamp that the listing shows as 14:05:08 03.04.95 under TZ=UTC.
void stamp_1995(const std::string& path) { set_stamp(path, utc_time(1995, 4, 3, 14, 5, 8)); }

const std::string kExec = pattern_bytes(200, 7);

// Host files with accented names, created into an archive in arc/GAME.EXE.
struct AccentScene {
    TempDir dir;
    std::string archive = "arc/GAME.EXE";
    // Host name, stored name, data; in the order of the stored names.
    // clang-format off
    const std::vector<std::vector<std::string>> files = {
        {"café.txt", "CAFE.TXT", "coffee"},
        {"façade.txt", "FA\200ADE.TXT", "front"},
        {"müsik.dat", "M\x9ASIK.DAT", "music!"},
        {"niño.dat", "NI\xA5O.DAT", "child"},
        {"Ärger.txt", "\x8ERGER.TXT", "trouble"},
    };
    // clang-format on
    AccentScene() {
        fs::create_directory(dir / "arc");
        write_file(dir / archive, kExec);
        stamp_1995(dir / archive);
        for (const auto& f : files) {
            write_file(dir / f[0], f[2]);
            stamp_1995(dir / f[0]);
        }
    }
};

}  // namespace

// c stores each name in code page 437, upper-cased by DOS's table; l into a pipe shows those
// bytes in the 20-character column; patterns typed in UTF-8 select them.
TEST(Names, AccentedHostNamesAreStoredAsDosNames) {
    OVRA_POSIX_ONLY("host names that differ only in case in one directory");
    AccentScene s;
    RunResult r = run({"c", s.archive, "*.*"}, s.dir.path);
    std::string want = banner;
    for (const auto& f : s.files) want += copied(f[1]);
    EXPECT_EQ(r.out, want + kWriting);
    EXPECT_EQ(r.code, 0);
    Stored expected;
    for (const auto& f : s.files) expected.emplace_back(f[1], f[2]);
    EXPECT_EQ(stored_entries(read_file(s.dir / s.archive)), expected);
    stamp_1995(s.dir / s.archive);

    std::vector<std::string> rows = {row("GAME.EXE", 200, 0, "14:05:08", "03.04.95")};
    long pos = 200;
    for (const auto& f : s.files) {
        rows.push_back(row(f[1], static_cast<long>(f[2].size()), pos, "14:05:08", "03.04.95"));
        pos += static_cast<long>(f[2].size());
    }
    r = run({"l", s.archive}, s.dir.path);
    EXPECT_EQ(r.out, banner + listing(s.archive, 200, 6, rows));
    EXPECT_EQ(r.code, 0);

    // Patterns in UTF-8, in either case, with or without the accent DOS upper case drops;
    // É is a letter of its own (DOS upper-cases é to E, and leaves É).
    const std::vector<std::pair<std::vector<std::string>, std::vector<size_t>>> selections = {
        {{"müsik.*"}, {3}},  {{"MÜSIK.DAT"}, {3}}, {{"café.txt"}, {1}},       {{"CAFÉ.TXT"}, {}},
        {{"cafe.txt"}, {1}}, {{"ärger.*"}, {5}},   {{"niño.dat", "Ñ*"}, {4}}, {{"NIÑO.DAT"}, {4}},
        {{"façade.*"}, {2}}, {{"?ERGER.TXT"}, {}}, {{"*.dat"}, {3, 4}},
    };
    for (const auto& [patterns, picked] : selections) {
        SCOPED_TRACE(patterns[0]);
        std::vector<std::string> args = {"l", s.archive};
        args.insert(args.end(), patterns.begin(), patterns.end());
        std::vector<std::string> want_rows;
        for (size_t k : picked) want_rows.push_back(rows[k]);
        r = run(args, s.dir.path);
        EXPECT_EQ(r.out, banner + listing(s.archive, 200, 6, want_rows));
        EXPECT_EQ(r.code, 0);
    }
}

// Stored code page 437 names become UTF-8 host names; x makes the directories in UTF-8 too.
TEST(Names, ExtractMakesUtf8HostNames) {
    for (char command : {'e', 'x'}) {
        SCOPED_TRACE(command);
        TempDir dir;
        ArchiveImage image;
        image.exec = kExec;
        image.files = {stored("M\x9ASIK\\\x8ERGER.TXT", "trouble"), stored("NI\xA5O.DAT", "child"),
                       stored("CAF\x90.TXT", "coffee")};
        write_file(dir / "GAME.EXE", image.bytes());
        fs::create_directory(dir / "out");
        RunResult r = run({std::string(1, command), "../GAME.EXE", "M*", "C*", "N*"}, dir / "out");
        EXPECT_EQ(r.out, banner + loaded("../GAME.EXE", kExec.size(), 3) + copied("M\x9ASIK\\\x8ERGER.TXT") +
                             copied("CAF\x90.TXT") + copied("NI\xA5O.DAT") + kDone);
        EXPECT_EQ(r.code, 0);
        std::map<std::string, std::string> want = {{command == 'x' ? "MÜSIK/ÄRGER.TXT" : "ÄRGER.TXT", "trouble"},
                                                   {"NIÑO.DAT", "child"},
                                                   {"CAFÉ.TXT", "coffee"}};
        EXPECT_EQ(snapshot(dir / "out"), want);
    }
}

// A stored name meets the host file that differs from it in case only, accents included.
TEST(Names, StoredNamesMeetHostNamesDifferingInCase) {
    TempDir dir;
    ArchiveImage image;
    image.exec = kExec;
    image.files = {stored("M\x9ASIK\\\x8ERGER.TXT", "new trouble"), stored("NI\xA5O.DAT", "new child")};
    write_file(dir / "GAME.EXE", image.bytes());
    fs::create_directory(dir / "out");
    fs::create_directory(dir / "out/müsik");
    write_file(dir / "out/müsik/ärger.txt", "old");
    write_file(dir / "out/niño.dat", "old");
    RunResult r = run({"x", "../GAME.EXE", "*.T*", "*.DAT"}, dir / "out", "yy");
    EXPECT_EQ(r.out, banner + loaded("../GAME.EXE", kExec.size(), 2) + kOverwrite + "y\n" +
                         copied("M\x9ASIK\\\x8ERGER.TXT") + kOverwrite + "y\n" + copied("NI\xA5O.DAT") + kDone);
    EXPECT_EQ(r.code, 0);
    std::map<std::string, std::string> want = {{"müsik/ärger.txt", "new trouble"}, {"niño.dat", "new child"}};
    EXPECT_EQ(snapshot(dir / "out"), want);

    // Freshen pairs the stored entry with the host file of the other case (an older disk file
    // replaces an entry).
    TempDir f;
    ArchiveImage old;
    old.exec = kExec;
    old.files = {stored("M\x9ASIK.DAT", "old music")};
    write_file(f / "GAME.EXE", old.bytes());
    write_file(f / "müsik.dat", "newer music");
    set_stamp(f / "müsik.dat", utc_time(1990, 1, 1, 0, 0, 0));
    r = run({"f", "GAME.EXE", "müsik.dat"}, f.path);
    EXPECT_EQ(r.out, banner + loaded("GAME.EXE", kExec.size(), 1) + copied("GAME.EXE") + copied("M\x9ASIK.DAT") +
                         kWriting + kDeleting);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(stored_entries(read_file(f / "GAME.EXE")), (Stored{{"M\x9ASIK.DAT", "newer music"}}));
}

// A host name that is not UTF-8 (what an earlier ovra extracted) is its DOS name byte for byte.
// Beside the UTF-8 spelling of the same DOS name, the file that name opens is the one stored,
// read by the host name found, with its own size.
TEST(Names, RawBytesFromAnEarlierOvraRoundTrip) {
    OVRA_POSIX_ONLY("host names that are not UTF-8");
    TempDir dir;
    write_file(dir / "GAME.EXE", kExec);
    write_file(dir / "NI\xA5O.DAT", "raw");
    RunResult r = run({"c", "GAME.EXE", "*.DAT"}, dir.path);
    EXPECT_EQ(r.out, banner + copied("NI\xA5O.DAT") + kWriting);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(stored_entries(read_file(dir / "GAME.EXE")), (Stored{{"NI\xA5O.DAT", "raw"}}));

    write_file(dir / "GAME.EXE", kExec);
    write_file(dir / "NIÑO.DAT", "the UTF-8 spelling, longer");
    r = run({"c", "GAME.EXE", "*.DAT"}, dir.path);
    // The UTF-8 spelling is the one the DOS name opens; the raw one is named, not stored.
    EXPECT_EQ(r.out, std::string(banner) +
                         "Skipping NI\xA5O.DAT: its DOS name NI\xA5O.DAT is stored from NI\xA5O.DAT!\n" +
                         copied("NI\xA5O.DAT") + kWriting);
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(stored_entries(read_file(dir / "GAME.EXE")), (Stored{{"NI\xA5O.DAT", "the UTF-8 spelling, longer"}}));
}

// A found name with no DOS form ends c, a, u and f before anything is written: one line
// that names the host file, exit 255, the archive as it was and no temporary file.
TEST(Names, FoundNamesWithoutDosFormAreRefused) {
    struct Case {
        const char* host_name;  // the file besides a.txt that '*.txt' finds
        const char* shown;      // how the message names it
        const char* refused;    // the character it names
        bool kept_out;          // a character code page 437 has, which DOS keeps out of names
    };
    // clang-format off
    const Case cases[] = {
        {"zz日本.txt", "zz日本.txt", "65E5", false},
        {"zz€.txt", "zz€.txt", "20AC", false},
        {"x:data.txt", "x:data.txt", "003A", true},     // ':' is a character of the host name, no drive
        {"sub\\b.txt", "sub\\b.txt", "005C", true},     // '\' too, beside a directory sub/ holding b.txt
        {"bell\x07.txt", "bell\x07.txt", "0007", true},  // control codes never occur in a DOS name
        {"q\u0308.txt", "q\u0308.txt", "0308", false},  // a q with a diaeresis composes into nothing
        {"z\xff\x07.txt", "z\xff\x07.txt", "0007", true},  // not UTF-8: byte for byte
    };
    // clang-format on
    for (const Case& c : cases) {
        // Windows names are UTF-16: a name that is not UTF-8 has no form there.
        if (windows_program() && std::string(c.host_name).find('\xff') != std::string::npos) continue;
        for (const char* command : {"c", "a", "u", "f"}) {
            SCOPED_TRACE(std::string(command) + " " + c.host_name);
            TempDir dir;
            ArchiveImage image;
            image.exec = kExec;
            image.files = {stored("A.TXT", "stored a")};
            const std::string before = command[0] == 'c' ? kExec : image.bytes();
            write_file(dir / "GAME.EXE", before);
            write_file(dir / "a.txt", "disk a");
            write_file(dir / c.host_name, "odd");
            fs::create_directory(dir / "sub");
            write_file(dir / "sub/b.txt", "b");
            RunResult r = run({command, "GAME.EXE", "*.txt"}, dir.path);
            std::string head = command[0] == 'c' ? std::string(banner) : banner + loaded("GAME.EXE", kExec.size(), 1);
            EXPECT_EQ(r.out, head + (c.kept_out ? kept_out(c.shown, c.refused) : refused(c.shown, c.refused)));
            EXPECT_EQ(r.code, 255);
            EXPECT_EQ(read_file(dir / "GAME.EXE"), before);
            EXPECT_FALSE(file_exists(dir / "~OVRA~~~.TMP"));
            EXPECT_EQ(read_file(dir / "sub/b.txt"), "b");
        }
    }
}

// In a subdirectory the character named is the one without a DOS form, never a separator: for
// a name found there and for a pattern typed with it.
TEST(Names, RefusedCharacterInASubdirectory) {
    TempDir dir;
    write_file(dir / "GAME.EXE", kExec);
    fs::create_directory(dir / "sub");
    write_file(dir / "sub/€.txt", "euro");
    const std::string found = windows_program() ? "sub\\€.txt" : "sub/€.txt";
    for (const auto& [pattern, shown] : {std::pair<std::string, std::string>{"sub\\*.*", found},
                                         {"sub\\€.txt", "sub\\€.txt"},
                                         {"€\\x.txt", "€\\x.txt"}}) {
        SCOPED_TRACE(pattern);
        RunResult r = run({"c", "GAME.EXE", pattern}, dir.path);
        EXPECT_EQ(r.out, banner + refused(shown, "20AC"));
        EXPECT_EQ(r.code, 255);
        EXPECT_EQ(read_file(dir / "GAME.EXE"), kExec);
    }
}

// A pattern with a character code page 437 lacks: c, a, u and f refuse it before anything is
// written; for l, d, e and x it selects nothing.
TEST(Names, PatternsWithoutDosForm) {
    TempDir dir;
    ArchiveImage image;
    image.exec = kExec;
    image.files = {stored("A.TXT", "a")};
    write_file(dir / "GAME.EXE", image.bytes());
    write_file(dir / "日本.txt", "nihon");
    for (const char* command : {"c", "a", "u", "f"}) {
        SCOPED_TRACE(command);
        RunResult r = run({command, "GAME.EXE", "*.TXT", "日本.txt"}, dir.path);
        EXPECT_EQ(r.out, banner + refused("日本.txt", "65E5"));
        EXPECT_EQ(r.code, 255);
        EXPECT_EQ(read_file(dir / "GAME.EXE"), image.bytes());
    }
    RunResult r = run({"l", "GAME.EXE", "€*"}, dir.path);
    EXPECT_EQ(r.out, banner + listing("GAME.EXE", 200, 2, {}));
    EXPECT_EQ(r.code, 0);
    r = run({"d", "GAME.EXE", "€*"}, dir.path);  // not "*.*": nothing is deleted
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(stored_entries(read_file(dir / "GAME.EXE")), (Stored{{"A.TXT", "a"}}));
}

// Control codes in stored names: x (and e, by the last component) skips them, extracts the
// rest and ends with 255; l into a pipe shows the bytes as they are.
TEST(Names, ControlCodesInStoredNamesAreNotExtracted) {
    const std::vector<std::string> hostile = {"A\x1B]2;PWNED\007B.TXT", "C\x1B[2J.TXT", "D\r\nFORGED.TXT", "E\x7F.TXT",
                                              "\x01.TXT"};
    for (char command : {'e', 'x'}) {
        SCOPED_TRACE(command);
        TempDir dir;
        ArchiveImage image;
        image.exec = kExec;
        for (const std::string& name : hostile) image.files.push_back(stored(name, "evil"));
        image.files.push_back(stored("SUB\x1F\\F.TXT", "f"));  // only its directory has a control code
        image.files.push_back(stored("GOOD.TXT", "good"));
        write_file(dir / "GAME.EXE", image.bytes());
        fs::create_directory(dir / "out");
        RunResult r = run({std::string(1, command), "../GAME.EXE", "*.TXT"}, dir / "out");
        std::string want = banner + loaded("../GAME.EXE", kExec.size(), image.files.size());
        for (const std::string& name : hostile) want += "Skipping unsafe name " + name + "!\n";
        want += command == 'e' ? copied("SUB\x1F\\F.TXT") : "Skipping unsafe name SUB\x1F\\F.TXT!\n";
        EXPECT_EQ(r.out, want + copied("GOOD.TXT") + kDone);
        EXPECT_EQ(r.code, 255);
        std::map<std::string, std::string> files = {{"GOOD.TXT", "good"}};
        if (command == 'e') files["F.TXT"] = "f";
        EXPECT_EQ(snapshot(dir / "out"), files);
        if (command == 'x') {
            std::vector<std::string> rows;
            for (const StoredFile& f : image.files) rows.push_back(row(f.name, 4, 0, "14:05:08", "03.04.95"));
            r = run({"l", "../GAME.EXE", "*.TXT"}, dir / "out");
            std::string listed = r.out;
            // The positions differ per row; compare the name column, which holds the bytes as stored.
            for (const StoredFile& f : image.files)
                EXPECT_NE(
                    listed.find("\n" + f.name + std::string(f.name.size() < 20 ? 20 - f.name.size() : 0, ' ') + "\xB3"),
                    std::string::npos)
                    << f.name;
            EXPECT_EQ(r.code, 0);
        }
    }
}

// The archive argument is the host path it is: ':' and '\' in it are characters.
TEST(Names, ArchivePathIsTheHostPathItIs) {
    OVRA_POSIX_ONLY("a file name holding a colon");
    TempDir dir;
    ArchiveImage plain, odd;
    plain.exec = odd.exec = kExec;
    plain.files = {stored("ONE.TXT", "1")};
    odd.files = {stored("TWO.TXT", "2"), stored("THREE.TXT", "3")};
    write_file(dir / "game.exe", plain.bytes());
    write_file(dir / "c:game.exe", odd.bytes());
    fs::create_directory(dir / "a");
    write_file(dir / "a/b.exe", plain.bytes());
    write_file(dir / "a\\b.exe", odd.bytes());
    for (const char* path : {"c:game.exe", "a\\b.exe"}) {
        SCOPED_TRACE(path);
        RunResult r = run({"l", path, "*.TXT"}, dir.path);
        EXPECT_EQ(r.out, banner + listing(path, static_cast<int>(kExec.size()), 3,
                                          {row("TWO.TXT", 1, 200, "14:05:08", "03.04.95"),
                                           row("THREE.TXT", 1, 201, "14:05:08", "03.04.95")}));
        EXPECT_EQ(r.code, 0);
        r = run({"d", path, "TWO.TXT"}, dir.path);
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_EQ(stored_entries(read_file(dir / path)), (Stored{{"THREE.TXT", "3"}}));
    }
    EXPECT_EQ(read_file(dir / "game.exe"), plain.bytes());
    EXPECT_EQ(read_file(dir / "a/b.exe"), plain.bytes());
}

// A '/' in a stored name separates like '\': e keeps the last part, x makes the directories.
TEST(Names, SlashInStoredNamesSeparates) {
    for (char command : {'e', 'x'}) {
        SCOPED_TRACE(command);
        TempDir dir;
        ArchiveImage image;
        image.exec = kExec;
        image.files = {stored("SUB/ONE.TXT", "1"), stored("A\\B/TWO.TXT", "2"), stored("C/D\\THREE.TXT", "3"),
                       stored("FOUR.TXT", "4")};
        write_file(dir / "GAME.EXE", image.bytes());
        fs::create_directory(dir / "out");
        RunResult r = run({std::string(1, command), "../GAME.EXE", "*.TXT"}, dir / "out");
        EXPECT_EQ(r.out, banner + loaded("../GAME.EXE", kExec.size(), 4) + copied("SUB/ONE.TXT") +
                             copied("A\\B/TWO.TXT") + copied("C/D\\THREE.TXT") + copied("FOUR.TXT") + kDone);
        EXPECT_EQ(r.code, 0);
        std::map<std::string, std::string> want =
            command == 'e' ? std::map<std::string, std::string>{{"ONE.TXT", "1"},
                                                                {"TWO.TXT", "2"},
                                                                {"THREE.TXT", "3"},
                                                                {"FOUR.TXT", "4"}}
                           : std::map<std::string, std::string>{
                                 {"SUB/ONE.TXT", "1"}, {"A/B/TWO.TXT", "2"}, {"C/D/THREE.TXT", "3"}, {"FOUR.TXT", "4"}};
        EXPECT_EQ(snapshot(dir / "out"), want);
    }
}

// Patterns that climb: the stored name loses its leading ..\ components (and root), the
// progress line shows the found name, pairing uses the stored form, and x extracts it.
TEST(Names, NamesThatClimbAreStoredWithoutTheClimb) {
    TempDir dir;
    fs::create_directories(dir / "work/sub");
    fs::create_directory(dir / "data");
    write_file(dir / "up.txt", "up");
    write_file(dir / "data/x.dat", "x");
    write_file(dir / "data/y.dat", "yy");
    write_file(dir / "work/sub/g.exe", kExec);
    const std::string cwd = dir / "work/sub";
    RunResult r = run({"c", "g.exe", "../../up.txt", "../../data/*.dat", "..\\..\\DATA\\X.DAT"}, cwd);
    EXPECT_EQ(r.out, banner + copied("..\\..\\UP.TXT") + copied("..\\..\\DATA\\X.DAT") + copied("..\\..\\DATA\\Y.DAT") +
                         copied("..\\..\\DATA\\X.DAT") + kWriting);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(stored_entries(read_file(cwd + "/g.exe")),
              (Stored{{"UP.TXT", "up"}, {"DATA\\X.DAT", "x"}, {"DATA\\Y.DAT", "yy"}, {"DATA\\X.DAT", "x"}}));

    // u pairs the found ..\..\UP.TXT with the stored UP.TXT (an older disk file replaces an entry).
    write_file(dir / "up.txt", "newer up");
    set_stamp(dir / "up.txt", utc_time(1990, 1, 1, 0, 0, 0));
    r = run({"u", "g.exe", "../../up.txt"}, cwd);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(stored_entries(read_file(cwd + "/g.exe")),
              (Stored{{"UP.TXT", "newer up"}, {"DATA\\X.DAT", "x"}, {"DATA\\Y.DAT", "yy"}, {"DATA\\X.DAT", "x"}}));

    // A rooted pattern is stored relative, as the x command would make it.
    r = run({"a", "g.exe", dir / "up.txt"}, cwd);
    EXPECT_EQ(r.code, 0) << r.out;
    std::string rooted = (dir / "UP.TXT").substr(1);
    for (char& ch : rooted) ch = ch == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    Stored after = stored_entries(read_file(cwd + "/g.exe"));
    ASSERT_EQ(after.size(), 5u);
    EXPECT_EQ(after.back(), (std::pair<std::string, std::string>{rooted, "newer up"}));

    fs::create_directory(dir / "out");
    r = run({"x", "../work/sub/g.exe", "UP.TXT", "DATA\\Y.DAT"}, dir / "out");
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(snapshot(dir / "out"),
              (std::map<std::string, std::string>{{"UP.TXT", "newer up"}, {"DATA/Y.DAT", "yy"}}));
}

// A name with a drive and no root is stored without the drive, and pairing compares that
// form: with -p an older file found through another drive keeps the entry's name.
TEST(Names, NamesWithADriveAreStoredWithoutIt) {
    OVRA_POSIX_ONLY("every drive is the one host tree");
    TempDir dir;
    write_file(dir / "p", kExec);
    write_file(dir / "b.dat", "b");
    fs::create_directory(dir / "sub");
    write_file(dir / "sub/s.dat", "s");
    RunResult r = run({"c", "p", "a:b.dat", "C:sub/s.dat"}, dir.path);
    EXPECT_EQ(r.out, banner + copied("A:B.DAT") + copied("C:SUB\\S.DAT") + kWriting);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(stored_entries(read_file(dir / "p")), (Stored{{"B.DAT", "b"}, {"SUB\\S.DAT", "s"}}));

    write_file(dir / "b.dat", "older b");
    write_file(dir / "sub/s.dat", "older s");
    set_stamp(dir / "b.dat", utc_time(1990, 1, 1, 0, 0, 0));
    set_stamp(dir / "sub/s.dat", utc_time(1990, 1, 1, 0, 0, 0));
    r = run({"-p", "u", "p", "c:b.dat", "A:SUB\\S.DAT"}, dir.path);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(stored_entries(read_file(dir / "p")), (Stored{{"B.DAT", "older b"}, {"SUB\\S.DAT", "older s"}}));
}

// A stored ..\UP.TXT (from an older archive): e writes UP.TXT, x refuses it.
TEST(Names, EJudgesAStoredNameByItsLastComponent) {
    for (char command : {'e', 'x'}) {
        SCOPED_TRACE(command);
        TempDir dir;
        ArchiveImage image;
        image.exec = kExec;
        image.files = {stored("..\\UP.TXT", "up"), stored("..\\..\\DATA\\X.DAT", "x")};
        write_file(dir / "GAME.EXE", image.bytes());
        fs::create_directory(dir / "out");
        RunResult r = run({std::string(1, command), "../GAME.EXE", "../up.txt", "..\\..\\data\\x.dat"}, dir / "out");
        std::string head = banner + loaded("../GAME.EXE", kExec.size(), 2);
        if (command == 'e') {
            EXPECT_EQ(r.out, head + copied("..\\UP.TXT") + copied("..\\..\\DATA\\X.DAT") + kDone);
            EXPECT_EQ(r.code, 0);
            EXPECT_EQ(snapshot(dir / "out"), (std::map<std::string, std::string>{{"UP.TXT", "up"}, {"X.DAT", "x"}}));
        } else {
            EXPECT_EQ(r.out, head + "Skipping unsafe name ..\\UP.TXT!\n" +
                                 "Skipping unsafe name ..\\..\\DATA\\X.DAT!\n" + kDone);
            EXPECT_EQ(r.code, 255);
            EXPECT_TRUE(snapshot(dir / "out").empty());
        }
        EXPECT_FALSE(file_exists(dir / "UP.TXT"));
    }
}

// The name typed at the filename question is UTF-8 and becomes code page 437.
TEST(Names, TypedNameIsConverted) {
    TempDir dir;
    ArchiveImage image;
    image.exec = kExec;
    image.files = {stored("DATA.DAT", "new")};
    write_file(dir / "GAME.EXE", image.bytes());
    fs::create_directory(dir / "out");
    write_file(dir / "out/DATA.DAT", "old");
    RunResult r = run({"x", "../GAME.EXE", "DATA.DAT"}, dir / "out", "nyneü.dat\n");
    EXPECT_EQ(r.out, banner + loaded("../GAME.EXE", kExec.size(), 1) + kOverwrite + "n\n" + kNewName + "y\n" + kEnter +
                         copied("ne\x81.dat") + kDone);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(snapshot(dir / "out"), (std::map<std::string, std::string>{{"DATA.DAT", "old"}, {"neü.dat", "new"}}));

    // A typed name that code page 437 cannot spell cannot be created.
    r = run({"x", "../GAME.EXE", "DATA.DAT"}, dir / "out", "ny日本.dat\n");
    EXPECT_EQ(r.out, banner + loaded("../GAME.EXE", kExec.size(), 1) + kOverwrite + "n\n" + kNewName + "y\n" + kEnter +
                         "Can't create file ??.dat!\n");
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(snapshot(dir / "out"), (std::map<std::string, std::string>{{"DATA.DAT", "old"}, {"neü.dat", "new"}}));
}

// The typed archive path is shown in its DOS form; a name it cannot hold shows as '?'.
TEST(Names, ArchivePathIsShownInItsDosForm) {
    OVRA_POSIX_ONLY("host names that are not UTF-8");
    TempDir dir;
    ArchiveImage image;
    image.exec = kExec;
    image.files = {stored("A.TXT", "a")};
    fs::create_directories(dir / "spiele/grün");
    fs::create_directories(dir / "日本");
    for (const char* path : {"spiele/grün/game.exe", "日本/grün.exe"}) {
        write_file(dir / path, image.bytes());
        stamp_1995(dir / path);
    }
    struct Case {
        const char* path;
        std::string shown;
        std::string exec_name;
    };
    for (const Case& c : {Case{"spiele/grün/game.exe", "spiele/gr\x81n/game.exe", "GAME.EXE"},
                          Case{"日本/grün.exe", "?\?/gr\x81n.exe", "GR\x9AN.EXE"}}) {
        SCOPED_TRACE(c.path);
        RunResult r = run({"l", c.path}, dir.path);
        EXPECT_EQ(r.out, banner + listing(c.shown, 200, 2,
                                          {row(c.exec_name, 200, 0, "14:05:08", "03.04.95"),
                                           row("A.TXT", 1, 200, "14:05:08", "03.04.95")}));
        EXPECT_EQ(r.code, 0);
    }
    RunResult r = run({"l", "spiele/grün/nope.exe"}, dir.path);
    EXPECT_EQ(r.out, banner + std::string("Archive spiele/gr\x81n/nope.exe doesn't exist!\n") + usage);
    EXPECT_EQ(r.code, 1);
}

// Host names written decomposed (NFD) are composed first: c stores the DOS name they look
// like, a pattern typed decomposed selects it, and x of that name meets the decomposed file.
TEST(Names, DecomposedNamesAreTheirComposedForm) {
    TempDir dir;
    write_file(dir / "GAME.EXE", kExec);
    write_file(dir / "mu\u0308sik.dat", "music");  // u and a combining diaeresis
    write_file(dir / "A\u030Agot.txt", "ring");    // A and a combining ring: Å
    RunResult r = run({"c", "GAME.EXE", "*.dat", "*.txt"}, dir.path);
    EXPECT_EQ(r.out, banner + copied("M\x9ASIK.DAT") + copied("\x8FGOT.TXT") + kWriting);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(stored_entries(read_file(dir / "GAME.EXE")),
              (Stored{{"M\x9ASIK.DAT", "music"}, {"\x8FGOT.TXT", "ring"}}));
    r = run({"l", "GAME.EXE", "mu\u0308sik.*"}, dir.path);
    EXPECT_NE(r.out.find("\nM\x9ASIK.DAT "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("GOT.TXT"), std::string::npos) << r.out;

    // x meets the decomposed file as the same name: the question, and no second file.
    r = run({"x", "GAME.EXE", "M\u00DCSIK.DAT"}, dir.path, "nn");
    EXPECT_EQ(r.out, banner + loaded("GAME.EXE", kExec.size(), 2) + kOverwrite + "n\n" + kNewName + "n\n" + kDone);
    r = run({"x", "GAME.EXE", "M\u00DCSIK.DAT"}, dir.path, "y");
    EXPECT_EQ(r.out,
              banner + loaded("GAME.EXE", kExec.size(), 2) + kOverwrite + "y\n" + copied("M\x9ASIK.DAT") + kDone);
    std::map<std::string, std::string> files = snapshot(dir.path);
    files.erase("GAME.EXE");
    EXPECT_EQ(files, (std::map<std::string, std::string>{{"mu\u0308sik.dat", "music"}, {"A\u030Agot.txt", "ring"}}));
}

// The typed name is at most 63 DOS characters, a UTF-8 character counting one, read to the end
// of its line and never cut inside a character.
TEST(Names, TypedNameIsSixtyThreeCharacters) {
    std::string u32, u63, u70;
    for (int i = 0; i < 70; ++i) u70 += "ü";
    for (int i = 0; i < 63; ++i) u63 += '\x81';
    u32 = u63.substr(0, 32);
    struct Case {
        const char* what;
        std::string typed;
        std::string name;  // its DOS form
    };
    const std::vector<Case> cases = {
        {"36 characters of 68 bytes", u70.substr(0, 64) + ".txt", u32 + ".txt"},
        {"70 characters of 140 bytes", u70, u63},
        {"decomposed", "mu\u0308sik.dat", "m\x81sik.dat"},
        {"what code page 437 lacks, behind the 63rd", std::string(63, 'a') + "日本", std::string(63, 'a')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ArchiveImage image;
        image.exec = kExec;
        image.files = {stored("DATA.DAT", "new"), stored("NEXT.DAT", "next")};
        write_file(dir / "GAME.EXE", image.bytes());
        fs::create_directory(dir / "out");
        write_file(dir / "out/DATA.DAT", "old");
        write_file(dir / "out/NEXT.DAT", "old next");
        RunResult r = run({"e", "../GAME.EXE", "*.DAT"}, dir / "out", "ny" + c.typed + "\nnn");
        EXPECT_EQ(r.out, banner + loaded("../GAME.EXE", kExec.size(), 2) + kOverwrite + "n\n" + kNewName + "y\n" +
                             kEnter + copied(c.name) + kOverwrite + "n\n" + kNewName + "n\n" + kDone);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(read_file(dir / ("out/" + cp437_to_utf8(c.name))), "new");
    }
}

// An archive path that code page 437 cannot spell is the host file it names or nothing: its
// '?' form is only shown, never opened. The exec entry takes '_' for each such character.
TEST(Names, ArchivePathsCodePage437CannotSpell) {
    TempDir dir;
    write_file(dir / "?\?.exe", kExec);
    write_file(dir / "a.txt", "a");
    for (const char* command : {"c", "l", "a"}) {
        SCOPED_TRACE(command);
        RunResult r = run({command, "中文.exe", "a.txt"}, dir.path);
        EXPECT_EQ(r.out, banner + std::string("Archive ?\?.exe doesn't exist!\n") + usage);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(read_file(dir / "?\?.exe"), kExec);
    }

    ArchiveImage image;
    image.exec = kExec;
    image.files = {stored("A.TXT", "a")};
    write_file(dir / "日本.exe", image.bytes());
    stamp_1995(dir / "日本.exe");
    RunResult r = run({"l", "日本.exe"}, dir.path);
    EXPECT_EQ(r.out, banner + listing("?\?.exe", 200, 2,
                                      {row("__.EXE", 200, 0, "14:05:08", "03.04.95"),
                                       row("A.TXT", 1, 200, "14:05:08", "03.04.95")}));
    fs::create_directory(dir / "out");
    r = run({"x", "../日本.exe", "*.EXE"}, dir / "out");
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(snapshot(dir / "out"), (std::map<std::string, std::string>{{"__.EXE", kExec}}));
}

// An archive whose file name holds what a DOS name cannot (a control code, ':'): the exec
// entry takes '_' for each, and x extracts the program part under that name.
TEST(Names, ExecEntryOfAnArchiveNameDosCannotHold) {
    OVRA_POSIX_ONLY("file names with control codes and ':'");
    struct Case {
        const char* host_name;
        const char* exec_name;
    };
    for (const Case& c : {Case{"ev\x1b[31mil.exe", "EV_[31MIL.EXE"}, Case{"ab:c.exe", "AB_C.EXE"},
                          Case{"tab\t\x7f.exe", "TAB__.EXE"}}) {
        SCOPED_TRACE(c.exec_name);
        TempDir dir;
        ArchiveImage image;
        image.exec = kExec;
        image.files = {stored("A.TXT", "a")};
        write_file(dir / c.host_name, image.bytes());
        stamp_1995(dir / c.host_name);
        RunResult r = run({"l", c.host_name}, dir.path);
        EXPECT_EQ(r.out, banner + listing(c.host_name, 200, 2,
                                          {row(c.exec_name, 200, 0, "14:05:08", "03.04.95"),
                                           row("A.TXT", 1, 200, "14:05:08", "03.04.95")}));
        fs::create_directory(dir / "out");
        r = run({"x", std::string("../") + c.host_name}, dir / "out");
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_EQ(snapshot(dir / "out"), (std::map<std::string, std::string>{{c.exec_name, kExec}, {"A.TXT", "a"}}));
    }
}

// Host names that give one DOS name: the one the name opens is stored, each other is named in
// one line (its host name, the DOS name, the file stored under it), nothing of it is stored,
// and the run ends with 255 once the archive is written.
TEST(Names, TwinsOnDiskAreNamed) {
    struct Case {
        std::vector<const char*> host_names;  // besides a.txt
        std::string lines;
        std::string stored_data;  // of CAFE.TXT
    };
    const std::vector<Case> cases = {
        {{"caf\u00e9.txt", "caf\u00e8.txt"},  // é and è: cafè.txt comes first in byte order
         "Skipping caf\x82.txt: its DOS name CAFE.TXT is stored from caf\x8A.txt!\n",
         "grave"},
        {{"CAFE.TXT", "Cafe.txt", "cafe.txt"},  // the exact spelling is the one the name opens
         "Skipping Cafe.txt: its DOS name CAFE.TXT is stored from CAFE.TXT!\n"
         "Skipping cafe.txt: its DOS name CAFE.TXT is stored from CAFE.TXT!\n",
         "upper"},
    };
    const std::map<std::string, std::string> data = {{"caf\u00e9.txt", "acute"},
                                                     {"caf\u00e8.txt", "grave"},
                                                     {"CAFE.TXT", "upper"},
                                                     {"Cafe.txt", "mixed"},
                                                     {"cafe.txt", "lower"}};
    for (const Case& c : cases) {
        for (const char* command : {"c", "a", "u"}) {
            SCOPED_TRACE(std::string(command) + " " + c.host_names[0]);
            TempDir dir;
            ArchiveImage image;
            image.exec = kExec;
            image.files = {stored("OLD.TXT", "old")};
            write_file(dir / "GAME.EXE", command[0] == 'c' ? kExec : image.bytes());
            for (const char* name : c.host_names) write_file(dir / name, data.at(name));
            write_file(dir / "zed.txt", "z");
            RunResult r = run({command, "GAME.EXE", "*.txt"}, dir.path);
            EXPECT_NE(r.out.find(c.lines + copied(command[0] == 'c' ? "CAFE.TXT" : "GAME.EXE")), std::string::npos)
                << r.out;
            EXPECT_EQ(r.code, 255);
            Stored want = {{"CAFE.TXT", c.stored_data}, {"ZED.TXT", "z"}};
            if (command[0] != 'c') want.insert(want.begin(), {"OLD.TXT", "old"});
            EXPECT_EQ(stored_entries(read_file(dir / "GAME.EXE")), want);
        }
    }
}

// A twin is named once per run, however many patterns meet it, and its line goes into a pipe
// in one encoding: a decomposed host name (the file stored) in its composed code page 437
// form, as its twin.
TEST(Names, TwinLineOncePerRunInOneEncoding) {
    for (const char* command : {"c", "a"}) {
        SCOPED_TRACE(command);
        TempDir dir;
        ArchiveImage image;
        image.exec = kExec;
        image.files = {stored("OLD.TXT", "old")};
        write_file(dir / "GAME.EXE", command[0] == 'c' ? kExec : image.bytes());
        write_file(dir / "cafe\u0301.txt", "decomposed");  // first in byte order: the file stored
        write_file(dir / "caf\u00e9.txt", "composed");
        RunResult r = run({command, "GAME.EXE", "*.txt", "C*.*"}, dir.path);
        const std::string line = "Skipping caf\x82.txt: its DOS name CAFE.TXT is stored from caf\x82.txt!\n";
        const size_t at = r.out.find(line);
        EXPECT_NE(at, std::string::npos) << r.out;
        EXPECT_EQ(r.out.find(line, at + 1), std::string::npos) << r.out;
        EXPECT_EQ(r.code, 255);
        Stored want = {{"CAFE.TXT", "decomposed"}, {"CAFE.TXT", "decomposed"}};  // two patterns, two entries
        if (command[0] != 'c') want.insert(want.begin(), {"OLD.TXT", "old"});
        EXPECT_EQ(stored_entries(read_file(dir / "GAME.EXE")), want);
    }
}
