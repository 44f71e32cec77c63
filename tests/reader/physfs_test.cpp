// The PhysFS archiver: trees that ovra writes, mounted and read through PhysFS's own calls;
// names as paths; damaged archives.
#include <gtest/gtest.h>
#include <physfs.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "ovra/physfs.h"
#include "test_support.h"

using namespace ovra_test;

namespace {

// Mounts archives through PhysFS and checks that what it lists, stats and reads agrees with what
// was stored. The fixture starts PhysFS and registers the archiver before a test body runs and
// shuts PhysFS down after it, so mounts and registration do not carry over to the next test. The
// archives come from running ovra on real files, or from an ArchiveImage whose bytes are mounted
// from memory or written to disk first. The helpers turn PhysFS's lists and handles into plain
// strings, with a marker for failure, so that a test can compare one value.
class PhysfsTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(PHYSFS_init(nullptr), 0) << PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode());
        ASSERT_NE(ovra_physfs_register(), 0) << PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode());
    }
    void TearDown() override { PHYSFS_deinit(); }
};

// Copies PhysFS's list into strings before freeing it. The expected lists in the tests stand in
// byte order, so MIXED comes before M\xC3\x9CSIK: the byte I (0x49) is below 0xC3.
std::vector<std::string> listing_of(const char* dir) {
    std::vector<std::string> names;
    char** list = PHYSFS_enumerateFiles(dir);
    // A null list is a failure, while an empty directory gives a list whose first pointer is null.
    // The marker keeps the two apart in a comparison.
    if (list == nullptr) return {"<error>"};
    for (char** p = list; *p != nullptr; ++p) names.push_back(*p);
    PHYSFS_freeList(list);
    return names;
}

// The whole file through PhysFS, or "<missing>".
std::string read_whole(const char* path) {
    PHYSFS_File* f = PHYSFS_openRead(path);
    if (f == nullptr) return "<missing>";
    PHYSFS_sint64 length = PHYSFS_fileLength(f);
    // The buffer is 16 bytes longer than the file, so the read asks for more than there is: for a
    // file of 10 bytes it asks for 26 and must get 10. An archiver that ran on into the next entry
    // would return more. The max keeps a length of -1 from turning into a huge size_t.
    std::string bytes(static_cast<size_t>(std::max<PHYSFS_sint64>(length, 0)) + 16, '#');
    PHYSFS_sint64 got = PHYSFS_readBytes(f, bytes.data(), bytes.size());
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot stand in a
    // function that returns a string.
    EXPECT_EQ(got, length) << path;
    EXPECT_NE(PHYSFS_eof(f), 0) << path;
    PHYSFS_close(f);
    bytes.resize(static_cast<size_t>(std::max<PHYSFS_sint64>(got, 0)));
    return bytes;
}

// One file on disk and what it must look like once mounted. An empty mounted name takes the file
// out of the per-file checks. The seconds in the table are even because a DOS stamp keeps them in
// units of two.
struct DiskFile {
    std::string host, mounted, data;
    int year, month, day, hour, minute, second;
};

}  // namespace

