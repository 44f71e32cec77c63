// The reader library in-process: entries, lookup, reads, open errors, cost, hostile bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ovra/reader.h"
#include "test_support.h"

#ifdef _WIN32
#include <direct.h>
#include <io.h>
#include <windows.h>
#endif

using namespace ovra_test;

namespace {

#ifdef _WIN32
// The POSIX calls of these tests, on the C run-time descriptors that the library hands out.
ssize_t pread(int fd, void* buffer, size_t n, int64_t pos) {
    // ReadFile takes the position from this structure, split into two 32-bit halves: 0x100000010
    // becomes Offset 0x10 and OffsetHigh 1.
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(static_cast<uint64_t>(pos));
    at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(pos) >> 32);
    DWORD got = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), buffer, static_cast<DWORD>(n), &got, &at)) return -1;
    return static_cast<ssize_t>(got);
}
int make_directory(const std::string& path) { return _mkdir(path.c_str()); }
#else
int make_directory(const std::string& path) { return mkdir(path.c_str(), 0755); }
// Lets the same open call compile where descriptors have no text mode; or-ing in 0 changes
// nothing.
constexpr int O_BINARY = 0;
#endif

// Opens an archive for the length of a scope. After a failed open the archive is null, which
// ovra_close accepts, so the destructor needs no test. Copying is deleted because two copies would
// close the same archive.
struct Opened {
    ovra_archive* archive = nullptr;
    ovra_error error = OVRA_OK;
    explicit Opened(const std::string& path) { error = ovra_open(path.c_str(), &archive); }
    ~Opened() { ovra_close(archive); }
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;
};

ovra_entry entry_at(const ovra_archive* a, size_t index) {
    ovra_entry e;
    EXPECT_EQ(ovra_entry_at(a, index, &e), OVRA_OK);
    return e;
}

// Returns the full path of the file it wrote, ready to be passed to Opened or ovra_open.
std::string write_image(const TempDir& dir, const std::string& bytes, const std::string& name = "GAME.EXE") {
    write_file(dir / name, bytes);
    return dir / name;
}

// Three entries behind a program of 1000 bytes, so their data starts at 1000, 1010 and 1015. Years
// count from 1900: 80 and 207 are 1980 and 2107, the first and last that a DOS date can hold.
// Several tests rely on this order and these contents.
ArchiveImage sample_image() {
    ArchiveImage image;
    image.exec = pattern_bytes(1000, 3);
    image.files.push_back({"A.TXT", "0123456789", 95, 4, 3, 14, 5, 8});
    image.files.push_back({"SUB\\B.DAT", "abcde", 207, 12, 31, 23, 59, 58});
    image.files.push_back({"EMPTY", "", 80, 1, 1, 0, 0, 0});
    return image;
}

}  // namespace

