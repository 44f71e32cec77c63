// Rebuilds on file systems that share blocks (XFS, btrfs): the unchanged front of the old
// archive is cloned into the new one. The result must be byte for byte what a copy gives,
// with the same output, the blocks must really be shared, and a failure after the clone
// must leave the old archive as it was. The file systems are loop-mounted images; where
// that is not possible here the tests are skipped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "in_process.h"
#include "test_support.h"

using namespace ovra_test;

namespace {

// A file system that shares no blocks, as ext4: a clone is refused, and the kernel's copy
// writes the bytes anew.
int ioctl_without_clone(int fd, unsigned long request, void* arg) {
    if (request == FICLONERANGE || request == FICLONE) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return ::ioctl(fd, request, arg);
}

ssize_t copy_without_sharing(int from, loff_t* from_offset, int to, loff_t* to_offset, size_t length, unsigned) {
    if (from_offset != nullptr || to_offset != nullptr) {
        errno = EINVAL;
        return -1;
    }
    if (length == 0) return 0;
    std::vector<char> bytes(length);
    ssize_t n = read(from, bytes.data(), length);
    return n <= 0 ? n : write(to, bytes.data(), static_cast<size_t>(n));
}

// True when the extent holding byte `offset` of the file is shared with another file.
bool block_shared(const std::string& path, uint64_t offset) {
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    fsync(fd);
    std::vector<char> space(sizeof(fiemap) + 4 * sizeof(fiemap_extent));
    auto* map = reinterpret_cast<fiemap*>(space.data());
    map->fm_start = offset;
    map->fm_length = 1;
    map->fm_flags = FIEMAP_FLAG_SYNC;
    map->fm_extent_count = 4;
    bool shared = ioctl(fd, FS_IOC_FIEMAP, map) == 0 && map->fm_mapped_extents > 0 &&
                  (map->fm_extents[0].fe_flags & FIEMAP_EXTENT_SHARED) != 0;
    close(fd);
    return shared;
}

// The exec part is no multiple of a block, so the shared part ends inside an entry.
ArchiveImage three_file_archive() {
    ArchiveImage a;
    a.exec = pattern_bytes(300001, 11);
    a.files = {
        {"A.DAT", pattern_bytes(1100000, 12)}, {"B.DAT", pattern_bytes(70000, 13)}, {"C.DAT", pattern_bytes(5000, 14)}};
    return a;
}

// One work directory: the archive, a hard link that keeps the old archive's blocks alive,
// and disk files older than the stored entries (they replace those under u and f).
void prepare(const std::string& dir) {
    write_file(dir + "/GAME.EXE", three_file_archive().bytes());
    set_mtime(dir + "/GAME.EXE", 1999, 1, 1, 12, 0, 0);
    ASSERT_EQ(link((dir + "/GAME.EXE").c_str(), (dir + "/KEEP.EXE").c_str()), 0);
    write_file(dir + "/B.DAT", pattern_bytes(90000, 21));
    write_file(dir + "/C.DAT", pattern_bytes(7000, 22));
    write_file(dir + "/NEW.TXT", pattern_bytes(10000, 23));
    for (const char* name : {"/B.DAT", "/C.DAT", "/NEW.TXT"}) set_mtime(dir + name, 1990, 6, 1, 12, 0, 0);
}

// A run in this process; without clone, on a file system that shares no blocks.
RunResult run_in(const std::string& dir, const std::vector<std::string>& args, bool clone, long fsize_limit = -1) {
    RunOptions o;
    o.cwd = dir;
    o.fsize_limit = fsize_limit;
    if (clone) return run_in_process(args, o);
    SyscallSwap no_clone("ioctl", &ioctl_without_clone);
    SyscallSwap no_sharing("copy_file_range", &copy_without_sharing);
    return run_in_process(args, o);
}

class Cloning : public ::testing::TestWithParam<const char*> {};

TEST_P(Cloning, RebuildsAreByteIdenticalToCopiesAndShareBlocks) {
    OVRA_POSIX_ONLY("loop mounts and block cloning");
    MountedFs disk(GetParam(), "320M");
    if (!disk.mounted) GTEST_SKIP() << disk.why;
    struct Case {
        std::vector<std::string> args;
        uint64_t shared_at;  // a byte in the part that is cloned
        bool changes;        // the new archive differs from the old one
    };
    const std::vector<Case> cases = {
        {{"a", "GAME.EXE", "NEW.TXT"}, 1300000, true},    // every entry kept: all whole blocks shared
        {{"u", "GAME.EXE", "B.DAT"}, 1300000, true},      // exec and A.DAT before the replaced entry
        {{"f", "GAME.EXE", "C.DAT"}, 1400000, true},      // only the last entry changes
        {{"d", "GAME.EXE", "B.DAT"}, 1300000, true},      // the entries behind B.DAT move
        {{"d", "GAME.EXE", "GAME.EXE"}, 1400000, false},  // the exec warning: nothing changes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[2]);
        std::string cloned = disk.mnt + "/cloned", copied = disk.mnt + "/copied";
        ASSERT_EQ(std::system(("rm -rf " + cloned + " " + copied).c_str()), 0);
        ASSERT_EQ(mkdir(cloned.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(copied.c_str(), 0755), 0);
        prepare(cloned);
        prepare(copied);
        RunResult with = run_in(cloned, c.args, true);
        RunResult without = run_in(copied, c.args, false);
        EXPECT_EQ(with.code, 0) << with.out;
        EXPECT_EQ(without.code, 0) << without.out;
        EXPECT_EQ(with.out, without.out);  // every entry with its lines, cloned or copied
        std::string archive = read_file(cloned + "/GAME.EXE");
        EXPECT_TRUE(archive == read_file(copied + "/GAME.EXE"));
        EXPECT_EQ(archive != three_file_archive().bytes(), c.changes);
        EXPECT_TRUE(read_file(cloned + "/KEEP.EXE") == three_file_archive().bytes());
        EXPECT_TRUE(block_shared(cloned + "/GAME.EXE", 0));
        EXPECT_TRUE(block_shared(cloned + "/GAME.EXE", c.shared_at));
        EXPECT_FALSE(block_shared(copied + "/GAME.EXE", 0));
        EXPECT_FALSE(file_exists(cloned + "/~OVRA~~~.TMP"));
    }
}

// The temporary file may grow only a little past the cloned part: the copy behind it fails.
TEST_P(Cloning, AFailureAfterTheCloneLeavesTheOldArchive) {
    OVRA_POSIX_ONLY("loop mounts and block cloning");
    MountedFs disk(GetParam(), "320M");
    if (!disk.mounted) GTEST_SKIP() << disk.why;
    std::string dir = disk.mnt + "/work";
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    prepare(dir);
    const std::string before = read_file(dir + "/GAME.EXE");
    const long data_end = 300001 + 1100000 + 70000 + 5000;
    const long cloned = data_end / 4096 * 4096;
    for (const char* command : {"a", "d"}) {
        SCOPED_TRACE(command);
        RunResult r =
            run_in(dir, {command, "GAME.EXE", command[0] == 'a' ? "NEW.TXT" : "NONE.DAT"}, true, cloned + 100);
        EXPECT_EQ(r.code, 255) << r.out;
        EXPECT_NE(r.out.find("Can't write ~OVRA~~~.TMP: File too large!\n"), std::string::npos) << r.out;
        EXPECT_TRUE(read_file(dir + "/GAME.EXE") == before);
        EXPECT_FALSE(file_exists(dir + "/~OVRA~~~.TMP"));
    }
}

INSTANTIATE_TEST_SUITE_P(FileSystems, Cloning, ::testing::Values("xfs", "btrfs"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