TEST_F(PhysfsTest, MountsWhatOvraStoredAndReadsEveryFileWholeAndInPieces) {
    TempDir dir;
    // Parents stand before their children in this list, since mkdir makes one level at a time.
    for (const char* d : {"levels", "levels/boss", "data", "a", "b"}) mkdir((dir / d).c_str(), 0755);
    // The stamps include both ends of the DOS range, 1980-01-01 and 2107-12-31, and a leap day.
    // The order matters too: files[2] is used below as the contents of DATA/BIG.BIN.
    const DiskFile files[] = {
        {"levels/level1.lvl", "LEVELS/LEVEL1.LVL", "level one\n", 1995, 4, 3, 14, 5, 8},
        {"levels/level2.lvl", "LEVELS/LEVEL2.LVL", pattern_bytes(5000, 2), 2001, 9, 9, 9, 9, 10},
        {"data/big.bin", "DATA/BIG.BIN", pattern_bytes(3 << 20, 3), 2020, 2, 29, 23, 59, 58},
        {"empty.txt", "EMPTY.TXT", "", 1980, 1, 1, 0, 0, 0},
        {"levels/boss/final.lvl", "LEVELS/BOSS/FINAL.LVL", pattern_bytes(70001, 4), 2107, 12, 31, 23, 59, 58},
        {"readme.txt", "README.TXT", "Read me.\r\n", 1999, 12, 31, 12, 0, 0},
        {"a/x.txt", "X.TXT", "the first X.TXT\n", 2010, 6, 1, 8, 0, 0},
        {"b/x.txt", "", "the second X.TXT\n", 2011, 6, 1, 8, 0, 0},  // same stored name
    };
    for (const DiskFile& f : files) {
        write_file(dir / f.host, f.data);
        set_mtime(dir / f.host, f.year, f.month, f.day, f.hour, f.minute, f.second);
    }
    write_file(dir / "GAME.EXE", pattern_bytes(4000, 1));
    RunOptions o;
    o.cwd = dir.path;
    ASSERT_EQ(
        run_ovra({"c", "GAME.EXE", "levels/level1.lvl", "levels/level2.lvl", "data/big.bin", "empty.txt"}, o).code, 0);
    // Appending in two further runs means that the mounted archive has been rewritten since it was
    // created, so positions from the first run must still lead to the right data.
    ASSERT_EQ(run_ovra({"a", "GAME.EXE", "levels/boss/final.lvl", "readme.txt"}, o).code, 0);
    // With -e the directories are dropped from the stored names, so a/x.txt and b/x.txt both
    // become X.TXT and make the duplicate that is looked up further down.
    ASSERT_EQ(run_ovra({"-e", "a", "GAME.EXE", "a/x.txt", "b/x.txt"}, o).code, 0);

    ASSERT_NE(PHYSFS_mount((dir / "GAME.EXE").c_str(), "/", 1), 0) << PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode());
    // LEVELS appears once although three files lie below it, and X.TXT once although two entries
    // carry that name.
    EXPECT_EQ(listing_of(""), (std::vector<std::string>{"DATA", "EMPTY.TXT", "LEVELS", "README.TXT", "X.TXT"}));
    EXPECT_EQ(listing_of("LEVELS"), (std::vector<std::string>{"BOSS", "LEVEL1.LVL", "LEVEL2.LVL"}));
    EXPECT_EQ(listing_of("levels/boss"), (std::vector<std::string>{"FINAL.LVL"}));
    EXPECT_EQ(listing_of("DATA"), (std::vector<std::string>{"BIG.BIN"}));

    for (const DiskFile& f : files) {
        if (f.mounted.empty()) continue;
        SCOPED_TRACE(f.mounted);
        const char* path = f.mounted.c_str();
        PHYSFS_Stat st;
        ASSERT_NE(PHYSFS_stat(path, &st), 0);
        EXPECT_EQ(st.filetype, PHYSFS_FILETYPE_REGULAR);
        EXPECT_EQ(st.filesize, static_cast<PHYSFS_sint64>(f.data.size()));
        EXPECT_EQ(st.modtime, local_time(f.year, f.month, f.day, f.hour, f.minute, f.second));
        EXPECT_NE(st.readonly, 0);
        EXPECT_EQ(read_whole(path), f.data);

        PHYSFS_File* file = PHYSFS_openRead(path);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(PHYSFS_fileLength(file), static_cast<PHYSFS_sint64>(f.data.size()));
        const size_t size = f.data.size();
        // Offset and length pairs, in an order that seeks backwards as well as forwards. For a
        // file of 10 bytes they ask for 1000 bytes at 5, 7 at 0, 10 at 9, 5 at 10, 65536 at 3, 10
        // at 5 and 3 at 1, and must get 5, 7, 1, 0, 7, 5 and 3.
        const size_t at[][2] = {{size / 2, 1000}, {0, 7}, {size > 0 ? size - 1 : 0, 10}, {size, 5}, {size / 3, 65536},
                                {size / 2, size}, {1, 3}};
        for (const auto& piece : at) {
            // The pair {1, 3} lies beyond the end of the empty file. Without the clamp, size -
            // offset below would wrap round to a huge number.
            size_t offset = std::min(piece[0], size), length = piece[1];
            ASSERT_NE(PHYSFS_seek(file, offset), 0) << offset;
            EXPECT_EQ(PHYSFS_tell(file), static_cast<PHYSFS_sint64>(offset));
            std::string buffer(length, '#');
            PHYSFS_sint64 got = PHYSFS_readBytes(file, buffer.data(), length);
            size_t expected = std::min(length, size - offset);
            ASSERT_EQ(got, static_cast<PHYSFS_sint64>(expected)) << offset << "+" << length;
            EXPECT_EQ(buffer.substr(0, expected), f.data.substr(offset, expected)) << offset << "+" << length;
            EXPECT_EQ(PHYSFS_tell(file), static_cast<PHYSFS_sint64>(offset + expected));
        }
        // The end itself is a valid position, as the pair {size, 5} showed; one byte further is
        // refused.
        EXPECT_EQ(PHYSFS_seek(file, size + 1), 0);
        PHYSFS_close(file);
    }

    // Two entries of one name: the first; DOS compares names without regard to case.
    EXPECT_EQ(read_whole("x.txt"), "the first X.TXT\n");
    EXPECT_EQ(read_whole("Levels/Level1.lvl"), "level one\n");
    PHYSFS_Stat st;
    ASSERT_NE(PHYSFS_stat("LEVELS/BOSS", &st), 0);
    EXPECT_EQ(st.filetype, PHYSFS_FILETYPE_DIRECTORY);
    EXPECT_EQ(PHYSFS_exists("LEVELS/LEVEL3.LVL"), 0);
    EXPECT_EQ(PHYSFS_openRead("LEVELS"), nullptr);
    EXPECT_EQ(PHYSFS_openRead("GAME.EXE"), nullptr);  // the executable part is no file

    // Two files open at once read independently, each through its own stream.
    PHYSFS_File* one = PHYSFS_openRead("DATA/BIG.BIN");
    PHYSFS_File* two = PHYSFS_openRead("DATA/BIG.BIN");
    ASSERT_TRUE(one != nullptr && two != nullptr);
    char a[4], b[4];
    // Only the second handle moves, and it does so before either one reads. If the two shared a
    // position, the first would also deliver the bytes at 1000.
    ASSERT_NE(PHYSFS_seek(two, 1000), 0);
    ASSERT_EQ(PHYSFS_readBytes(one, a, 4), 4);
    ASSERT_EQ(PHYSFS_readBytes(two, b, 4), 4);
    EXPECT_EQ(std::string(a, 4), files[2].data.substr(0, 4));
    EXPECT_EQ(std::string(b, 4), files[2].data.substr(1000, 4));
    PHYSFS_close(one);
    PHYSFS_close(two);
    // PhysFS refuses to unmount an archive while files from it are open, so both handles are
    // closed first. The path must be the one that was given to the mount.
    EXPECT_NE(PHYSFS_unmount((dir / "GAME.EXE").c_str()), 0);
}

