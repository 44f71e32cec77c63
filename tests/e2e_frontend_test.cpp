// The command line: usage, the front end's errors in their order, options anywhere, patterns.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

using namespace ovra_test;

namespace {

// GAME.EXE: 100 bytes of executable, README.TXT (3 bytes) and DATA\A.DAT (4 bytes).
class FrontendCli : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so a test may change opts, as the
    // closed-input tests do, or add files to dir without touching its neighbours.
    TempDir dir;
    RunOptions opts;
    // The image exactly as written, kept so that a test can show that rejected commands left
    // GAME.EXE alone, or can store the same archive under a second name.
    std::string archive_bytes;

    void SetUp() override {
        ArchiveImage image;
        // These 100 bytes fix the file positions in the rows below: README.TXT starts at 100 and,
        // being 3 bytes long, puts DATA\A.DAT at 103.
        image.exec = pattern_bytes(100, 5);
        image.files = {{"README.TXT", "abc"}, {"DATA\\A.DAT", "wxyz"}};
        // Years count from 1900 and print unpadded, so 103 is listed as 03.04.103, while
        // README.TXT keeps the image's default date, which ends in 95.
        image.files[1].year = 103;
        archive_bytes = image.bytes();
        write_file(dir / "GAME.EXE", archive_bytes);
        // The exec entry is listed with the time of the archive file itself, so the stamp is set
        // after the write, which would renew it. The year 2001 shows as 101.
        set_mtime(dir / "GAME.EXE", 2001, 12, 24, 18, 30, 0);
        opts.cwd = dir.path;
    }

    std::string exec_row(const std::string& name = "GAME.EXE") { return row(name, 100, 0, "18:30:00", "24.12.101"); }
    std::string readme_row() { return row("README.TXT", 3, 100, "14:05:08", "03.04.95"); }
    std::string data_row() { return row("DATA\\A.DAT", 4, 103, "14:05:08", "03.04.103"); }
    // Only the heading uses path; the exec row stays GAME.EXE. The count 3 is the exec entry plus
    // the two stored files.
    std::string full_listing(const std::string& path = "GAME.EXE") {
        return listing(path, 100, 3, {exec_row(), readme_row(), data_row()});
    }

    RunResult run(const std::vector<std::string>& args) {
        RunResult r = run_ovra(args, opts);
        // A non-fatal check, since ASSERT_EQ cannot be used in a function that returns a value.
        EXPECT_EQ(r.err, "") << "standard error must stay empty";
        return r;
    }
};

TEST_F(FrontendCli, FewerThanTwoArgumentsGiveUsage) {
    // The number of arguments is judged before the options: -x alone gives plain usage, without
    // the message for an invalid option.
    const std::vector<std::vector<std::string>> lines = {{}, {"l"}, {"GAME.EXE"}, {"-x"}, {"-e"}};
    for (const auto& args : lines) {
        RunResult r = run(args);
        EXPECT_EQ(r.out, std::string(banner) + usage) << (args.empty() ? "(none)" : args[0]);
        EXPECT_EQ(r.code, 1);
    }
}

TEST_F(FrontendCli, OptionsThatLeaveNoArchiveGiveUsage) {
    // These lines do have two arguments or more, but options do not count as command or archive:
    // {"l", "-e"} leaves a command without an archive, {"-e", "-p"} leaves nothing.
    const std::vector<std::vector<std::string>> lines = {{"-e", "l"}, {"l", "-e"}, {"-e", "-p", "l"}, {"-e", "-p"}};
    for (const auto& args : lines) {
        RunResult r = run(args);
        EXPECT_EQ(r.out, std::string(banner) + usage) << args[0] << " " << args[1];
        EXPECT_EQ(r.code, 1);
    }
}

