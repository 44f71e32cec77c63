// The l command: the table byte for byte, selection, plain files, damaged archives; the loader's question.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "test_support.h"

using namespace ovra_test;

namespace {

// The column separator as a constant of its own. Written inside a literal, the escape would
// swallow a following hex digit, so "\xB3" before "1000" or "Date" needs a split string.
const std::string V = "\xB3";
// The reply of l to a file that is no archive. It ends the run with code 255 and asks nothing,
// unlike the question below, which the other commands put.
const std::string kPlainFileLines = "Not an Ovra(tm)-archive!\n[A]bort [R]etry [I]nfluence with large hammer!\n";
// The tests append the answer and its line end themselves, since the program prints the key it
// settled on.
const std::string kQuestion = "Not an Ovra(tm)-archive! Create a new one? [Y/N]";

std::vector<std::string> dir_names(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path)) names.push_back(e.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted to compare with a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

class ListTable : public ::testing::Test {
protected:
    TempDir dir;
    RunOptions opts;

    void SetUp() override { opts.cwd = dir.path; }

    RunResult run(const std::vector<std::string>& args) {
        RunResult r = run_ovra(args, opts);
        EXPECT_EQ(r.err, "") << "standard error must stay empty";
        return r;
    }

    // Writes GAME.EXE with the given image, its own time stamp 14:05:09 on 3 April 2003.
    std::string put_archive(const ArchiveImage& image, const std::string& name = "GAME.EXE") {
        // Returned to the caller, who can then check that a command left the file as it was.
        std::string bytes = image.bytes();
        write_file(dir / name, bytes);
        // Set after the write, which would renew the stamp. The tests expect 14:05:08 for the 9
        // given here, as DOS times hold seconds in steps of two.
        set_mtime(dir / name, 2003, 4, 3, 14, 5, 9);
        return bytes;
    }
};

TEST_F(ListTable, ExactTableWithDefaultPattern) {
    ArchiveImage image;
    // The exec size is the first file's position; the rest add up from there: 1000, then 1000 + 10
    // = 1010, then 1010 + 5 = 1015.
    image.exec = pattern_bytes(1000, 9);
    image.files = {{"A.TXT", "0123456789"}, {"B.TXT", "abcde"}, {"README", "r"}};
    // The latest moment a DOS time stamp can hold, 2107-12-31 23:59:58. Its three-digit year makes
    // the date nine characters long, one more than the column's rule.
    image.files[1].year = 207;
    image.files[1].month = 12;
    image.files[1].day = 31;
    image.files[1].hour = 23;
    image.files[1].minute = 59;
    image.files[1].second = 58;
    // The other end of the range, 1 January 1980 at midnight, which also shows that day, month and
    // time keep their leading zeros.
    image.files[2].year = 80;
    image.files[2].month = 1;
    image.files[2].day = 1;
    image.files[2].hour = 0;
    image.files[2].minute = 0;
    image.files[2].second = 0;
    std::string bytes = put_archive(image);

    // Written out in full once: every byte of the table.
    const std::string expected = std::string(banner) +
                                 "Processing archive: GAME.EXE  Size of exec: 1000  Nr. of files: 4\n"
                                 "Reading archive-directory ...\r                              \r"
                                 "\nFilename            \xB3Size            \xB3"
                                 "Filepos         \xB3Time    \xB3"
                                 "Date    \n"
                                 "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC5"
                                 "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC5"
                                 "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC5"
                                 "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC5\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\n"
                                 "GAME.EXE            \xB3"
                                 "1000            \xB3"
                                 "0               \xB3"
                                 "14:05:08\xB3"
                                 "03.04.103\n"
                                 "A.TXT               \xB3"
                                 "10              \xB3"
                                 "1000            \xB3"
                                 "14:05:08\xB3"
                                 "03.04.95\n"
                                 "B.TXT               \xB3"
                                 "5               \xB3"
                                 "1010            \xB3"
                                 "23:59:58\xB3"
                                 "31.12.207\n"
                                 "README              \xB3"
                                 "1               \xB3"
                                 "1015            \xB3"
                                 "00:00:00\xB3"
                                 "01.01.80\n"
                                 "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC1"
                                 "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC1"
                                 "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC1"
                                 "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC1\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\n";
    RunResult r = run({"l", "GAME.EXE"});
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.code, 0);
    // Listing must not write to the archive.
    EXPECT_EQ(read_file(dir / "GAME.EXE"), bytes);

    // A UTF-8 locale changes nothing when standard output is a pipe.
    opts.env = {"LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
    RunResult utf = run({"l", "GAME.EXE"});
    EXPECT_EQ(utf.out, expected);
}

TEST_F(ListTable, PatternsDuplicatesAndEmptySelections) {
    ArchiveImage image;
    image.exec = pattern_bytes(64, 2);
    // With 64 bytes of exec the files start at 64, 66, 69 and 70. D.X\F.TXT has a dot in its
    // directory part, and *.TXT is expected to pass it by while D* takes it.
    image.files = {{"A.TXT", "aa"}, {"DIR\\B.TXT", "bbb"}, {"ABC.EXE", "c"}, {"D.X\\F.TXT", "ffff"}};
    put_archive(image);
    const std::string exec = row("GAME.EXE", 64, 0, "14:05:08", "03.04.103");
    const std::string a = row("A.TXT", 2, 64, "14:05:08", "03.04.95");
    const std::string b = row("DIR\\B.TXT", 3, 66, "14:05:08", "03.04.95");
    const std::string abc = row("ABC.EXE", 1, 69, "14:05:08", "03.04.95");
    const std::string f = row("D.X\\F.TXT", 4, 70, "14:05:08", "03.04.95");
    struct Case {
        std::vector<std::string> patterns;
        // Patterns are worked through one by one, each in archive order with the exec entry first,
        // and repeats stay: A* gives A.TXT and ABC.EXE, then *.EXE gives GAME.EXE and ABC.EXE
        // again.
        std::vector<std::string> rows;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {{"*.TXT"}, {a, b}},
        {{"A*", "*.EXE"}, {a, abc, exec, abc}},
        {{"*.*", "A.TXT"}, {exec, a, b, abc, f, a}},
        {{"*.ZIP"}, {}},
        {{"*.ZIP", "NONE", "?"}, {}},
        {{"D*", "*.ZIP", "GAME.EXE"}, {b, f, exec}},
    };
    // clang-format on
    for (const Case& c : cases) {
        std::vector<std::string> args = {"l", "GAME.EXE"};
        args.insert(args.end(), c.patterns.begin(), c.patterns.end());
        RunResult r = run(args);
        // The heading counts 5 entries whatever is selected. A pattern without a match is no
        // error: the table is then empty and the code still 0.
        EXPECT_EQ(r.out, std::string(banner) + listing("GAME.EXE", 64, 5, c.rows)) << c.patterns[0];
        EXPECT_EQ(r.code, 0);
    }
}

TEST_F(ListTable, LongNamesPushTheRowRight) {
    ArchiveImage image;
    image.exec = "MZ";
    // The name column is 20 wide. This name overruns it by 5, the next fills it exactly and so has
    // no blank before the separator.
    const std::string name25 = "ABCDEFGHIJKLMNOPQRSTU.TXT";
    const std::string name20 = "ABCDEFGHIJKLMNOP.TXT";
    // With its length byte and closing 0 this name takes a record of 255 bytes. The file is empty,
    // so size 0 is covered too.
    const std::string name253 = std::string(249, 'N') + ".TXT";
    ASSERT_EQ(name25.size(), 25u);
    image.files = {{name25, "x"}, {name20, "yy"}, {name253, ""}};
    image.files[0].year = 103;
    put_archive(image);
    RunResult r = run({"l", "GAME.EXE", "*.TXT"});
    // Spelled out by hand, so the overlong names do not depend on the padding in row. Positions
    // run 2, 2 + 1 = 3, 3 + 2 = 5. The three lines are passed to listing as one piece.
    const std::string expected_rows = name25 + V + "1               " + V + "2               " + V + "14:05:08" + V +
                                      "03.04.103\n" + name20 + V + "2               " + V + "3               " + V +
                                      "14:05:08" + V + "03.04.95\n" + name253 + V + "0               " + V +
                                      "5               " + V + "14:05:08" + V + "03.04.95\n";
    EXPECT_EQ(r.out, std::string(banner) + listing("GAME.EXE", 2, 4, {expected_rows}));
    EXPECT_EQ(r.code, 0);
}

TEST_F(ListTable, EmptyDirectoryListsOnlyTheExecEntry) {
    ArchiveImage image;
    image.exec = pattern_bytes(300, 4);
    std::string bytes = put_archive(image);
    // With no files there are no directory entries and no names, just the header of 20 bytes and
    // the trailer of 8.
    ASSERT_EQ(bytes.size(), 300u + 20 + 8);
    RunResult r = run({"l", "GAME.EXE"});
    // The exec entry is not stored in the directory but is still counted, hence 1 and not 0.
    EXPECT_EQ(r.out,
              std::string(banner) + listing("GAME.EXE", 300, 1, {row("GAME.EXE", 300, 0, "14:05:08", "03.04.103")}));
    EXPECT_EQ(r.code, 0);
}

TEST_F(ListTable, PlainFileGivesTwoLinesAndNoQuestion) {
    // Near misses for the 8-byte trailer that ends in "Ovra": too short by one byte, the mark
    // alone, a wrong last letter, and the mark at the start of the file.
    const std::vector<std::string> plains = {
        "",
        "O",
        "Ovra",
        "1234Ovr",
        std::string(5000, 'y'),
        std::string(100, 'n') + "Ovrb",
        "Ovra" + std::string(40, 'y'),
    };
    opts.input = "yyyy";  // keys are available, but none may be read
    for (const std::string& plain : plains) {
        write_file(dir / "PLAIN.EXE", plain);
        RunResult r = run({"l", "PLAIN.EXE"});
        EXPECT_EQ(r.out, std::string(banner) + kPlainFileLines) << "size " << plain.size();
        // The same code as for a damaged archive, and not the 1 that follows a declined question.
        EXPECT_EQ(r.code, 255);
        EXPECT_EQ(read_file(dir / "PLAIN.EXE"), plain);
    }
    EXPECT_EQ(dir_names(dir.path), std::vector<std::string>{"PLAIN.EXE"});
}

TEST_F(ListTable, CorruptArchivesAreReportedNeverCrash) {
    ArchiveImage image;
    image.exec = pattern_bytes(500, 6);
    image.files = {{"A.TXT", "0123456789"}, {"B.TXT", "abcde"}};
    // The intact image. Each case damages its own copy, so exactly one fault is tested at a time
    // and the positions below hold for all of them.
    const std::string good = image.bytes();
    const size_t len = good.size();
    // Header fields by offset: dir_pos at 4, names_pos at 8, file_count at 12 (16 bits), exec_size
    // at 14, names_size at 18 (16 bits), 20 bytes in all. header_pos itself is in the trailer, 8
    // bytes before the end.
    const size_t hdr = image.header_pos();
    // Directory entries are 22 bytes each, with the file position at 4 and the size at 8, so dir0
    // + 22 + 8 is the size of B.TXT.
    const size_t dir0 = image.dir_pos();
    // A name record is a length byte, the name and a 0 byte. A.TXT takes 1 + 5 + 1 = 7 bytes, so
    // B.TXT's length byte is at names + 7 and its closing 0 at names + 13.
    const size_t names = image.names_pos();
    struct Case {
        const char* what;
        // Some values are aimed at weak range checks. A dir_pos of -44 plus two entries of 22
        // bytes ends at 0, which looks in range if only the end is tested. INT32_MAX twice sums to
        // 4294967294, too large for a signed 32-bit sum. A header at len - 12 would run 8 bytes
        // past the end.
        std::function<void(std::string&)> damage;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"wrong header magic", [&](std::string& b) { b[hdr + 3] = 'x'; }},
        {"header_pos negative", [&](std::string& b) { put_le32(b, len - 8, -1); }},
        {"header_pos past the end", [&](std::string& b) { put_le32(b, len - 8, static_cast<int32_t>(len + 100)); }},
        {"header_pos into the trailer", [&](std::string& b) { put_le32(b, len - 8, static_cast<int32_t>(len - 12)); }},
        {"header_pos huge", [&](std::string& b) { put_le32(b, len - 8, INT32_MAX); }},
        {"only a trailer", [&](std::string& b) { b = b.substr(len - 8); }},
        {"dir_pos past the end", [&](std::string& b) { put_le32(b, hdr + 4, static_cast<int32_t>(len)); }},
        {"dir_pos negative", [&](std::string& b) { put_le32(b, hdr + 4, -44); }},
        {"names_pos past the end", [&](std::string& b) { put_le32(b, hdr + 8, static_cast<int32_t>(len - 5)); }},
        {"names_pos negative", [&](std::string& b) { put_le32(b, hdr + 8, INT32_MIN); }},
        {"names_size past the end", [&](std::string& b) { put_le16(b, hdr + 18, 65535); }},
        {"file_count negative", [&](std::string& b) { put_le16(b, hdr + 12, 0xFFFF); }},
        {"file_count -32768", [&](std::string& b) { put_le16(b, hdr + 12, 0x8000); }},
        {"directory past the end", [&](std::string& b) { put_le16(b, hdr + 12, 32767); }},
        {"more entries than NameRecords", [&](std::string& b) { put_le16(b, hdr + 12, 3); }},
        {"exec_size past the end", [&](std::string& b) { put_le32(b, hdr + 14, static_cast<int32_t>(len + 1)); }},
        {"NameRecord L 0", [&](std::string& b) { b[names] = 0; }},
        {"NameRecord L 1", [&](std::string& b) { b[names] = 1; }},
        {"NameRecord past the block", [&](std::string& b) { b[names + 7] = static_cast<char>(255); }},
        {"NameRecord without its 0 byte", [&](std::string& b) { b[names + 13] = 'X'; }},
        {"names block shorter than its records", [&](std::string& b) { put_le16(b, hdr + 18, 10); }},
        {"data past the end", [&](std::string& b) { put_le32(b, dir0 + 22 + 8, static_cast<int32_t>(len)); }},
        {"filepos past the end", [&](std::string& b) { put_le32(b, dir0 + 4, static_cast<int32_t>(len + 1)); }},
        {"filepos negative", [&](std::string& b) { put_le32(b, dir0 + 4, -1); }},
        {"size negative", [&](std::string& b) { put_le32(b, dir0 + 8, -10); }},
        {"filepos + size past 2^31", [&](std::string& b) { put_le32(b, dir0 + 4, INT32_MAX); put_le32(b, dir0 + 8, INT32_MAX); }},
    };
    // clang-format on
    for (const Case& c : cases) {
        std::string bytes = good;
        c.damage(bytes);
        write_file(dir / "GAME.EXE", bytes);
        // Both commands must give the same report, so the checks cannot belong to the listing
        // alone.
        for (const char* command : {"l", "e"}) {
            RunResult r = run({command, "GAME.EXE"});
            EXPECT_EQ(r.out, std::string(banner) + kCorrupt) << c.what << " (" << command << ")";
            EXPECT_EQ(r.code, 255) << c.what << " (" << command << ")";
        }
        // Reporting the damage must not alter the file.
        EXPECT_EQ(read_file(dir / "GAME.EXE"), bytes) << c.what;
    }
    // No A.TXT may appear, even where just the entry of B.TXT is bad: e has to check the whole
    // archive before it writes the first file.
    EXPECT_EQ(dir_names(dir.path), std::vector<std::string>{"GAME.EXE"});
}