TEST_F(PhysfsTest, StoredNamesBecomePaths) {
    struct Case {
        const char* stored;
        const char* path;  // nullptr: left out of the tree
    };
    // A leading drive or backslash is dropped, and so are empty and "." components. A ".."
    // component, a colon further in, a control code or a name with nothing left keeps the entry
    // out of the tree. SUB, SUB.TXT and SUB0 test the grouping of directories: '.' is 0x2E, '/'
    // 0x2F and '0' 0x30, so in byte order SUB.TXT falls between SUB and the names below SUB/.
    const Case cases[] = {
        {"C:\\GAMES\\START.DAT", "GAMES/START.DAT"},
        {"NI\xA5O.DAT", "NI\xC3\x91O.DAT"},  // code page 437 as UTF-8
        {"M\x9ASIK\\\x8ERGER.TXT", "M\xC3\x9CSIK/\xC3\x84RGER.TXT"},
        {"CAFE.TXT", "CAFE.TXT"},
        {"\xC9\xCD\xBB.TXT", "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97.TXT"},
        {"SUB\\\\DOUBLE.TXT", "SUB/DOUBLE.TXT"},
        {".\\SUB\\.\\DOT.TXT", "SUB/DOT.TXT"},
        {"\\ROOTED.TXT", "ROOTED.TXT"},
        {"a:DRIVE.TXT", "DRIVE.TXT"},
        {"MIXED/Slash.txt", "MIXED/Slash.txt"},
        {"SUB.TXT", "SUB.TXT"},           // sorts between SUB and SUB/...
        {"SUB0\\Z.TXT", "SUB0/Z.TXT"},    // and this one behind them
        {"sub\\LOW.TXT", "sub/LOW.TXT"},  // in SUB: one directory whatever the case
        {"NODE", "NODE"},
        {"NODE\\INNER.TXT", "NODE/INNER.TXT"},
        {"..\\UP.TXT", nullptr},
        {"SUB\\..\\..\\UP2.TXT", nullptr},
        {"SUB\\C:COLON.TXT", nullptr},
        {"C:\\", nullptr},
        {"\xC3I", "\xE2\x94\x9CI"},  // as bytes, \xC3\xA1 would be á
        {"A", "A"},
        {"CTL\x1B[2J.TXT", nullptr},  // control codes, as x skips them
        {"DIR\x07\\F.TXT", nullptr},
    };
    ArchiveImage image;
    image.exec = "MZ";
    // The data repeats the stored name, so a path that led to the wrong entry would show in what
    // is read.
    for (const Case& c : cases) image.files.push_back({c.stored, std::string("data of ") + c.stored});
    // PhysFS reads from this buffer without copying it, and the null callback in the mount means
    // that it will not free it either. The string therefore has to outlive the unmount at the end
    // of the test.
    const std::string bytes = image.bytes();
    // From memory, under a name without the extension: any stream that carries the trailer.
    ASSERT_NE(PHYSFS_mountMemory(bytes.data(), bytes.size(), nullptr, "game.bin", "/", 1), 0)
        << PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode());
    for (const Case& c : cases) {
        if (c.path == nullptr) continue;
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(read_whole(c.path), std::string("data of ") + c.stored);
    }
    EXPECT_EQ(read_whole("mixed/SLASH.TXT"), "data of MIXED/Slash.txt");
    // Found as DOS finds them: by the DOS upper case of code page 437 (m\xFCsik/\xE4rger.txt, caf\xE9.txt).
    EXPECT_EQ(read_whole("m\xC3\xBCsik/\xC3\xA4rger.txt"), "data of M\x9ASIK\\\x8ERGER.TXT");
    EXPECT_EQ(read_whole("caf\xC3\xA9.txt"), "data of CAFE.TXT");
    // The UTF-8 bytes \xC3\xA1 stand for \xA0 in code page 437, which upper-cases to A. Taken as
    // code page 437 bytes they would upper-case to \xC3I, which is the name of another entry here.
    EXPECT_EQ(read_whole("\xC3\xA1"), "data of A");  // á, as ovra_find finds it
    // An overlong form is no character: \xC1\x83 is not the C of CAFE.TXT.
    EXPECT_EQ(PHYSFS_exists("\301\203AFE.TXT"), 0);
    EXPECT_EQ(listing_of("m\xC3\xBCsik"), std::vector<std::string>{"\xC3\x84RGER.TXT"});
    // One character short of a stored name: a prefix is no match.
    EXPECT_EQ(PHYSFS_exists("m\xC3\xBCsik/\xC3\xA4rger.tx"), 0);
    // The full list also proves that the entries with a null path are absent, which the loop above
    // skipped. A directory shows the spelling of its stored name, such as SUB, although
    // sub\LOW.TXT went into it as well.
    EXPECT_EQ(listing_of(""),
              (std::vector<std::string>{"A", "CAFE.TXT", "DRIVE.TXT", "GAMES", "MIXED", "M\xC3\x9CSIK",
                                        "NI\xC3\x91O.DAT", "NODE", "ROOTED.TXT", "SUB", "SUB.TXT", "SUB0",
                                        "\xE2\x94\x9CI", "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97.TXT"}));
    EXPECT_EQ(listing_of("SUB"), (std::vector<std::string>{"DOT.TXT", "DOUBLE.TXT", "LOW.TXT"}));
    EXPECT_EQ(listing_of("sub0"), (std::vector<std::string>{"Z.TXT"}));
    // A file, though a name lies below it: that one stays readable by its path.
    PHYSFS_Stat st;
    ASSERT_NE(PHYSFS_stat("NODE", &st), 0);
    EXPECT_EQ(st.filetype, PHYSFS_FILETYPE_REGULAR);
    // As a regular file NODE lists nothing, although NODE/INNER.TXT was read by its path in the
    // loop above.
    EXPECT_EQ(listing_of("NODE"), std::vector<std::string>{});
    ASSERT_NE(PHYSFS_stat("", &st), 0);
    EXPECT_EQ(st.filetype, PHYSFS_FILETYPE_DIRECTORY);
    // The entries that were left out must not turn up in the root under their last component
    // either.
    EXPECT_EQ(PHYSFS_exists("UP.TXT"), 0);
    EXPECT_EQ(PHYSFS_exists("COLON.TXT"), 0);
    EXPECT_NE(PHYSFS_unmount("game.bin"), 0);
}