TEST_F(FrontendCli, ErrorsInOrderOfPrecedence) {
    struct Case {
        std::vector<std::string> args;
        // The text expected between banner and usage, with its own line ends: two after an option
        // or command error, one after a missing archive.
        std::string message;
    };
    // Rows with several faults show which one wins. {"list", "NONE.EXE", "-P"} has a bad command,
    // a missing archive and a bad option, and only the option is reported.
    const std::vector<Case> cases = {
        // An invalid option comes first, even before a missing archive and an invalid command.
        {{"-E", "l", "GAME.EXE"}, "Invalid option specified: -E!\n\n"},
        {{"-", "l", "GAME.EXE"}, "Invalid option specified: -!\n\n"},
        {{"/", "l", "GAME.EXE"}, "Invalid option specified: /!\n\n"},
        {{"/x", "l", "GAME.EXE"}, "Invalid option specified: /x!\n\n"},
        {{"-e", "-qe", "l", "GAME.EXE"}, "Invalid option specified: -qe!\n\n"},
        {{"list", "NONE.EXE", "-P"}, "Invalid option specified: -P!\n\n"},
        {{"l", "GAME.EXE", "*.TXT", "-X"}, "Invalid option specified: -X!\n\n"},  // a pattern with '-' is an option
        // A missing archive before an invalid command.
        {{"list", "NONE.EXE"}, "Archive NONE.EXE doesn't exist!\n"},
        {{"l", "NONE.EXE"}, "Archive NONE.EXE doesn't exist!\n"},
        {{"l", "none/GAME.EXE"}, "Archive none/GAME.EXE doesn't exist!\n"},
        {{"L", "."}, "Archive . doesn't exist!\n"},  // a directory is no archive file
        // An invalid command when the archive exists.
        {{"L", "GAME.EXE"}, "Invalid command 'L'\n\n"},
        {{"list", "GAME.EXE"}, "Invalid command 'list'\n\n"},
        {{"-e", "ll", "GAME.EXE", "*.*"}, "Invalid command 'll'\n\n"},
        {{"q", "GAME.EXE"}, "Invalid command 'q'\n\n"},
        {{"", "GAME.EXE"}, "Invalid command ''\n\n"},
    };
    for (const Case& c : cases) {
        RunResult r = run(c.args);
        // The whole output is compared, so a second message for a lesser fault in the same line
        // would fail the test.
        EXPECT_EQ(r.out, std::string(banner) + c.message + usage) << c.args[0] << " " << c.args[1];
        EXPECT_EQ(r.code, 1);
    }
    EXPECT_EQ(read_file(dir / "GAME.EXE"), archive_bytes);
}

TEST_F(FrontendCli, OptionsAnywhere) {
    // Without its options each row comes down to l GAME.EXE, which is why one listing serves them
    // all.
    const std::vector<std::vector<std::string>> lines = {
        {"-e", "l", "GAME.EXE"},
        {"l", "GAME.EXE", "-e"},
        {"l", "-e", "GAME.EXE"},
        {"-p", "-e", "l", "GAME.EXE"},
        {"l", "-ex", "GAME.EXE", "-ep", "-e"},  // only the second character counts; repeats are harmless
        {"/e", "l", "GAME.EXE"},
        {"l", "GAME.EXE", "/p"},
    };
    for (const auto& args : lines) {
        RunResult r = run(args);
        EXPECT_EQ(r.out, std::string(banner) + full_listing()) << args[0] << " " << args[1];
        EXPECT_EQ(r.code, 0);
    }
}

TEST_F(FrontendCli, OptionsBetweenPatternsKeepThePatterns) {
    RunResult r = run({"l", "GAME.EXE", "-e", "*.TXT", "/p", "DATA\\*"});
    // The rows follow the patterns, and the exec row is absent because neither pattern matches
    // GAME.EXE. The heading still says 3, as it counts the archive's entries and not the
    // selection.
    EXPECT_EQ(r.out, std::string(banner) + listing("GAME.EXE", 100, 3, {readme_row(), data_row()}));
    EXPECT_EQ(r.code, 0);
}

TEST_F(FrontendCli, LongSlashArgumentIsAHostPath) {
    const std::string path = dir / "GAME.EXE";
    // The slash also introduces options, as in /e, so the test proves something only if the path
    // really starts with one.
    ASSERT_EQ(path[0], '/');
    RunResult r = run({"l", path});
    EXPECT_EQ(r.out, std::string(banner) + full_listing(path));
    EXPECT_EQ(r.code, 0);
}

