// An archive named through symbolic links: every command acts on the target, the links stay
// links, and the replacement goes to the target's file system.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "test_support.h"

using namespace ovra_test;
namespace fs = std::filesystem;

namespace {

const Runner run{};

const std::string exec_bytes = pattern_bytes(3000, 1);

}  // namespace

// LINK.EXE -> sub/L2.EXE -> ../real/GAME.EXE: every command acts on the target, and both links stay.
TEST(SymbolicLinks, CommandsThroughSymbolicLinksChangeTheTarget) {
    OVRA_POSIX_ONLY("symbolic links");
    // ref is the twin of dir in which LINK.EXE is a plain file; what each command prints and
    // writes there is the expected result for the linked archive.
    TempDir dir, ref;
    for (const TempDir* d : {&dir, &ref}) {
        new_file(*d / "A.TXT", "alpha");
        new_file(*d / "B.TXT", "bravo");
        new_file(*d / "C.TXT", "charlie");
    }
    fs::create_directory(dir / "sub");
    fs::create_directory(dir / "real");
    write_file(dir / "real/GAME.EXE", exec_bytes);
    write_file(ref / "LINK.EXE", exec_bytes);
    ASSERT_EQ(symlink("sub/L2.EXE", (dir / "LINK.EXE").c_str()), 0);
    // A relative link is resolved from the directory that holds it, so from sub this text leads to
    // real/GAME.EXE.
    ASSERT_EQ(symlink("../real/GAME.EXE", (dir / "sub/L2.EXE").c_str()), 0);
    chmod((dir / "real/GAME.EXE").c_str(), 0750);

    // The steps build on each other: c stores A, a makes it A, B, C, f replaces B where it stands,
    // d leaves B, C, and u appends A again, which gives the B, C, A checked at the end.
    const std::vector<std::vector<std::string>> steps = {{"c", "LINK.EXE", "A.TXT"},
                                                         {"a", "LINK.EXE", "B.TXT", "C.TXT"},
                                                         {"f", "LINK.EXE", "B.TXT"},
                                                         {"d", "LINK.EXE", "A.TXT"},
                                                         {"u", "LINK.EXE", "A.TXT"}};
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(steps[i][0]);
        // Index 2 is the f step, so this must move with it if steps changes. Both directories get
        // the same bytes and stamp because the two archives are compared byte for byte below.
        if (i == 2) {  // an older B.TXT, which f takes in place of the stored one
            write_file(dir / "B.TXT", "bravo, older");
            write_file(ref / "B.TXT", "bravo, older");
            set_mtime(dir / "B.TXT", 1990, 1, 2, 3, 4, 6);
            set_mtime(ref / "B.TXT", 1990, 1, 2, 3, 4, 6);
        }
        RunResult expected = run(steps[i], ref.path);
        RunResult r = run(steps[i], dir.path);
        EXPECT_EQ(r.code, expected.code);
        EXPECT_EQ(r.out, expected.out);
        // Asserted, not just expected, because read_symlink below throws when the path is no link.
        ASSERT_TRUE(fs::is_symlink(dir / "LINK.EXE"));
        ASSERT_TRUE(fs::is_symlink(dir / "sub/L2.EXE"));
        EXPECT_EQ(fs::read_symlink(dir / "LINK.EXE").string(), "sub/L2.EXE");
        EXPECT_TRUE(read_file(dir / "real/GAME.EXE") == read_file(ref / "LINK.EXE"));
        struct stat st;
        // lstat does not follow links, so a link put in the target's place would fail the S_ISREG
        // check.
        ASSERT_EQ(lstat((dir / "real/GAME.EXE").c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0750u);
        // The exact name sets of all three directories show that no temporary file or second
        // archive stays in any of them.
        EXPECT_EQ(names_in(dir / "real"), std::set<std::string>{"GAME.EXE"});
        EXPECT_EQ(names_in(dir / "sub"), std::set<std::string>{"L2.EXE"});
        EXPECT_EQ(names_in(dir.path), (std::set<std::string>{"A.TXT", "B.TXT", "C.TXT", "LINK.EXE", "real", "sub"}));
    }
    ParsedArchive p = parse_archive(read_file(dir / "real/GAME.EXE"));
    EXPECT_EQ(p.names(), (std::vector<std::string>{"B.TXT", "C.TXT", "A.TXT"}));
}

// A link to an archive on another file system: the replacement goes across to the target.
TEST(SymbolicLinks, LinkToAnArchiveOnAnotherFileSystem) {
    OVRA_POSIX_ONLY("symbolic links");
    ShmDir shm;
    TempDir dir;
    // On a single file system a plain rename would do, and the way across would go untested.
    if (shm.path.empty() || same_file_system(shm.path, dir.path)) GTEST_SKIP() << "no second file system";
    const std::string other = shm.path;
    write_file(other + "/GAME.EXE", archive_of(exec_bytes, {{"A.TXT", "alpha"}}));
    ASSERT_EQ(symlink((other + "/GAME.EXE").c_str(), (dir / "LINK.EXE").c_str()), 0);
    new_file(dir / "NEW.TXT", "new");
    RunResult r = run({"a", "LINK.EXE", "NEW.TXT"}, dir.path);
    EXPECT_EQ(r.code, 0) << r.out;
    // A rename onto the link's own name would leave a regular file here and the old archive
    // unchanged on the other side.
    EXPECT_TRUE(fs::is_symlink(dir / "LINK.EXE"));
    ParsedArchive p = parse_archive(read_file(other + "/GAME.EXE"));
    EXPECT_TRUE(p.archive());
    // Compared as a map, this checks names and contents but not the order of the entries.
    EXPECT_EQ(p.files(), (std::map<std::string, std::string>{{"A.TXT", "alpha"}, {"NEW.TXT", "new"}}));
    EXPECT_EQ(names_in(other), std::set<std::string>{"GAME.EXE"});
    EXPECT_EQ(names_in(dir.path), (std::set<std::string>{"LINK.EXE", "NEW.TXT"}));
}