TEST(Reader, HandsOutEntriesWithPositionsSizesAndStamps) {
    TempDir dir;
    std::string bytes = sample_image().bytes();
    Opened o(write_image(dir, bytes));
    ASSERT_EQ(o.error, OVRA_OK);
    EXPECT_EQ(ovra_entry_count(o.archive), 3u);
    EXPECT_EQ(ovra_exec_size(o.archive), 1000u);

    struct Expected {
        const char* name;
        uint64_t offset, size;
        unsigned year, month, day, hour, minute, second;
        uint16_t dos_date, dos_time;
    };
    // A DOS date is the year since 1980 shifted by 9, the month by 5, and the day; a DOS time is
    // the hour shifted by 11, the minute by 5, and half the seconds. For A.TXT that makes 7680 +
    // 128 + 3 = 7811 and 28672 + 160 + 4 = 28836. The year 2107 gives 127, the largest value that
    // fits in 7 bits.
    const Expected expected[] = {
        {"A.TXT", 1000, 10, 1995, 4, 3, 14, 5, 8, 15 << 9 | 4 << 5 | 3, 14 << 11 | 5 << 5 | 4},
        {"SUB\\B.DAT", 1010, 5, 2107, 12, 31, 23, 59, 58, 127 << 9 | 12 << 5 | 31, 23 << 11 | 59 << 5 | 29},
        {"EMPTY", 1015, 0, 1980, 1, 1, 0, 0, 0, 0 << 9 | 1 << 5 | 1, 0},
    };
    for (size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(expected[k].name);
        ovra_entry e = entry_at(o.archive, k);
        EXPECT_STREQ(e.name, expected[k].name);
        EXPECT_EQ(e.name_length, std::strlen(expected[k].name));
        EXPECT_EQ(e.offset, expected[k].offset);
        EXPECT_EQ(e.size, expected[k].size);
        EXPECT_EQ(e.year, expected[k].year);
        EXPECT_EQ(e.month, expected[k].month);
        EXPECT_EQ(e.day, expected[k].day);
        EXPECT_EQ(e.hour, expected[k].hour);
        EXPECT_EQ(e.minute, expected[k].minute);
        EXPECT_EQ(e.second, expected[k].second);
        EXPECT_EQ(e.dos_date, expected[k].dos_date);
        EXPECT_EQ(e.dos_time, expected[k].dos_time);
        // The position and size are good for a caller's own pread on the handle's descriptor.
        std::string own(e.size, '\0');
        // Reading 0 bytes for EMPTY must also return 0, which is its size.
        EXPECT_EQ(pread(ovra_fd(o.archive), own.data(), own.size(), static_cast<off_t>(e.offset)),
                  static_cast<ssize_t>(e.size));
        EXPECT_EQ(own, bytes.substr(e.offset, e.size));
    }
    ovra_entry unused;
    // The valid indexes are 0 to 2, so the count itself is the first one refused.
    EXPECT_EQ(ovra_entry_at(o.archive, 3, &unused), OVRA_E_INVALID);
}