// The loader's corrupt kinds: each fails to mount with PhysFS's corruption error; a plain file is
// no archive of ours; every truncation and damaged byte mounts cleanly or fails cleanly.
TEST_F(PhysfsTest, DamagedArchivesFailToMount) {
    ArchiveImage image;
    image.exec = pattern_bytes(500, 6);
    image.files.push_back({"A.TXT", "0123456789"});
    image.files.push_back({"DIR\\B.TXT", "abcde"});
    const std::string good = image.bytes();
    const size_t len = good.size(), dir = image.dir_pos(), names = image.names_pos(), header = image.header_pos();
    struct Damage {
        const char* what;
        std::function<void(std::string&)> apply;
    };
    // Offsets follow the layout of the archive. A directory record takes 22 bytes, with the
    // position at 4 and the size at 8, so dir + 22 + 8 is the size of the second file. The first
    // name record is a length byte, the five characters of A.TXT and a 0, which puts that 0 at
    // names + 6. A file_count of 200 needs 4400 bytes of directory, several times what this image
    // holds.
    const Damage damages[] = {
        {"header magic", [&](std::string& b) { b[header + 3] = 'x'; }},
        {"header_pos past the end", [&](std::string& b) { put_le32(b, len - 8, 0x7FFFFFFF); }},
        {"header_pos negative", [&](std::string& b) { put_le32(b, len - 8, -1); }},
        {"file_count negative", [&](std::string& b) { put_le16(b, header + 12, 0xFFFF); }},
        {"directory past the end", [&](std::string& b) { put_le16(b, header + 12, 200); }},
        {"names block past the end", [&](std::string& b) { put_le32(b, header + 8, int32_t(len - 10)); }},
        {"exec_size past the end", [&](std::string& b) { put_le32(b, header + 14, int32_t(len + 1)); }},
        {"name length 0", [&](std::string& b) { b[names] = 0; }},
        {"name without its 0 byte", [&](std::string& b) { b[names + 6] = 'X'; }},
        {"data past the end", [&](std::string& b) { put_le32(b, dir + 22 + 8, int32_t(len)); }},
        {"filepos + size past 2^31",
         [&](std::string& b) {
             // Each value fits a signed 32-bit field, but their sum is 0xFFFFFFE0, which is -32
             // when added in 32 bits. A bounds check done in that width would let the entry
             // through.
             put_le32(b, dir + 4, 0x7FFFFFF0);
             put_le32(b, dir + 8, 0x7FFFFFF0);
         }},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        std::string bytes = good;
        d.apply(bytes);
        EXPECT_EQ(PHYSFS_mountMemory(bytes.data(), bytes.size(), nullptr, "damaged.exe", "/", 1), 0);
        EXPECT_EQ(PHYSFS_getLastErrorCode(), PHYSFS_ERR_CORRUPT);
    }
    // Unsupported, unlike corrupt, means that no archiver recognised the data as its own.
    std::string plain = pattern_bytes(700, 1);
    EXPECT_EQ(PHYSFS_mountMemory(plain.data(), plain.size(), nullptr, "plain.exe", "/", 1), 0);
    EXPECT_EQ(PHYSFS_getLastErrorCode(), PHYSFS_ERR_UNSUPPORTED);
    // A c killed before it cut off its rollback record: the whole archive is there, and no archive.
    std::string torn = torn_append(image.exec, good.substr(image.exec.size()), good.size());
    // The rollback record stands at the end, where the trailer would be, so the data is not
    // recognised at all and the error is not the one for a corrupt archive.
    EXPECT_EQ(PHYSFS_mountMemory(torn.data(), torn.size(), nullptr, "torn.exe", "/", 1), 0);
    EXPECT_EQ(PHYSFS_getLastErrorCode(), PHYSFS_ERR_UNSUPPORTED);

    auto mount_and_read_all = [](const std::string& bytes) {
        if (PHYSFS_mountMemory(bytes.data(), bytes.size(), nullptr, "any.exe", "/", 1) == 0) {
            // PHYSFS_getLastErrorCode clears the code as it returns it, so it is fetched once and
            // kept for the comparisons and the message.
            PHYSFS_ErrorCode e = PHYSFS_getLastErrorCode();
            EXPECT_TRUE(e == PHYSFS_ERR_CORRUPT || e == PHYSFS_ERR_UNSUPPORTED) << e;
            return;
        }
        // A std::function, because the lambda calls itself by name. An ASSERT inside it leaves
        // only the current directory, so the unmount below still takes place.
        std::function<void(const std::string&)> walk = [&](const std::string& d) {
            for (const std::string& name : listing_of(d.c_str())) {
                std::string path = d.empty() ? name : d + "/" + name;
                PHYSFS_Stat st;
                ASSERT_NE(PHYSFS_stat(path.c_str(), &st), 0) << path;
                if (st.filetype == PHYSFS_FILETYPE_DIRECTORY)
                    walk(path);
                else
                    EXPECT_EQ(read_whole(path.c_str()).size(), static_cast<size_t>(st.filesize)) << path;
            }
        };
        walk("");
        EXPECT_NE(PHYSFS_unmount("any.exe"), 0);
    };
    for (size_t length = 0; length < good.size(); ++length) mount_and_read_all(good.substr(0, length));
    // Damage starts at the directory, because the bytes before it are program and file data and do
    // not shape the tree.
    for (size_t at = dir; at < good.size(); ++at) {
        // 0x5C is the backslash, which splits a name into new directories. The last value flips
        // the low bit and so differs from the original byte; the other three may equal it, and
        // then the undamaged image is mounted.
        for (unsigned value : {0x00u, 0xFFu, 0x5Cu, static_cast<unsigned char>(good[at]) ^ 0x01u}) {
            std::string bytes = good;
            bytes[at] = static_cast<char>(value);
            mount_and_read_all(bytes);
        }
    }
}