TEST_F(FrontendCli, ArchiveNameKeepsItsCaseAndTheExecEntryIsUpperCase) {
    OVRA_POSIX_ONLY("drive letters name the one file tree");
    std::filesystem::create_directory(dir / "sub");
    write_file(dir / "sub/game.exe", archive_bytes);
    set_mtime(dir / "sub/game.exe", 2001, 12, 24, 18, 30, 0);
    // Only sub/game.exe exists on disk. The other spellings must reach it by turning backslashes,
    // dropping the drive prefix and ignoring case.
    for (const std::string path :
         {"sub/game.exe", "sub\\game.exe", "SUB\\GAME.EXE", "./sub/Game.Exe", "c:sub\\game.exe"}) {
        RunResult r = run({"l", path});
        EXPECT_EQ(r.out, std::string(banner) + listing(path, 100, 3, {exec_row(), readme_row(), data_row()})) << path;
        EXPECT_EQ(r.code, 0);
    }
}

TEST_F(FrontendCli, PatternsAreUpperCasedWithSlashesTurned) {
    struct Case {
        std::vector<std::string> patterns;
        std::vector<std::string> rows;
    };
    // Rows come in the order of the patterns, and nothing is merged: two spellings of DATA\A.DAT
    // list the entry twice.
    const std::vector<Case> cases = {
        {{"readme.txt"}, {readme_row()}},
        {{"data/*.dat"}, {data_row()}},
        {{"data\\a.dat"}, {data_row()}},
        {{"Game.exe", "*.txt"}, {exec_row(), readme_row()}},
        {{"DATA/A.DAT", "data/a.dat"}, {data_row(), data_row()}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"l", "GAME.EXE"};
        args.insert(args.end(), c.patterns.begin(), c.patterns.end());
        RunResult r = run(args);
        EXPECT_EQ(r.out, std::string(banner) + listing("GAME.EXE", 100, 3, c.rows)) << c.patterns[0];
        EXPECT_EQ(r.code, 0);
    }
}

TEST_F(FrontendCli, ClosedStandardInputAnswersNo) {
    // A plain file full of 'y': if it were opened as descriptor 0 its bytes would answer the question.
    const std::string plain(4096, 'y');
    write_file(dir / "PLAIN.EXE", plain);
    write_file(dir / "NEW.DAT", "new");
    opts.close_stdin = true;
    for (const char* command : {"e", "a", "x"}) {
        RunResult r = run({command, "PLAIN.EXE", "NEW.DAT"});
        // The final n is printed by the program as the answer it assumed, since no key could be
        // read.
        EXPECT_EQ(r.out, std::string(banner) + "Not an Ovra(tm)-archive! Create a new one? [Y/N]n\n") << command;
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(read_file(dir / "PLAIN.EXE"), plain);
    }
    // Refusing the question must leave no temporary file behind.
    EXPECT_FALSE(file_exists(dir / "~OVRA~~~.TMP"));
    // Listing needs no key at all.
    RunResult l = run({"l", "GAME.EXE"});
    EXPECT_EQ(l.out, std::string(banner) + full_listing());
    EXPECT_EQ(l.code, 0);
}

TEST_F(FrontendCli, ClosedStandardInputIsNeverTheArchive) {
    // dir_pos 121 puts a 'y' (0x79) right behind "Flst": the first byte a key read would meet
    // if the archive took descriptor 0 and was read as keys after its names block.
    ArchiveImage image;
    // The 116 bytes here and the 5 of "hello" put the directory at 121, which is stored low byte
    // first.
    image.exec = std::string(116, 'M');
    image.files = {{"A.TXT", "hello"}};
    // If the layout moved, the 'y' would vanish and the test could pass without testing its case.
    ASSERT_EQ(image.dir_pos(), 121u);
    write_file(dir / "LIB.EXE", image.bytes());
    // The existing file forces the overwrite question, the point at which a key is wanted.
    write_file(dir / "A.TXT", "old");
    opts.close_stdin = true;
    RunResult r = run({"e", "LIB.EXE", "A.TXT"});
    // Both questions end in n, yet the run closes normally with code 0. The 30 blanks between
    // carriage returns wipe the 29 characters of the progress text.
    EXPECT_EQ(r.out, std::string(banner) +
                         "Processing archive: LIB.EXE  Size of exec: 116  Nr. of files: 2\n"
                         "Reading archive-directory ...\r" +
                         std::string(30, ' ') + "\r" +
                         "File already exists! Overwrite? [Y/N]n\n"
                         "OK to extract to a new filename? [Y/N]n\n"
                         "Files extracted!\n");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(read_file(dir / "A.TXT"), "old");
}

}  // namespace