TEST(Reader, FindComparesNamesAsDos) {
    TempDir dir;
    ArchiveImage image;
    image.exec = "MZ";
    // The expected indexes below count along this list from 0. README.TXT is stored at 0 and again
    // at 2, and no query may answer 2.
    for (const char* name : {"README.TXT", "C:\\GAMES\\LEVEL1.DAT", "README.TXT", "\x84.TXT", "M\x9ASIK\\NI\xA5O.DAT",
                             "CAFE.TXT", "\xE2\x82\xAC.DAT", "\xC3I", "A"})
        image.files.push_back({name, name});
    Opened o(write_image(dir, image.bytes()));
    ASSERT_EQ(o.error, OVRA_OK);

    struct Case {
        const char* query;
        ovra_error error;
        size_t index;
    };
    // clang-format off
    const Case cases[] = {
        {"README.TXT", OVRA_OK, 0},  // duplicates: the first in directory order
        {"readme.txt", OVRA_OK, 0},
        {"ReadMe.Txt", OVRA_OK, 0},
        {"c:\\games\\level1.dat", OVRA_OK, 1},
        {"C:/GAMES/LEVEL1.DAT", OVRA_OK, 1},
        {"c:/games\\Level1.dat", OVRA_OK, 1},
        {"\x84.TXT", OVRA_OK, 3},
        {"\x8E.TXT", OVRA_OK, 3},  // DOS upper case of \x84 (ä) is \x8E (Ä)
        {"ä.txt", OVRA_OK, 3},     // UTF-8 names are taken in code page 437
        {"Ä.TXT", OVRA_OK, 3},
        {"müsik/niño.dat", OVRA_OK, 4},
        {"MÜSIK\\NIÑO.DAT", OVRA_OK, 4},
        {"m\x81sik\\ni\xA4o.dat", OVRA_OK, 4},  // not UTF-8: code page 437 bytes as they are
        {"café.txt", OVRA_OK, 5},                 // é upper-cases to E, as DOS names it
        {"CAFÉ.TXT", OVRA_E_NOT_FOUND, 0},       // É (\x90) is a letter of its own
        {"caf€.txt", OVRA_E_NOT_FOUND, 0},       // no code page 437 form
        {"\xE2\x82\xAC.DAT", OVRA_OK, 6},         // stored bytes that are UTF-8 too: found by themselves
        {"á", OVRA_OK, 8},       // \xA0 upper-cases to A; its own bytes \xC3\xA1 are not \xC3I
        {"\xC3I", OVRA_OK, 7},
        {"\xC3i", OVRA_OK, 7},   // not UTF-8: code page 437 bytes, compared in upper case
        {"LEVEL1.DAT", OVRA_E_NOT_FOUND, 0},  // the whole stored name counts
        {"README.TX", OVRA_E_NOT_FOUND, 0},
        {"README.TXT ", OVRA_E_NOT_FOUND, 0},
        {"README.TXTX", OVRA_E_NOT_FOUND, 0},
        {"", OVRA_E_NOT_FOUND, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        // There are nine entries, so 99 cannot pass for an index that ovra_find wrote.
        size_t index = 99;
        EXPECT_EQ(ovra_find(o.archive, c.query, &index), c.error);
        if (c.error == OVRA_OK) {
            EXPECT_EQ(index, c.index);
        }
    }
    size_t index;
    EXPECT_EQ(ovra_find(o.archive, nullptr, &index), OVRA_E_INVALID);
    EXPECT_EQ(ovra_find(nullptr, "README.TXT", &index), OVRA_E_INVALID);
}

TEST(Reader, FindGoesThroughTheIndexOverManyEntries) {
    TempDir dir;
    ArchiveImage image;
    image.exec = "MZ";
    // The longest of these names, such as D12\F3999, has 9 characters and takes 11 bytes with its
    // length byte and its 0. All 4000 need at most 44000 bytes, which leaves room for the names
    // added below.
    const size_t count = 4000;  // the names block holds at most 64 KiB
    auto name_of = [](size_t k) {
        std::string name = "D";  // piece by piece (GCC 12 warns falsely of overlapping copies at -O3)
        name += std::to_string(k % 13);
        name += "\\F";
        name += std::to_string(k);
        return name;
    };
    for (size_t k = 0; k < count; ++k) image.files.push_back({name_of(k), ""});
    // Names of one lookup form: the first is found by either spelling, each by its own bytes
    // only where no earlier one matches them as well.
    image.files.push_back({"SAME.TXT", ""});
    // SAME.TXT is at index 4000, this one at 4001, then SAME/TXT at 4002 and SAME\TXT at 4003.
    // Case and the kind of slash do not count, so a lookup answers 4000 or 4002 and not the later
    // twin.
    image.files.push_back({"same.txt", ""});
    image.files.push_back({"SAME/TXT", ""});
    image.files.push_back({"SAME\\TXT", ""});
    const std::string longest(253, 'L');  // a record of 255 bytes: length byte, name, 0
    image.files.push_back({longest, ""});
    Opened o(write_image(dir, image.bytes()));
    ASSERT_EQ(o.error, OVRA_OK);
    for (size_t k = 0; k < count; ++k) {
        std::string lower = name_of(k);
        // Changes both the case and the separator, so D9\F9 is looked up as d9/f9 and cannot be
        // found by comparing bytes alone.
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](char c) { return c == '\\' ? '/' : std::tolower(c); });
        size_t index = SIZE_MAX;
        // ASSERT stops at the first name that is not found, where a broken index would otherwise
        // report thousands of failures.
        ASSERT_EQ(ovra_find(o.archive, lower.c_str(), &index), OVRA_OK) << lower;
        ASSERT_EQ(index, k) << lower;
    }
    struct Case {
        std::string query;
        ovra_error error;
        size_t index;
    };
    // D9\F4000 is exactly what name_of would give for entry 4000, as 4000 % 13 is 9, so it fails
    // only because the entries end at 3999. The query of 254 letters is one longer than the
    // longest stored name and must not match by its first 253.
    const Case cases[] = {
        {"same.txt", OVRA_OK, count},
        {"SAME.TXT", OVRA_OK, count},
        {"same/txt", OVRA_OK, count + 2},
        {"Same\\Txt", OVRA_OK, count + 2},
        {longest, OVRA_OK, count + 4},
        {std::string(253, 'l'), OVRA_OK, count + 4},
        {longest + "L", OVRA_E_NOT_FOUND, 0},
        {std::string(2000, 'L'), OVRA_E_NOT_FOUND, 0},  // longer than any name could be
        {"D9\\F4000", OVRA_E_NOT_FOUND, 0},
    };
    for (const Case& c : cases) {
        // Cut to 20 characters because one query is 2000 long.
        SCOPED_TRACE(c.query.substr(0, 20));
        size_t index = SIZE_MAX;
        EXPECT_EQ(ovra_find(o.archive, c.query.c_str(), &index), c.error);
        if (c.error == OVRA_OK) {
            EXPECT_EQ(index, c.index);
        }
    }
}