TEST_F(PhysfsTest, RegistersOncePerInitialisation) {
    // SetUp has registered the archiver already, so this is the second call within one
    // initialisation.
    EXPECT_EQ(ovra_physfs_register(), 0);
    EXPECT_EQ(PHYSFS_getLastErrorCode(), PHYSFS_ERR_DUPLICATE);
    const PHYSFS_ArchiveInfo** types = PHYSFS_supportedArchiveTypes();
    int found = 0;
    // Adds 1 for a type with the extension EXE. A refused registration that still left an entry
    // behind would make it 2.
    for (const PHYSFS_ArchiveInfo** t = types; *t != nullptr; ++t) found += std::string((*t)->extension) == "EXE";
    EXPECT_EQ(found, 1);
    // Mounting for writing is refused: the archive is read-only.
    TempDir dir;
    ArchiveImage image;
    image.exec = "MZ";
    image.files.push_back({"A.TXT", "a"});
    write_file(dir / "GAME.EXE", image.bytes());
    EXPECT_EQ(PHYSFS_setWriteDir((dir / "GAME.EXE").c_str()), 0);
}

namespace {

// a + x + b + y + c, built piece by piece (GCC 12 warns falsely of overlapping copies at -O3).
std::string numbered(const char* a, int x, const char* b, int y, const char* c) {
    // For example, numbered("D", 3, "\\F", 10, ".BIN") gives D3\F10.BIN.
    std::string s = a;
    s += std::to_string(x);
    s += b;
    s += std::to_string(y);
    s += c;
    return s;
}

}  // namespace