TEST_F(ListTable, LoaderQuestionOnPlainFileAnsweredNo) {
    const std::string plain = "MZ" + pattern_bytes(700, 8);
    write_file(dir / "PLAIN.EXE", plain);
    write_file(dir / "NEW.DAT", "new data");
    struct Case {
        const char* what;
        // The keys fed to standard input. Capitals do not count as answers, and a 0 byte marks an
        // extended key whose second byte is skipped. That string needs its length 4, since it
        // would otherwise end at the first 0.
        std::string input;
    };
    const std::vector<Case> cases = {
        {"n", "n"},
        {"end of input", ""},
        {"ignored keys, then end of input", "YJNq "},
        {"extended keys are no answer", std::string("\0y\0j", 4) + "n"},
        {"n answers before y", "ny"},
    };
    // Commands that offer to create an archive when the file is none. l is left out, as it never
    // asks.
    for (const char* command : {"e", "a", "x", "d"}) {
        for (const Case& c : cases) {
            opts.input = c.input;
            RunResult r = run({command, "PLAIN.EXE", "NEW.DAT"});
            // A single n is expected whatever was typed: ignored keys are not echoed, and the end
            // of input counts as n.
            EXPECT_EQ(r.out, std::string(banner) + kQuestion + "n\n") << command << ": " << c.what;
            EXPECT_EQ(r.code, 1) << command << ": " << c.what;
            EXPECT_EQ(read_file(dir / "PLAIN.EXE"), plain);
        }
    }
    // NEW.DAT was named in each command, so its presence and the absence of other names show that
    // nothing was taken, moved or left half done.
    EXPECT_EQ(dir_names(dir.path), (std::vector<std::string>{"NEW.DAT", "PLAIN.EXE"}));

    // A file too short to hold a trailer is no archive either.
    write_file(dir / "TINY.EXE", "MZ");
    // Set again because opts still holds the input of the last case.
    opts.input = "n";
    RunResult r = run({"e", "TINY.EXE"});
    EXPECT_EQ(r.out, std::string(banner) + kQuestion + "n\n");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(read_file(dir / "TINY.EXE"), "MZ");
}

}  // namespace