TEST(Reader, VersionOfTheLibraryIsThatOfItsHeaders) {
    // The function answers for the library that was linked, the macro for the headers that this
    // test was compiled with.
    EXPECT_EQ(ovra_version(), OVRA_VERSION);
    EXPECT_EQ(OVRA_VERSION, OVRA_VERSION_NUMBER(OVRA_VERSION_MAJOR, OVRA_VERSION_MINOR, OVRA_VERSION_PATCH));
    // The parts compare as numbers: 1.10.0 is later than 1.2.0, although as text it would sort
    // before it.
    EXPECT_LT(OVRA_VERSION_NUMBER(1, 2, 0), OVRA_VERSION_NUMBER(1, 10, 0));
}

TEST(Reader, ReadsWholeFromOffsetsAndPastTheEnd) {
    TempDir dir;
    ArchiveImage image;
    image.exec = pattern_bytes(300, 5);
    std::string data = pattern_bytes(100, 9);
    image.files.push_back({"DATA.BIN", data});
    image.files.push_back({"EMPTY", ""});
    image.files.push_back({"NEXT.BIN", pattern_bytes(50, 11)});
    Opened o(write_image(dir, image.bytes()));
    ASSERT_EQ(o.error, OVRA_OK);

    struct Case {
        size_t index;
        uint64_t offset;
        size_t length;
        ovra_error error;
        size_t got;
    };
    // clang-format off
    const Case cases[] = {
        {0, 0, 100, OVRA_OK, 100},    {0, 0, 4096, OVRA_OK, 100},  // never into the next entry
        {0, 10, 20, OVRA_OK, 20},     {0, 90, 20, OVRA_OK, 10},    {0, 99, 5, OVRA_OK, 1},
        {0, 100, 5, OVRA_OK, 0},      {0, 0, 0, OVRA_OK, 0},       {0, 101, 1, OVRA_E_OFFSET, 0},
        {0, UINT64_MAX, 1, OVRA_E_OFFSET, 0},                      {1, 0, 10, OVRA_OK, 0},
        {1, 1, 10, OVRA_E_OFFSET, 0}, {3, 0, 10, OVRA_E_INVALID, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "index " << c.index << " offset " << c.offset << " length " << c.length);
        std::string buffer(4096, '#');
        // Neither 0 nor an expected count, so the comparison below shows that the count is set on
        // failure too.
        size_t got = 77;
        EXPECT_EQ(ovra_read(o.archive, c.index, c.offset, buffer.data(), c.length, &got), c.error);
        EXPECT_EQ(got, c.got);
        if (c.index == 0 && c.error == OVRA_OK) {
            EXPECT_EQ(buffer.substr(0, got), data.substr(c.offset, got));
        }
        // Covers the failed reads as well: their count is 0, so the whole buffer must still hold
        // its filling.
        EXPECT_EQ(buffer.substr(got), std::string(4096 - got, '#'));  // nothing written behind
    }
    // A null buffer is refused when bytes are asked for. The next call asks for none, so there it
    // is the null archive that is refused.
    EXPECT_EQ(ovra_read(o.archive, 0, 0, nullptr, 10, nullptr), OVRA_E_INVALID);
    EXPECT_EQ(ovra_read(nullptr, 0, 0, nullptr, 0, nullptr), OVRA_E_INVALID);
}

