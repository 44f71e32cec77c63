// What a file had, it keeps: the new archive of a, u, f, d and the new file of an overwrite by
// e, x take the old file's owner, group, permission bits, ACL and extended attributes; where
// they cannot, an overwrite is made in place and a rebuild says what it could not keep. Each
// case runs on ext4 (a loop image) and on tmpfs, as root (the files are given to other users).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_support.h"

using namespace ovra_test;

namespace {

constexpr int NOBODY = 65534;
constexpr int OTHER = 1234;  // a user without a name, who owns what nobody may not take

// What a command prints on standard output (the test fails when it cannot run).
std::string output_of(const std::string& command) {
    std::string out;
    FILE* p = popen((command + " 2>/dev/null").c_str(), "r");
    if (p == nullptr) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
    return out;
}

void sh(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

// Everything a file has besides its bytes: owner, group, every mode bit, the ACL, every
// extended attribute (security.capability too), and the number of its links.
std::string metadata(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return "missing";
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) + " " + mode + " links " +
           std::to_string(st.st_nlink) + "\n" + output_of("getfacl -cp '" + path + "'") +
           output_of("getfattr -d -m - -e hex --absolute-names '" + path + "' | tail -n +2");
}

// The program under test as words of a shell command.
std::string program_line() {
    std::string line;
    for (const std::string& word : program_command()) line += (line.empty() ? "" : " ") + word;
    return line;
}

ino_t inode_of(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A file given to a user with bits, an ACL entry and attributes of its own.
void dress(const std::string& path, int uid, mode_t mode) {
    ASSERT_EQ(chown(path.c_str(), uid, uid), 0);
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
    sh("setfacl -m u:" + std::to_string(OTHER) + ":rwx,g::r-x '" + path + "'");
    sh("setfattr -n user.note -v keep '" + path + "'");
}

// cap_net_bind_service=ep, as setcap writes it; set last (a change of owner or mode clears it).
void give_capability(const std::string& path) {
    sh("setfattr -n security.capability -v 0x0100000200040000000000000000000000000000 '" + path + "'");
}

const Runner run{};

class Keep : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        OVRA_POSIX_ONLY("owners, ACLs and extended attributes");
        fs = std::make_unique<MountedFs>(GetParam());
        if (!fs->mounted) GTEST_SKIP() << fs->why;
    }
    std::unique_ptr<MountedFs> fs;
};

