// Races with another process while x makes its files, made in this process through the host
// layer's table of system calls: a symbolic link put in the place of a directory the walk has
// just made, or of the directory a file is being written in. Nothing outside is touched.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <unistd.h>

#include "in_process.h"
#include "test_support.h"

using namespace ovra_test;
namespace fs = std::filesystem;

namespace {

// The link planted once, to target, and where: the name of the directory made last (and the
// handle of the directory it was made in).
struct Plant {
    std::string target;
    std::string made;
    int made_in = -1;
    bool done = false;
};
Plant plant;

void plant_link_to(const std::string& target) {
    plant = Plant();
    plant.target = target;
}

void planted(bool ok) {
    plant.done = true;
    if (!ok) std::abort();
}

// The directory just made is a link before the walk opens it.
int mkdirat_then_link(int dir, const char* path, mode_t mode) {
    const int result = ::mkdirat(dir, path, mode);
    if (result == 0 && !plant.done)
        planted(unlinkat(dir, path, AT_REMOVEDIR) == 0 && symlinkat(plant.target.c_str(), dir, path) == 0);
    return result;
}

int mkdirat_noting(int dir, const char* path, mode_t mode) {
    const int result = ::mkdirat(dir, path, mode);
    if (result == 0) {
        plant.made = path;
        plant.made_in = dir;
    }
    return result;
}

// Once the walk has opened the directory it made (and checked that it may enter it), that
// directory is moved aside and the link put in its place.
int faccessat_then_move(int dir, const char* path, int mode, int flags) {
    const int result = ::faccessat(dir, path, mode, flags);
    if (result == 0 && !plant.done && !plant.made.empty()) {
        const std::string moved = plant.made + ".moved";
        planted(renameat(plant.made_in, plant.made.c_str(), plant.made_in, moved.c_str()) == 0 &&
                symlinkat(plant.target.c_str(), plant.made_in, plant.made.c_str()) == 0);
    }
    return result;
}

// Once a file is created (named or not) in the directory NEW of the current one, NEW is moved
// aside and the link put in its place, while the file is written.
int openat_then_move(int dir, const char* path, int flags, mode_t mode) {
    const int result = ::openat(dir, path, flags, mode);
    const bool creates = (flags & O_TMPFILE) == O_TMPFILE || (flags & O_CREAT) != 0;
    if (result >= 0 && creates && !plant.done)
        planted(rename("NEW", "NEW.moved") == 0 && symlink(plant.target.c_str(), "NEW") == 0);
    return result;
}

RunOptions in_utc(const std::string& cwd) {
    RunOptions o;
    o.cwd = cwd;
    o.env = {"TZ=UTC"};
    return o;
}

// A link put in the place of a directory the walk has just made, before it is opened or once it
// is open (the made one moved aside), takes nothing outside: the file is created by the walk's
// handles, which meet the link and skip the entry.
TEST(ExtractRace, ALinkPutInPlaceOfAMadeDirectoryTakesNothingOutside) {
    struct Case {
        const char* when;
        bool after_open;
        std::map<std::string, std::string> out_after;
    };
    const std::vector<Case> cases = {
        {"before the walk opens it", false, {{"LAST.TXT", "last"}}},
        {"once the walk has opened it", true, {{"LAST.TXT", "last"}, {"NEW.moved", "/"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        ExtractScene s({stored("NEW\\F.TXT", "data"), stored("LAST.TXT", "last")});
        fs::create_directory(s.root / "outside");
        plant_link_to(s.root / "outside");
        RunResult r;
        if (c.after_open) {
            SyscallSwap noting("mkdirat", &mkdirat_noting);
            SyscallSwap moving("faccessat", &faccessat_then_move);
            r = run_in_process({"x", s.archive, "*.TXT"}, in_utc(s.out));
        } else {
            SyscallSwap linking("mkdirat", &mkdirat_then_link);
            r = run_in_process({"x", s.archive, "*.TXT"}, in_utc(s.out));
        }
        EXPECT_TRUE(plant.done);
        EXPECT_EQ(r.out, s.head() + "Skipping NEW\\F.TXT: NEW is a symbolic link!\n" + copied("LAST.TXT") + kDone);
        EXPECT_EQ(r.code, 255);
        EXPECT_EQ(tree(s.root / "outside"), (std::map<std::string, std::string>{}));
        std::map<std::string, std::string> out = tree(s.out);
        EXPECT_EQ(out["NEW"], "-> " + (s.root / "outside"));
        out.erase("NEW");  // the planted link
        EXPECT_EQ(out, c.out_after);
    }
}

// The undo that removes an incomplete file goes by its directory's handle: a link put in that
// directory's place while the file is written leads nowhere, and the user's file of that name
// outside stays.
TEST(ExtractRace, TheIncompleteFileIsRemovedWhereItWasMade) {
    ExtractScene s({stored("NEW\\BIG.DAT", pattern_bytes(5000, 2))});
    fs::create_directory(s.root / "outside");
    write_file(s.root / "outside/BIG.DAT", "the user's, outside");
    plant_link_to(s.root / "outside");
    RunOptions o = in_utc(s.out);
    o.fsize_limit = 1000;
    SyscallSwap moving("openat", &openat_then_move);
    RunResult r = run_in_process({"x", s.archive, "*.DAT"}, o);
    EXPECT_TRUE(plant.done);
    EXPECT_EQ(r.out, s.head() + "Can't write NEW\\BIG.DAT: File too large!\n");
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(tree(s.root / "outside"), (std::map<std::string, std::string>{{"BIG.DAT", "the user's, outside"}}));
    std::map<std::string, std::string> out = tree(s.out);
    out.erase("NEW");  // the planted link
    EXPECT_EQ(out, (std::map<std::string, std::string>{{"NEW.moved", "/"}}));
}

}  // namespace