TEST(Reader, OpenErrors) {
    TempDir dir;
    write_file(dir / "PLAIN.EXE", pattern_bytes(5000, 1));
    write_file(dir / "EMPTY.EXE", "");
    write_file(dir / "SHORT.EXE", "Ovra");
    // Seven bytes, one fewer than the trailer takes, although the file ends in the right letters.
    // SHORT.EXE has those letters alone.
    write_file(dir / "SEVEN.EXE", "123Ovra");
    // A complete archive with one byte behind it. The trailer counts only at the very end of the
    // file, so this is no archive.
    write_file(dir / "NOTAIL.EXE", sample_image().bytes() + "x");
    make_directory(dir / "FOLDER");
    // A c killed while it appended: the program, the archive whole or in part, the rollback record.
    const std::string archive = sample_image().bytes(), program = sample_image().exec;
    write_file(dir / "TORN.EXE", torn_append(program, archive.substr(program.size()), archive.size()));
    // Only the first 5 bytes of the appended part arrived, while the record is still given the
    // full size that was planned.
    write_file(dir / "TORNHALF.EXE", torn_append(program, archive.substr(program.size(), 5), archive.size()));

    struct Case {
        const char* name;
        ovra_error error;
        int err;  // errno after OVRA_E_OPEN
    };
    // clang-format off
    const Case cases[] = {
        {"MISSING.EXE", OVRA_E_OPEN, ENOENT},      {"FOLDER", OVRA_E_OPEN, EISDIR},
        {"PLAIN.EXE", OVRA_E_NOT_ARCHIVE, 0},      {"EMPTY.EXE", OVRA_E_NOT_ARCHIVE, 0},
        {"SHORT.EXE", OVRA_E_NOT_ARCHIVE, 0},      {"SEVEN.EXE", OVRA_E_NOT_ARCHIVE, 0},
        {"NOTAIL.EXE", OVRA_E_NOT_ARCHIVE, 0},     {"TORN.EXE", OVRA_E_NOT_ARCHIVE, 0},
        {"TORNHALF.EXE", OVRA_E_NOT_ARCHIVE, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ovra_archive* a = reinterpret_cast<ovra_archive*>(&dir);  // must be reset to NULL
        // Cleared so that the value compared below can only come from this call, and not from an
        // earlier one.
        errno = 0;
        EXPECT_EQ(ovra_open((dir / c.name).c_str(), &a), c.error);
        // Only the cases that cannot be opened set an errno to compare; for the others the table
        // holds 0 and errno is not looked at.
        if (c.err != 0) {
            EXPECT_EQ(errno, c.err);
        }
        EXPECT_EQ(a, nullptr);
    }
    // The test program carries no library.
    ovra_archive* self = nullptr;
    EXPECT_EQ(ovra_open_self(&self), OVRA_E_NOT_ARCHIVE);
    EXPECT_EQ(self, nullptr);
    EXPECT_NE(std::string(ovra_error_text(OVRA_E_NOT_ARCHIVE)).find("no files are attached"), std::string::npos);
    // A null path and a null place for the result are errors of the caller, while a descriptor of
    // -1 counts as a failure to open.
    EXPECT_EQ(ovra_open(nullptr, &self), OVRA_E_INVALID);
    EXPECT_EQ(ovra_open("x", nullptr), OVRA_E_INVALID);
    EXPECT_EQ(ovra_open_fd(-1, &self), OVRA_E_OPEN);
}

TEST(Reader, OpenFdLeavesTheCallersDescriptorOpen) {
    TempDir dir;
    int fd = open(write_image(dir, sample_image().bytes()).c_str(), O_RDONLY | O_BINARY);
    ASSERT_GE(fd, 0);
    ovra_archive* a = nullptr;
    ASSERT_EQ(ovra_open_fd(fd, &a), OVRA_OK);
    // The archive works on a descriptor of its own. That is why closing it below leaves the
    // caller's usable, as the pread shows.
    EXPECT_NE(ovra_fd(a), fd);
    EXPECT_EQ(ovra_entry_count(a), 3u);
    ovra_close(a);
    char byte;
    EXPECT_EQ(pread(fd, &byte, 1, 0), 1);
    close(fd);
    // Closing a null archive does nothing; the destructor of Opened depends on this.
    ovra_close(nullptr);
}

namespace {

// An archive in memory for ovra_open_callback; reads from the fail_at-th call on fail.
struct MemoryFile {
    std::string bytes;
    int calls = 0;
    int fail_at = -1;
};

int read_memory(void* context, uint64_t position, void* buffer, size_t length) {
    MemoryFile* m = static_cast<MemoryFile*>(context);
    // The count goes up whether the call fails or not, so m.calls is the number of the next call.
    if (m->calls++ == m->fail_at && m->fail_at >= 0) return 1;
    // The position is checked first, so the subtraction cannot wrap, and no sum is formed that
    // could overflow. With 12 bytes, a read of 5 at 10 fails because only 2 are left: a read is
    // served in full or not at all.
    if (position > m->bytes.size() || length > m->bytes.size() - position) return 1;
    std::memcpy(buffer, m->bytes.data() + position, length);
    return 0;
}

}  // namespace

TEST(Reader, OpensBytesThatTheCallerSupplies) {
    MemoryFile m;
    m.bytes = sample_image().bytes();
    ovra_archive* a = nullptr;
    ASSERT_EQ(ovra_open_callback(read_memory, &m, m.bytes.size(), &a), OVRA_OK);
    EXPECT_EQ(m.calls, 4);  // trailer, header, directory, names
    EXPECT_EQ(ovra_entry_count(a), 3u);
    // Bytes from a callback have no descriptor behind them, and -1 says so.
    EXPECT_EQ(ovra_fd(a), -1);
    EXPECT_STREQ(entry_at(a, 1).name, "SUB\\B.DAT");
    char buffer[8] = {};
    size_t got = 0;
    // Asks for 8 bytes from offset 2 of the 5 in "abcde" and gets the last 3.
    EXPECT_EQ(ovra_read(a, 1, 2, buffer, sizeof buffer, &got), OVRA_OK);
    EXPECT_EQ(std::string(buffer, got), "cde");
    // Makes the very next read fail, however many have gone before. The count must then fall back
    // from 3 to 0.
    m.fail_at = m.calls;
    EXPECT_EQ(ovra_read(a, 0, 0, buffer, sizeof buffer, &got), OVRA_E_READ);
    EXPECT_EQ(got, 0u);
    ovra_close(a);

    // Each of the four reads of opening failing in turn; a length that the bytes do not back.
    for (int fail_at = 0; fail_at < 4; ++fail_at) {
        SCOPED_TRACE(fail_at);
        // Restarting the count makes fail_at pick the read within this attempt: 0 is the trailer
        // and 3 the names.
        m.calls = 0;
        m.fail_at = fail_at;
        EXPECT_EQ(ovra_open_callback(read_memory, &m, m.bytes.size(), &a), OVRA_E_READ);
        // On the first round the variable still holds the archive closed above, so this shows that
        // a failed open clears it.
        EXPECT_EQ(a, nullptr);
    }
    // Switches the failure off for all that follows, including the copy in damaged.
    m.fail_at = -1;
    // Opening starts at the end of the stated length, so its first read reaches one byte beyond
    // the real data and read_memory refuses it.
    EXPECT_EQ(ovra_open_callback(read_memory, &m, m.bytes.size() + 1, &a), OVRA_E_READ);
    MemoryFile plain;
    plain.bytes = pattern_bytes(100, 3);
    EXPECT_EQ(ovra_open_callback(read_memory, &plain, plain.bytes.size(), &a), OVRA_E_NOT_ARCHIVE);
    MemoryFile damaged = m;
    // The trailer still stands, so this is recognised as an archive, and only its header is wrong:
    // corrupt, where the plain bytes above were no archive.
    damaged.bytes[ArchiveImage(sample_image()).header_pos()] = 'X';
    EXPECT_EQ(ovra_open_callback(read_memory, &damaged, damaged.bytes.size(), &a), OVRA_E_CORRUPT);
    EXPECT_EQ(ovra_open_callback(nullptr, &m, m.bytes.size(), &a), OVRA_E_INVALID);
    EXPECT_EQ(ovra_open_callback(read_memory, &m, m.bytes.size(), nullptr), OVRA_E_INVALID);
}

// Paths are UTF-8 on every system; on Windows this is the conversion to a wide path.
TEST(Reader, OpensAPathOfNonAsciiCharacters) {
    TempDir dir;
    // Code page 437 has neither the euro sign nor the Chinese characters, so this path opens only
    // if it is not converted the way stored names are.
    std::string name = "\xC3\x84rger \xE2\x82\xAC \xE6\xB8\xB8\xE6\x88\x8F.exe";  // Ärger € 游戏.exe
    write_file(dir / name, sample_image().bytes());
    Opened o(dir / name);
    ASSERT_EQ(o.error, OVRA_OK);
    EXPECT_EQ(ovra_entry_count(o.archive), 3u);
}

TEST(Reader, ZeroStoredFilesIsAnEmptyLibrary) {
    TempDir dir;
    ArchiveImage image;
    image.exec = pattern_bytes(64, 2);
    Opened o(write_image(dir, image.bytes()));
    ASSERT_EQ(o.error, OVRA_OK);
    // A count of 0 comes with a successful open, so a program with an empty library stays distinct
    // from one that carries none.
    EXPECT_EQ(ovra_entry_count(o.archive), 0u);
    EXPECT_EQ(ovra_exec_size(o.archive), 64u);
    size_t index;
    EXPECT_EQ(ovra_find(o.archive, "A.TXT", &index), OVRA_E_NOT_FOUND);
}

TEST(Reader, ErrorTextsAreDistinct) {
    std::vector<std::string> seen;
    // Relies on the codes running without a gap from OVRA_OK to OVRA_E_NO_MEMORY; a code added
    // behind the last one would not be covered until this bound moves.
    for (int code = OVRA_OK; code <= OVRA_E_NO_MEMORY; ++code) {
        std::string text = ovra_error_text(code);
        EXPECT_FALSE(text.empty());
        // Counted before the text is added to the list, so the expected number is 0.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), text), 0) << text;
        seen.push_back(text);
    }
    // The values just outside the range at either end share one fallback text.
    EXPECT_STREQ(ovra_error_text(-1), "unknown error");
    EXPECT_STREQ(ovra_error_text(OVRA_E_NO_MEMORY + 1), "unknown error");
}

namespace {

// The process's read counters: bytes and read calls (pread included), as they stand before this
// read of them, or, with after_this_read, counting it too.
bool read_counters(long long* bytes, long long* calls, bool after_this_read) {
#ifdef _WIN32
    // False makes the caller skip its test instead of comparing numbers that belong to another
    // process.
    return false;  // under Wine, /proc/self/io is there but counts another process
#endif
    int fd = open("/proc/self/io", O_RDONLY);
    if (fd < 0) return false;
    // One byte is held back from the read for the 0 that strstr needs.
    char text[1024];
    // The kernel composes this text before it counts the read. If the first text says 1000 and is
    // 100 bytes long, the baseline is 1100; if the second then says 1211, the work in between read
    // 111 bytes.
    ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) return false;
    text[n] = 0;
    const char* r = std::strstr(text, "rchar: ");
    const char* s = std::strstr(text, "syscr: ");
    if (r == nullptr || s == nullptr) return false;
    *bytes = std::strtoll(r + 7, nullptr, 10) + (after_this_read ? n : 0);
    *calls = std::strtoll(s + 7, nullptr, 10) + (after_this_read ? 1 : 0);
    return true;
}

}  // namespace