// a, u, f and d: the rebuilt archive takes everything the old one had, the set-group bit and
// a capability too, and no warning is printed.
TEST_P(Keep, ARebuildKeepsOwnerAclAndAttributes) {
    struct Case {
        std::vector<std::string> args;
    } cases[] = {{{"a", "GAME.EXE", "NEW.TXT"}},
                 {{"u", "GAME.EXE", "A.TXT"}},
                 {{"f", "GAME.EXE", "A.TXT"}},
                 {{"d", "GAME.EXE", "A.TXT"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const std::string d = *fs / c.args[0];
        ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
        write_file(d + "/GAME.EXE", archive_of("MZprogram", {{"A.TXT", "old a"}, {"B.TXT", "b"}}));
        new_file(d + "/A.TXT", "newer a");
        new_file(d + "/NEW.TXT", "new");
        dress(d + "/GAME.EXE", NOBODY, 02750);
        give_capability(d + "/GAME.EXE");
        const std::string before = metadata(d + "/GAME.EXE");
        const ino_t old_inode = inode_of(d + "/GAME.EXE");
        RunResult r = run(c.args, d);
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_EQ(r.out.find("Warning! The new"), std::string::npos) << r.out;
        EXPECT_NE(inode_of(d + "/GAME.EXE"), old_inode);  // a new file took the name
        EXPECT_EQ(metadata(d + "/GAME.EXE"), before);
        EXPECT_TRUE(parse_archive(read_file(d + "/GAME.EXE")).archive());
    }
}

// c keeps all the program had too, whether it builds the archive beside it or extends it in
// place.
TEST_P(Keep, CreateKeepsOwnerAclAndAttributes) {
    const std::string d = *fs / "c";
    ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
    write_file(d + "/GAME.EXE", "MZ a plain program");
    new_file(d + "/A.TXT", "a");
    dress(d + "/GAME.EXE", NOBODY, 02750);
    give_capability(d + "/GAME.EXE");
    const std::string before = metadata(d + "/GAME.EXE");
    RunResult r = run({"c", "GAME.EXE", "A.TXT"}, d);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.out.find("Warning! The new"), std::string::npos) << r.out;
    EXPECT_EQ(metadata(d + "/GAME.EXE"), before);
    EXPECT_EQ(parse_archive(read_file(d + "/GAME.EXE")).names(), std::vector<std::string>{"A.TXT"});
}

// What the new archive cannot keep is said in one line before the old one goes, and the run
// goes on: another user's archive changed by one who may write it (owner and group become the
// runner's), and an archive with a second link (that name keeps the old archive).
TEST_P(Keep, ARebuildSaysWhatItCouldNotKeep) {
    const std::string d = *fs / "w";
    ASSERT_EQ(mkdir(d.c_str(), 0777), 0);
    ASSERT_EQ(chmod(d.c_str(), 0777), 0);
    write_file(d + "/GAME.EXE", archive_of("MZprogram", {{"A.TXT", "a"}}));
    new_file(d + "/NEW.TXT", "new");
    ASSERT_EQ(chown(d.c_str(), NOBODY, NOBODY), 0);
    ASSERT_EQ(chown((d + "/GAME.EXE").c_str(), OTHER, OTHER), 0);
    ASSERT_EQ(chmod((d + "/GAME.EXE").c_str(), 0666), 0);
    RunResult r = Runner{.uid = NOBODY}({"a", "GAME.EXE", "NEW.TXT"}, d, "");
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(
        r.out.find(kWriting + "Warning! The new GAME.EXE does not keep the old file's owner and group!\n" + kDeleting),
        std::string::npos)
        << r.out;
    struct stat st;
    ASSERT_EQ(stat((d + "/GAME.EXE").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, static_cast<uid_t>(NOBODY));
    EXPECT_EQ(st.st_mode & 07777, 0666u);  // the bits are kept all the same

    ASSERT_EQ(link((d + "/GAME.EXE").c_str(), (d + "/LINK.EXE").c_str()), 0);
    const std::string linked = read_file(d + "/LINK.EXE");
    r = run({"d", "GAME.EXE", "NEW.TXT"}, d);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("Warning! The new GAME.EXE does not keep the old file's other hard links!\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(read_file(d + "/LINK.EXE"), linked);
}

// Run from a directory whose file system holds neither ACLs nor extended attributes (ramfs),
// the archive elsewhere: the copy beside the archive takes them from the old archive, so
// nothing is lost and no line is printed. Where something is lost there (another user's
// archive), the line comes once, behind "Deleting old archive...", as that copy is made.
TEST_P(Keep, ARebuildFromAPoorerFileSystemKeepsAll) {
    MountedFs ram("ramfs");
    if (!ram.mounted) GTEST_SKIP() << ram.why;
    const std::string cwd = ram.mnt;
    ASSERT_EQ(chmod(cwd.c_str(), 0777), 0);
    new_file(cwd + "/NEW.TXT", "new");
    const std::string d = *fs / "r";
    ASSERT_EQ(mkdir(d.c_str(), 0777), 0);
    ASSERT_EQ(chmod(d.c_str(), 0777), 0);
    write_file(d + "/GAME.EXE", archive_of("MZprogram", {{"A.TXT", "a"}}));
    dress(d + "/GAME.EXE", NOBODY, 0750);
    const std::string before = metadata(d + "/GAME.EXE");
    RunResult r = run({"a", d + "/GAME.EXE", "NEW.TXT"}, cwd);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.out.find("Warning! The new"), std::string::npos) << r.out;
    EXPECT_EQ(metadata(d + "/GAME.EXE"), before);

    ASSERT_EQ(chown((d + "/GAME.EXE").c_str(), OTHER, OTHER), 0);
    ASSERT_EQ(chmod((d + "/GAME.EXE").c_str(), 0666), 0);
    r = Runner{.uid = NOBODY}({"a", d + "/GAME.EXE", "NEW.TXT"}, cwd, "");
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(ends_with(r.out, kWriting + kDeleting + "Warning! The new " + d +
                                     "/GAME.EXE does not keep the old file's owner and group!\n"))
        << r.out;
    EXPECT_EQ(parse_archive(read_file(d + "/GAME.EXE")).names(),
              (std::vector<std::string>{"A.TXT", "NEW.TXT", "NEW.TXT"}));
    EXPECT_EQ(names_in(cwd), (std::set<std::string>{"NEW.TXT"}));
}

// The line names only what was lost: the archive's owner changes it, and only its group (one
// the owner is not in) cannot be kept.
TEST_P(Keep, ARebuildByTheOwnerNamesOnlyTheGroup) {
    const std::string d = *fs / "g";
    ASSERT_EQ(mkdir(d.c_str(), 0777), 0);
    ASSERT_EQ(chmod(d.c_str(), 0777), 0);
    write_file(d + "/GAME.EXE", archive_of("MZprogram", {{"A.TXT", "a"}}));
    new_file(d + "/NEW.TXT", "new");
    ASSERT_EQ(chown((d + "/GAME.EXE").c_str(), NOBODY, OTHER), 0);
    ASSERT_EQ(chmod((d + "/GAME.EXE").c_str(), 0664), 0);
    RunResult r = Runner{.uid = NOBODY}({"a", "GAME.EXE", "NEW.TXT"}, d, "");
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find(kWriting + "Warning! The new GAME.EXE does not keep the old file's group!\n" + kDeleting),
              std::string::npos)
        << r.out;
    struct stat st;
    ASSERT_EQ(stat((d + "/GAME.EXE").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, static_cast<uid_t>(NOBODY));
}

// x and e over a file: the new file takes the old one's owner, group, bits, ACL and attributes
// (a root run over nobody's file leaves it nobody's, and nobody can still read it).
TEST_P(Keep, AnOverwriteKeepsOwnerAclAndAttributes) {
    for (const char* command : {"x", "e"}) {
        SCOPED_TRACE(command);
        const std::string d = *fs / command;
        ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
        write_file(d + "/GAME.EXE", archive_of("MZprogram", {{"A.TXT", "the new a"}}));
        write_file(d + "/A.TXT", "old");
        dress(d + "/A.TXT", NOBODY, 0640);
        give_capability(d + "/A.TXT");
        const std::string before = metadata(d + "/A.TXT");
        const ino_t old_inode = inode_of(d + "/A.TXT");
        RunResult r = run({command, "GAME.EXE", "A.TXT"}, d, "y");
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_EQ(read_file(d + "/A.TXT"), "the new a");
        EXPECT_NE(inode_of(d + "/A.TXT"), old_inode);
        EXPECT_EQ(metadata(d + "/A.TXT"), before);
    }
}

// Where the new file cannot take the old one's place whole, the old file itself is emptied and
// written: its inode, links, owner and attributes stay, and the run succeeds with its usual
// lines (no failure after "OK").
TEST_P(Keep, AnOverwriteIsMadeInPlaceWhereANewFileCannotKeepIt) {
    struct Case {
        const char* what;
        mode_t dir_mode;
        int dir_owner;
        int file_owner;
        int runner;
        bool second_link;
        bool immutable_dir;
    } cases[] = {
        {"another user's file in a sticky directory", 01777, OTHER, OTHER, NOBODY, false, false},
        {"a file with a second link", 0755, 0, 0, -1, true, false},
        {"a directory the runner may not write", 0755, 0, NOBODY, NOBODY, false, false},
        {"an immutable directory", 0755, 0, 0, -1, false, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string d = *fs / "p" + std::to_string(n++);
        ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
        write_file(d + "/GAME.EXE", archive_of("MZprogram", {{"A.TXT", "the new a"}}));
        ASSERT_EQ(chmod((d + "/GAME.EXE").c_str(), 0644), 0);
        write_file(d + "/A.TXT", "the old contents, longer");
        ASSERT_EQ(chown((d + "/A.TXT").c_str(), c.file_owner, c.file_owner), 0);
        ASSERT_EQ(chmod((d + "/A.TXT").c_str(), 0666), 0);
        sh("setfattr -n user.note -v keep '" + d + "/A.TXT'");
        if (c.second_link) {
            ASSERT_EQ(link((d + "/A.TXT").c_str(), (d + "/B.TXT").c_str()), 0);
        }
        ASSERT_EQ(chown(d.c_str(), c.dir_owner, c.dir_owner), 0);
        ASSERT_EQ(chmod(d.c_str(), c.dir_mode), 0);
        if (c.immutable_dir && std::system(("chattr +i '" + d + "' 2>/dev/null").c_str()) != 0) continue;
        const std::string before = metadata(d + "/A.TXT");
        const ino_t old_inode = inode_of(d + "/A.TXT");
        RunResult r = Runner{.uid = c.runner}({"e", "GAME.EXE", "A.TXT"}, d, "y");
        if (c.immutable_dir) sh("chattr -i '" + d + "'");
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_TRUE(ends_with(r.out, kOverwrite + "y\n" + copied("A.TXT") + kDone)) << r.out;
        EXPECT_EQ(read_file(d + "/A.TXT"), "the new a");
        EXPECT_EQ(inode_of(d + "/A.TXT"), old_inode);
        EXPECT_EQ(metadata(d + "/A.TXT"), before);
        if (c.second_link) {
            EXPECT_EQ(read_file(d + "/B.TXT"), "the new a");
        }
        EXPECT_EQ(names_in(d).count("~OVRA~~~.TMP"), 0u);
    }
}

// In place, what the writes take from a file (its capability, and its set-user bit where the
// writer may not keep it) is put back: root over a file with a second link, and its owner (not
// root) over its own file with a second link.
TEST_P(Keep, AnOverwriteInPlacePutsBackWhatTheWritesTook) {
    for (int runner : {-1, NOBODY}) {
        SCOPED_TRACE(runner);
        const std::string d = *fs / "k" + std::to_string(runner + 1);
        ASSERT_EQ(mkdir(d.c_str(), 0777), 0);
        ASSERT_EQ(chmod(d.c_str(), 0777), 0);
        write_file(d + "/GAME.EXE", archive_of("MZprogram", {{"A.TXT", "the new a"}}));
        ASSERT_EQ(chmod((d + "/GAME.EXE").c_str(), 0644), 0);
        write_file(d + "/A.TXT", "old");
        ASSERT_EQ(link((d + "/A.TXT").c_str(), (d + "/B.TXT").c_str()), 0);
        const int owner = runner < 0 ? 0 : runner;
        ASSERT_EQ(chown((d + "/A.TXT").c_str(), owner, owner), 0);
        ASSERT_EQ(chmod((d + "/A.TXT").c_str(), 04755), 0);
        if (runner < 0) give_capability(d + "/A.TXT");
        const std::string before = metadata(d + "/A.TXT");
        const ino_t old_inode = inode_of(d + "/A.TXT");
        RunResult r = Runner{.uid = runner}({"x", "GAME.EXE", "A.TXT"}, d, "y");
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_EQ(read_file(d + "/B.TXT"), "the new a");
        EXPECT_EQ(inode_of(d + "/A.TXT"), old_inode);
        EXPECT_EQ(metadata(d + "/A.TXT"), before);
    }
}

// A file in the place of a symbolic link takes nothing from it: it gets the bits a new file
// gets (0666 less the umask), not those of a file beside.
TEST_P(Keep, AnOverwriteOfALinkGivesTheBitsOfANewFile) {
    for (const char* command : {"x", "e"}) {
        SCOPED_TRACE(command);
        const std::string d = *fs / (std::string("l") + command);
        ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
        write_file(d + "/GAME.EXE", archive_of("MZprogram", {{"A.TXT", "the new a"}}));
        ASSERT_EQ(symlink("nowhere", (d + "/A.TXT").c_str()), 0);
        const mode_t mask = umask(027);
        RunResult r = run({command, "GAME.EXE", "A.TXT"}, d, "y");
        umask(mask);
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_EQ(read_file(d + "/A.TXT"), "the new a");
        struct stat st;
        ASSERT_EQ(lstat((d + "/A.TXT").c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0640u);
    }
}

// Where no file can be made without a name (no /proc), an entry named as the first temporary
// name is written under another one, new or over a file of that name, and the run goes on to
// the next entry.
TEST_P(Keep, AnEntryNamedAsATemporaryNameIsExtractedOnce) {
    const std::string d = *fs / "t";
    ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
    write_file(d + "/T.EXE", archive_of("MZprogram", {{"~OVRA~~~.TMP", "tmp entry"}, {"Z.TXT", "zed"}}));
    const std::string ovra = program_line();
    const std::string run = "cd '" + d + "' && timeout 20 unshare -m sh -c 'mount -t tmpfs tmpfs /proc && exec " +
                            ovra + " x T.EXE \"~OVRA~~~.TMP\" Z.TXT' </dev/null >" + d + "/../out.txt";
    ASSERT_EQ(std::system(run.c_str()), 0) << read_file(*fs / "out.txt");
    std::string out = read_file(*fs / "out.txt");
    EXPECT_TRUE(ends_with(out, copied("~OVRA~~~.TMP") + copied("Z.TXT") + kDone)) << out.substr(0, 2000);
    EXPECT_EQ(read_file(d + "/~OVRA~~~.TMP"), "tmp entry");
    EXPECT_EQ(read_file(d + "/Z.TXT"), "zed");
    write_file(d + "/T.EXE", archive_of("MZprogram", {{"~OVRA~~~.TMP", "second"}}));
    const std::string again = "cd '" + d + "' && echo y | timeout 20 unshare -m sh -c 'mount -t tmpfs tmpfs /proc && " +
                              "exec " + ovra + " x T.EXE \"~OVRA~~~.TMP\"' >" + d + "/../out.txt";
    ASSERT_EQ(std::system(again.c_str()), 0) << read_file(*fs / "out.txt");
    EXPECT_EQ(read_file(d + "/~OVRA~~~.TMP"), "second");
    EXPECT_EQ(names_in(d), (std::set<std::string>{"T.EXE", "Z.TXT", "~OVRA~~~.TMP"}));
}

// A file beside is readable by its owner alone until it takes the archive's bits: killed before
// that, the temporary archive (and, across file systems, the side file named where no file can
// be made without a name) is 0600, though the archive is 0755.
TEST_P(Keep, FilesBesideAreMadeForTheOwnerAlone) {
    const std::string d = *fs / "s";
    ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
    write_file(d + "/GAME.EXE", archive_of("MZprogram", {{"A.TXT", "a"}}));
    ASSERT_EQ(chmod((d + "/GAME.EXE").c_str(), 0755), 0);
    new_file(d + "/NEW.TXT", "new");
    const std::string before = read_file(d + "/GAME.EXE");
    // The first fchown is the temporary archive's as it takes the archive's owner.
    const std::string run = "cd '" + d + "' && strace -o /dev/null -e inject=fchown:signal=SIGKILL:when=1 " +
                            program_line() + " a GAME.EXE NEW.TXT >/dev/null 2>&1";
    EXPECT_NE(std::system(run.c_str()), 0);
    struct stat st;
    ASSERT_EQ(stat((d + "/~OVRA~~~.TMP").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(read_file(d + "/GAME.EXE"), before);
    unlink((d + "/~OVRA~~~.TMP").c_str());

    // The archive on another file system: the first fchown is the side file's (the temporary
    // archive here never takes the place, nor the attributes).
    TempDir here;
    ASSERT_EQ(chmod(here.path.c_str(), 0755), 0);
    new_file(here / "NEW.TXT", "new");
    const std::string across = "cd '" + here.path +
                               "' && unshare -m sh -c 'mount -t tmpfs tmpfs /proc && exec strace -o /dev/null -e "
                               "inject=fchown:signal=SIGKILL:when=1 " +
                               program_line() + " a " + d + "/GAME.EXE NEW.TXT' >/dev/null 2>&1";
    EXPECT_NE(std::system(across.c_str()), 0);
    ASSERT_EQ(stat((d + "/~OVRA~~1.TMP").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(read_file(d + "/GAME.EXE"), before);
    EXPECT_FALSE(file_exists(here / "~OVRA~~~.TMP"));
}

// A name that another file takes each time the entry is to get it (the kernel says EEXIST to
// every link and rename that gives the name) ends that entry after a few tries with one line;
// the next entry is written, and the run ends with -1.
TEST(KeepNames, ANameTakenAgainAndAgainEndsTheEntry) {
    OVRA_POSIX_ONLY("strace");
    if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "no strace";
    for (const char* call : {"linkat", "renameat2"}) {
        SCOPED_TRACE(call);
        TempDir d;
        write_file(d / "T.EXE", archive_of("MZprogram", {{"A.TXT", "a"}}));
        // renameat2 is the call where no file can be made without a name (no /proc).
        const std::string no_proc = std::string(call) == "linkat" ? "" : "mount -t tmpfs tmpfs /proc && ";
        const std::string run = "cd '" + d.path + "' && timeout 20 unshare -m sh -c '" + no_proc +
                                "exec strace -o /dev/null -e inject=" + call + ":error=EEXIST " + program_line() +
                                " x T.EXE A.TXT' </dev/null >out.txt 2>&1";
        EXPECT_EQ(WEXITSTATUS(std::system(run.c_str())), 255);
        std::string out = read_file(d / "out.txt");
        std::string five;
        for (int k = 0; k < 5; ++k) five += copied("A.TXT");
        EXPECT_TRUE(ends_with(out, five + "Skipping A.TXT: another file takes its name each time!\n" + kDone))
            << out.substr(0, 3000);
        EXPECT_EQ(names_in(d.path), (std::set<std::string>{"T.EXE", "out.txt"}));
    }
}

INSTANTIATE_TEST_SUITE_P(FileSystems, Keep, ::testing::Values("ext4", "tmpfs"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