TEST_F(PhysfsTest, LooksUpManyEntriesAndGivesEachItsOwnStamp) {
    // Stamps that share an hour, that cross a day, and (where the zone is known) that lie in the
    // hours the clocks skip or repeat: each as mktime gives it for the whole stamp.
    const char* zone = std::getenv("TZ");
    // The value is copied because setenv may invalidate the pointer from getenv. After that, zone
    // only tells whether TZ was set at all.
    std::string saved = zone != nullptr ? zone : "";
    bool berlin = access("/usr/share/zoneinfo/Europe/Berlin", R_OK) == 0;
    if (berlin) setenv("TZ", "Europe/Berlin", 1);
    tzset();
    TempDir dir;
    ArchiveImage image;
    image.exec = "MZ";
    const int count = 3000;
    for (int k = 0; k < count; ++k) {
        StoredFile f = stored(numbered("D", k % 7, "\\F", k, ".BIN"), std::to_string(k));
        // Years count from 1900, so these are 2021 and 1999. In Berlin the clocks skipped the hour
        // from 02:00 on 28 March 2021 and repeated it on 31 October 2021. Entry 0 is 2021-03-28
        // 02:00:00, in the skipped hour, and entry 15 is 2021-10-31 02:15:30, in the repeated one.
        f.year = static_cast<uint8_t>(k % 3 == 0 ? 121 : 99);
        f.month = static_cast<uint8_t>(k % 2 == 0 ? 3 : 10);
        f.day = static_cast<uint8_t>(k % 3 == 0 ? (k % 2 == 0 ? 28 : 31) : 1 + k % 28);
        // Apart from the multiples of 5, runs of 60 entries share an hour, so a conversion kept
        // from one entry for the next is tested both where it holds and where the day differs.
        f.hour = static_cast<uint8_t>(k % 5 == 0 ? 2 : (k / 60) % 24);
        f.minute = static_cast<uint8_t>(k % 60);
        f.second = static_cast<uint8_t>((k * 2) % 60);
        image.files.push_back(f);
    }
    write_file(dir / "GAME.EXE", image.bytes());
    ASSERT_NE(PHYSFS_mount((dir / "GAME.EXE").c_str(), "/", 1), 0) << PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode());
    for (int k = 0; k < count; ++k) {
        const StoredFile& f = image.files[static_cast<size_t>(k)];
        std::string path = numbered("D", k % 7, "/F", k, ".BIN");
        std::string lower = numbered("d", k % 7, "/f", k, ".bin");
        SCOPED_TRACE(path);
        ASSERT_NE(PHYSFS_exists(lower.c_str()), 0);
        PHYSFS_Stat st;
        ASSERT_NE(PHYSFS_stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.modtime, local_time(1900 + f.year, f.month, f.day, f.hour, f.minute, f.second));
        EXPECT_EQ(st.filesize, static_cast<PHYSFS_sint64>(f.data.size()));
    }
    // Entries run from F0 to F2999 and directories from D0 to D6, so these two names lie just
    // outside.
    EXPECT_EQ(PHYSFS_exists("D1/F3000.BIN"), 0);
    EXPECT_EQ(PHYSFS_exists("D8"), 0);
    EXPECT_NE(PHYSFS_exists("d6"), 0);
    // An unset TZ means the system's zone while an empty one does not, so the variable is removed
    // again if it was not there before.
    if (zone != nullptr) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

TEST_F(PhysfsTest, MountSelfLeavesAProgramWithoutALibraryToTheOtherArchivers) {
    // This test program carries no library: no archiver claims it. (The installed examples and
    // the game project mount programs that carry one.)
    EXPECT_EQ(ovra_physfs_mount_self("/", 1), 0);
    EXPECT_EQ(PHYSFS_getLastErrorCode(), PHYSFS_ERR_UNSUPPORTED);
    // Fetching the code above has cleared it, so the text must not depend on PhysFS still holding
    // the error.
    ASSERT_NE(ovra_physfs_self_error(), nullptr);
    EXPECT_NE(std::string(ovra_physfs_self_error()).find("no files are attached"), std::string::npos);
    char** mounted = PHYSFS_getSearchPath();
    ASSERT_NE(mounted, nullptr);
    // A null first pointer is an empty search path: the failed call left nothing mounted.
    EXPECT_EQ(mounted[0], nullptr);
    PHYSFS_freeList(mounted);
}