TEST(Reader, OpenReadsOnlyTheDirectoryAndAnEntryInOneRead) {
    TempDir dir;
    ArchiveImage image;
    // A program of 4 MiB and a first file of 1 MiB make it plain in the counters if opening reads
    // any of their data.
    image.exec = pattern_bytes(4 << 20, 4);
    image.files.push_back({"FIRST.BIN", pattern_bytes(1 << 20, 5)});
    image.files.push_back({"SECOND.BIN", pattern_bytes(300000, 6)});
    std::string path = write_image(dir, image.bytes());
    long long bytes0, calls0, bytes1, calls1;
    // The first reading includes itself, as it is over before the measured call starts. The second
    // does not, because its own cost comes after that call.
    if (!read_counters(&bytes0, &calls0, true)) GTEST_SKIP() << "no /proc/self/io";

    ovra_archive* a = nullptr;
    ASSERT_EQ(ovra_open(path.c_str(), &a), OVRA_OK);
    ASSERT_TRUE(read_counters(&bytes1, &calls1, false));
    // The last 24 bytes (the trailer, or a rollback record there), header, directory, names.
    size_t directory = 24 + 20 + 2 * 22 + (9 + 2) + (10 + 2);
    // The sum is 24 + 20 + 44 + 11 + 12 = 111 bytes, out of an archive of more than 5 MiB.
    EXPECT_EQ(bytes1 - bytes0, static_cast<long long>(directory));
    EXPECT_EQ(calls1 - calls0, 4);

    // The buffer is allocated before the counters are read again, so only ovra_read lies between
    // the two readings.
    std::string buffer(1 << 20, '\0');
    size_t got = 0;
    ASSERT_TRUE(read_counters(&bytes0, &calls0, true));
    ASSERT_EQ(ovra_read(a, 0, 0, buffer.data(), buffer.size(), &got), OVRA_OK);
    ASSERT_TRUE(read_counters(&bytes1, &calls1, false));
    EXPECT_EQ(got, size_t{1} << 20);
    EXPECT_EQ(bytes1 - bytes0, 1 << 20);
    // The whole MiB comes in a single call straight from the file, not in blocks.
    EXPECT_EQ(calls1 - calls0, 1);
    EXPECT_EQ(buffer, image.files[0].data);
    ovra_close(a);
}

// Every truncation and every damaged byte of the directory, names, header or trailer: no crash, and
// whatever opens keeps every entry inside the file, with names ending in their 0 byte.
TEST(Reader, SurvivesTruncationAndDamagedBytes) {
    TempDir dir;
    ArchiveImage image;
    image.exec = pattern_bytes(40, 8);
    image.files.push_back({"A.TXT", "0123456789"});
    image.files.push_back({"DIR\\B", "xyz"});
    const std::string good = image.bytes();
    std::string path = dir / "GAME.EXE";

    auto check = [&](const std::string& bytes) {
        write_file(path, bytes);
        // The archive is closed when the lambda returns, before the next round writes the same
        // path again.
        Opened o(path);
        if (o.error != OVRA_OK) {
            // Damage may be reported only as one of these two errors. A read error, for instance,
            // would mean that a position was followed outside the file.
            EXPECT_TRUE(o.error == OVRA_E_NOT_ARCHIVE || o.error == OVRA_E_CORRUPT) << o.error;
            EXPECT_EQ(o.archive, nullptr);
            return;
        }
        for (size_t k = 0; k < ovra_entry_count(o.archive); ++k) {
            ovra_entry e = entry_at(o.archive, k);
            EXPECT_LE(e.offset + e.size, bytes.size());
            // Also shows that no 0 byte lies inside the name, which would make strlen stop short
            // of name_length.
            EXPECT_EQ(std::strlen(e.name), e.name_length);
            std::string buffer(e.size, '\0');
            size_t got = 0;
            EXPECT_EQ(ovra_read(o.archive, k, 0, buffer.data(), buffer.size(), &got), OVRA_OK);
            EXPECT_EQ(buffer, bytes.substr(e.offset, e.size));
            size_t index = 0;
            EXPECT_EQ(ovra_find(o.archive, e.name, &index), OVRA_OK);
            // An entry must be found by its own name, but damage can make an earlier one compare
            // equal, and then the earlier one is the answer.
            EXPECT_LE(index, k);
        }
    };
    for (size_t length = 0; length < good.size(); ++length) check(good.substr(0, length));
    for (size_t at = image.dir_pos(); at < good.size(); ++at) {
        // 0x80 sets the top bit, so in the highest byte of a signed field it makes the value
        // negative. The last value flips the low bit, a change of just one in a count or position
        // when it hits the lowest byte.
        for (unsigned value : {0x00u, 0xFFu, 0x80u, static_cast<unsigned char>(good[at]) ^ 0x01u}) {
            std::string bytes = good;
            bytes[at] = static_cast<char>(value);
            check(bytes);
        }
    }
}
