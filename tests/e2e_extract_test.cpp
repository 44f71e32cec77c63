// Extracting entries with e and x: names, directories, questions, stamps, failures and
// archives whose stored names try to reach outside the current directory.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "test_support.h"

using namespace ovra_test;
namespace fs = std::filesystem;

namespace {

// Shared by the tests that need no other settings. Fixing TZ keeps file stamps independent of the
// machine's own zone; the stamp test builds its own Runner instead, because it varies TZ.
const Runner run{.env = {"TZ=UTC"}};

}  // namespace

TEST(Extract, EWritesBaseNamesIntoTheCurrentDirectory) {
    // The names cover one directory, nested directories and a drive prefix with no separator after
    // it. Under e they come down to DATA.DAT, C.TXT and D.TXT, while the progress lines still show
    // the stored names in full.
    ExtractScene s({stored("SUB\\DATA.DAT", "data"), stored("A\\B\\C.TXT", "ctext"), stored("C:D.TXT", "d")});
    RunResult r = run({"e", s.archive, "*.DAT", "*.TXT"}, s.out);
    EXPECT_EQ(r.out, s.head() + copied("SUB\\DATA.DAT") + copied("A\\B\\C.TXT") + copied("C:D.TXT") + kDone);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "");
    std::map<std::string, std::string> want = {{"DATA.DAT", "data"}, {"C.TXT", "ctext"}, {"D.TXT", "d"}};
    EXPECT_EQ(snapshot(s.out), want);
    // Checked on its own because the snapshot holds files by path and would not show an empty SUB
    // left behind.
    EXPECT_FALSE(file_exists(s.out + "/SUB"));
}

TEST(Extract, XMakesDirectoriesAndKeepsTheCurrentDirectory) {
    // SUB\A and B come last on purpose. If x changed into SUB to write A and did not come back, B
    // would end up as SUB/B.
    ExtractScene s(
        {stored("SUB\\DATA.DAT", "data"), stored("A\\B\\C.TXT", "ctext"), stored("SUB\\A", "a"), stored("B", "b")});
    // With no pattern every entry is selected, and the exec entry comes first under the name
    // GAME.EXE.
    RunResult r = run({"x", s.archive}, s.out);
    EXPECT_EQ(r.out, s.head() + copied("GAME.EXE") + copied("SUB\\DATA.DAT") + copied("A\\B\\C.TXT") +
                         copied("SUB\\A") + copied("B") + kDone);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "");
    // B follows SUB\A: it lands in the directory the command started in, not in SUB.
    std::map<std::string, std::string> want = {
        {"GAME.EXE", s.image.exec}, {"SUB/DATA.DAT", "data"}, {"A/B/C.TXT", "ctext"}, {"SUB/A", "a"}, {"B", "b"}};
    EXPECT_EQ(snapshot(s.out), want);
}

TEST(Extract, ExistingHostNamesAreMetCaseInsensitively) {
    ExtractScene s({stored("README.TXT", "new"), stored("SUB\\F.TXT", "f")});
    // README.TXT matches this file in spite of its case, so the question is asked. The new data
    // goes in under the host's spelling, readme.txt, and no second file appears beside it.
    write_file(s.out + "/readme.txt", "old");
    // SUB\F.TXT has to use this directory. Only the part that already exists takes the host's
    // case, so the result is sub/F.TXT.
    fs::create_directory(s.out + "/sub");
    RunResult r = run({"x", s.archive, "*.TXT"}, s.out, "y");
    EXPECT_EQ(r.out, s.head() + kOverwrite + "y\n" + copied("README.TXT") + copied("SUB\\F.TXT") + kDone);
    EXPECT_EQ(r.code, 0);
    std::map<std::string, std::string> want = {{"readme.txt", "new"}, {"sub/F.TXT", "f"}};
    EXPECT_EQ(snapshot(s.out), want);
}

// The questions before a file is replaced, with the answers typed ahead on standard input.
TEST(Extract, OverwriteQuestions) {
    // 59 letters and the 4 characters of .DAT make 63, the longest typed name that is kept whole.
    const std::string name63 = std::string(59, 'L') + ".DAT";
    // One scripted dialogue. The archive holds DATA.DAT with "new", so contents of "old" or "old2"
    // afterwards show that a file was left alone.
    struct Case {
        const char* what;
        char command;
        std::map<std::string, std::string> before;
        // Question keys are taken one by one without Enter, while a file name runs up to its
        // newline. In "YNxj" the capitals and x are passed over, and only the accepted j is
        // echoed. In the long name case the n after 63 characters must vanish with its line: were
        // it read as the next answer, it would decline the replacement that the final y accepts.
        std::string input;
        std::string dialogue;  // between the loader's report and "Files extracted!"
        // The complete contents of the output directory after the run, so a stray extra file fails
        // the case as well.
        std::map<std::string, std::string> after;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"yes replaces", 'x', {{"DATA.DAT", "old"}}, "y",
         kOverwrite + "y\n" + copied("DATA.DAT"), {{"DATA.DAT", "new"}}},
        {"j replaces, other keys are ignored", 'x', {{"DATA.DAT", "old"}}, "YNxj",
         kOverwrite + "j\n" + copied("DATA.DAT"), {{"DATA.DAT", "new"}}},
        {"a new name", 'x', {{"DATA.DAT", "old"}}, "nyNEW.DAT\n",
         kOverwrite + "n\n" + kNewName + "y\n" + kEnter + copied("NEW.DAT"),
         {{"DATA.DAT", "old"}, {"NEW.DAT", "new"}}},
        {"the new name exists too", 'x', {{"DATA.DAT", "old"}, {"NEW.DAT", "old2"}}, "nyNEW.DAT\ny",
         kOverwrite + "n\n" + kNewName + "y\n" + kEnter + kOverwrite + "y\n" + copied("NEW.DAT"),
         {{"DATA.DAT", "old"}, {"NEW.DAT", "new"}}},
        {"the new name exists too and is declined", 'x', {{"DATA.DAT", "old"}, {"NEW.DAT", "old2"}},
         "nyNEW.DAT\nnn",
         kOverwrite + "n\n" + kNewName + "y\n" + kEnter + kOverwrite + "n\n" + kNewName + "n\n",
         {{"DATA.DAT", "old"}, {"NEW.DAT", "old2"}}},
        {"no twice skips", 'x', {{"DATA.DAT", "old"}}, "nn", kOverwrite + "n\n" + kNewName + "n\n",
         {{"DATA.DAT", "old"}}},
        {"end of input answers no", 'x', {{"DATA.DAT", "old"}}, "", kOverwrite + "n\n" + kNewName + "n\n",
         {{"DATA.DAT", "old"}}},
        {"end of input at the filename skips", 'x', {{"DATA.DAT", "old"}}, "ny",
         kOverwrite + "n\n" + kNewName + "y\n" + kEnter + "\n", {{"DATA.DAT", "old"}}},
        // The typed name is cut at 63 characters; the rest of the line is dropped with it.
        {"a long typed line", 'x', {{"DATA.DAT", "old"}, {name63, "old2"}}, "ny" + name63 + "n\ny",
         kOverwrite + "n\n" + kNewName + "y\n" + kEnter + kOverwrite + "y\n" + copied(name63),
         {{"DATA.DAT", "old"}, {name63, "new"}}},
        // Under e the typed name is reduced to its last component; the progress line shows it whole.
        {"a typed path under e", 'e', {{"DATA.DAT", "old"}}, "nySUB\\NEW.DAT\n",
         kOverwrite + "n\n" + kNewName + "y\n" + kEnter + copied("SUB\\NEW.DAT"),
         {{"DATA.DAT", "old"}, {"NEW.DAT", "new"}}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh scene for each case keeps the files of one dialogue from raising questions in
        // the next.
        ExtractScene s({stored("DATA.DAT", "new")});
        for (const auto& [name, data] : c.before) write_file(s.out + "/" + name, data);
        // The string constructor turns the command character into a one-letter argument.
        RunResult r = run({std::string(1, c.command), s.archive, "DATA.DAT"}, s.out, c.input);
        EXPECT_EQ(r.out, s.head() + c.dialogue + kDone);
        // Declining a file, or running out of input, is not a failure: the run still finishes and
        // returns 0.
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(snapshot(s.out), c.after);
    }
}

TEST(Extract, AnEntrySelectedTwiceMeetsTheQuestionTheSecondTime) {
    ExtractScene s({stored("DATA.DAT", "new"), stored("OTHER.DAT", "o")});
    // Patterns are worked through in the order given, and an entry that matches two of them is
    // extracted twice. DATA.DAT meets its own first copy under *.DAT, so a single y is enough;
    // OTHER.DAT raises no question.
    RunResult r = run({"x", s.archive, "DATA.DAT", "*.DAT"}, s.out, "y");
    EXPECT_EQ(r.out,
              s.head() + copied("DATA.DAT") + kOverwrite + "y\n" + copied("DATA.DAT") + copied("OTHER.DAT") + kDone);
    EXPECT_EQ(r.code, 0);
    std::map<std::string, std::string> want = {{"DATA.DAT", "new"}, {"OTHER.DAT", "o"}};
    EXPECT_EQ(snapshot(s.out), want);
}

TEST(Extract, UnderESameBaseNamesMeetEachOther) {
    ExtractScene s({stored("SUB1\\F.TXT", "one"), stored("SUB2\\F.TXT", "two"), stored("SUB3\\F.TXT", "three")});
    // The first F.TXT is written without a question. The y lets SUB2's copy replace it, then n and
    // n decline both the replacement and a new name for SUB3's copy, which leaves "two".
    RunResult r = run({"e", s.archive, "*.TXT"}, s.out, "ynn");
    EXPECT_EQ(r.out, s.head() + copied("SUB1\\F.TXT") + kOverwrite + "y\n" + copied("SUB2\\F.TXT") + kOverwrite +
                         "n\n" + kNewName + "n\n" + kDone);
    EXPECT_EQ(r.code, 0);
    std::map<std::string, std::string> want = {{"F.TXT", "two"}};
    EXPECT_EQ(snapshot(s.out), want);
}

// Stamps are local time: the same entry lands at another instant under another TZ.
TEST(Extract, FilesCarryTheEntryStampAsLocalTime) {
    // An entry without data still has to be created and stamped, although there is nothing to
    // write into it.
    StoredFile empty = stored("EMPTY.DAT", "");
    // Years count from 1900, so 121 is 2021. The month counts from 1, so 12 is December.
    empty.year = 121;
    empty.month = 12;
    empty.day = 31;
    empty.hour = 23;
    empty.minute = 59;
    empty.second = 58;
    // EST5 is a POSIX zone five hours behind UTC with no daylight saving. A local 14:05:08 is
    // therefore 19:05:08 UTC, which is 5 * 3600 seconds later than under TZ=UTC.
    for (const auto& [tz, offset] : std::vector<std::pair<std::string, long>>{{"UTC", 0}, {"EST5", 5 * 3600}}) {
        SCOPED_TRACE(tz);
        ExtractScene s({stored("DATA.DAT", pattern_bytes(5000, 9)), empty});
        // Longer than the entry that replaces it, so the size check below fails if any old bytes
        // remain.
        write_file(s.out + "/EMPTY.DAT", "to be emptied");
        // The y answers the question for EMPTY.DAT; DATA.DAT is not there yet and asks nothing.
        RunResult r = Runner{.env = {"TZ=" + tz}}({"x", s.archive, "*.DAT"}, s.out, "y");
        EXPECT_EQ(r.out, s.head() + copied("DATA.DAT") + kOverwrite + "y\n" + copied("EMPTY.DAT") + kDone);
        EXPECT_EQ(r.code, 0);
        struct stat st;  // before any read touches the access time
        ASSERT_EQ(stat((s.out + "/DATA.DAT").c_str(), &st), 0);
        // The stamp that stored() gives an entry by default. Access and modification time must
        // both carry it.
        EXPECT_EQ(st.st_mtime, utc_time(1995, 4, 3, 14, 5, 8) + offset);
        EXPECT_EQ(st.st_atime, utc_time(1995, 4, 3, 14, 5, 8) + offset);
        // Comes after the stat of this file because reading it may move its access time.
        EXPECT_EQ(read_file(s.out + "/DATA.DAT"), pattern_bytes(5000, 9));
        ASSERT_EQ(stat((s.out + "/EMPTY.DAT").c_str(), &st), 0);
        EXPECT_EQ(st.st_size, 0);
        EXPECT_EQ(st.st_mtime, utc_time(2021, 12, 31, 23, 59, 58) + offset);
        EXPECT_EQ(st.st_atime, utc_time(2021, 12, 31, 23, 59, 58) + offset);
    }
}

TEST(Extract, NothingSelected) {
    ExtractScene s({stored("DATA.DAT", "d")});
    // A pattern without a match is no error: the closing line is printed, the code is 0 and
    // nothing is created.
    RunResult r = run({"x", s.archive, "*.XYZ"}, s.out);
    EXPECT_EQ(r.out, s.head() + kDone);
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(snapshot(s.out).empty());
}

TEST(Extract, DirectoryThatCannotBeMade) {
    ExtractScene s({stored("SUB\\F.TXT", "f"), stored("A.TXT", "a")});
    // A plain file holds the name that x needs for a directory, so SUB cannot be made.
    write_file(s.out + "/SUB", "a plain file");
    RunResult r = run({"x", s.archive, "*.TXT"}, s.out);
    // The report goes to standard output and ends the run at once. A.TXT matches the pattern too
    // but is not extracted, and the closing line does not appear.
    EXPECT_EQ(r.out, s.head() +
                         "Can't create directory SUB for file SUB\\F.TXT: File exists!\n"
                         "[A]bort, [R]etry, [I]nfluence with large hammer!\n");
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(r.err, "");
    std::map<std::string, std::string> want = {{"SUB", "a plain file"}};
    EXPECT_EQ(snapshot(s.out), want);
}

TEST(Extract, FileThatCannotBeCreated) {
    struct Case {
        const char* name;
        // Written with host separators, unlike the stored name above it.
        const char* directory;  // made beforehand where the file should go
    };
    // The obstacle sits once at the top level and once inside a subdirectory that x can enter. A
    // directory in the way raises no overwrite question; creating the file simply fails.
    for (const Case& c : {Case{"DIR", "DIR"}, Case{"SUB\\F.TXT", "SUB/F.TXT"}}) {
        SCOPED_TRACE(c.name);
        ExtractScene s({stored("A.TXT", "a"), stored(c.name, "f"), stored("B.TXT", "b")});
        fs::create_directories(s.out + "/" + c.directory);
        // Naming the entries one by one fixes their order: A.TXT before the failure, B.TXT after
        // it.
        RunResult r = run({"x", s.archive, "A.TXT", c.name, "B.TXT"}, s.out);
        // Entries extracted before the failure stay.
        EXPECT_EQ(r.out, s.head() + copied("A.TXT") + "Can't create file " + c.name + ": Is a directory!\n");
        EXPECT_EQ(r.code, 255);
        EXPECT_EQ(r.err, "");
        // B.TXT is absent because the failure stops the run. The directory in the way does not
        // show up here, since the snapshot lists files, so it is checked separately below.
        std::map<std::string, std::string> want = {{"A.TXT", "a"}};
        EXPECT_EQ(snapshot(s.out), want);
        EXPECT_TRUE(fs::is_directory(s.out + "/" + c.directory));
    }
}

TEST(Extract, TypedNameThatCannotBeCreated) {
    ExtractScene s({stored("A.TXT", "new")});
    write_file(s.out + "/A.TXT", "old");
    fs::create_directory(s.out + "/DIR");
    // n declines replacing A.TXT, y asks for a new name, and DIR is typed. An existing directory
    // given as the new name is an error that ends the run, not another question.
    RunResult r = run({"x", s.archive, "A.TXT"}, s.out, "nyDIR\n");
    EXPECT_EQ(r.out,
              s.head() + kOverwrite + "n\n" + kNewName + "y\n" + kEnter + "Can't create file DIR: Is a directory!\n");
    EXPECT_EQ(r.code, 255);
    // The declined file must be untouched even though the run then failed.
    EXPECT_EQ(read_file(s.out + "/A.TXT"), "old");
    EXPECT_TRUE(fs::is_directory(s.out + "/DIR"));
}

// Stored names must not choose where files land: nothing is written outside the
// current directory, the other entries are extracted, and the run ends with 255.
TEST(Extract, HostileNamesStayInsideTheCurrentDirectory) {
    OVRA_POSIX_ONLY("drive letters name the one file tree");
    for (char command : {'e', 'x'}) {
        SCOPED_TRACE(command);
        // Everything the test makes lies below this directory, so a file that escapes the working
        // directory can be found by listing it.
        TempDir root;
        // clang-format off
        std::vector<std::string> unsafe = {"..\\EVIL1.TXT", "A\\..\\..\\EVIL2.TXT", "../EVIL3.TXT",
                                           "\\", "C:..\\EVIL4.TXT", "SUB/../../EVIL5.TXT",
                                           "C:", "\\..\\EVIL6.TXT", "A\\.."};
        // clang-format on
        // Absolute pieces behind a backslash: the last component (e) or a directory (x) would
        // start at the root.
        for (const char* tail : {"/E1.TXT", "\\K1\\F1.TXT"}) {
            // root.path starts with '/', so the piece after "A\" is an absolute host path. Joined
            // carelessly, it would drop the current directory and write to root.path/E1.TXT.
            unsafe.push_back("A\\" + root.path + tail);
            // The same path behind a drive prefix. Its last component equals that of the name
            // before, so under e the second one meets the file the first one wrote.
            unsafe.push_back("A\\C:" + root.path + tail);
        }
        // "1:" is no drive: the rest is a relative path, whose directories come under the current one.
        std::string no_drive = "1:" + root.path + "/K/K.TXT";
        // Turns the name into backslash form: "1:/tmp/x/K/K.TXT" would become "1:\tmp\x\K\K.TXT".
        for (char& c : no_drive)
            if (c == '/') c = '\\';
        ArchiveImage image;
        image.exec = "MZ exec";
        for (const std::string& name : unsafe) image.files.push_back(stored(name, "evil"));
        // A leading backslash or "C:\" is not unsafe in itself. The prefix is dropped and the rest
        // is placed under the current directory.
        image.files.push_back(stored("\\ABS\\F.TXT", "abs"));
        image.files.push_back(stored("C:\\ABS\\G.TXT", "drive"));
        image.files.push_back(stored(no_drive, "k"));
        image.files.push_back(stored("OK.TXT", "ok"));
        write_file(root / "GAME.EXE", image.bytes());
        // Three levels below root, so that the climbing names above would still land inside root,
        // where the listing finds them.
        std::string cwd = root / "a/b/work";
        fs::create_directories(cwd);
        // The machine may already have an /ABS, so the test compares before and after instead of
        // demanding that there is none.
        bool abs_before = fs::exists("/ABS");

        RunResult r = run({std::string(1, command), root / "GAME.EXE", "*"}, cwd);
        std::string want = loaded(root / "GAME.EXE", image) + copied("GAME.EXE");
        // e writes only the last component ('\' and '/' both separate) and judges the name by it:
        // what climbs or starts at the root in front of it does not matter.
        std::map<std::string, std::string> e_written;
        for (const std::string& name : unsafe) {
            // Without a separator find_last_of returns npos, and npos + 1 wraps to 0, so the whole
            // name is taken.
            std::string last = name.substr(name.find_last_of("\\/") + 1);
            // x refuses every name in the list. e refuses only those whose last component is
            // unusable: "\" leaves nothing, "A\.." leaves "..", and "C:" is a bare drive.
            // "..\EVIL1.TXT" is written as EVIL1.TXT.
            if (command == 'x' || last.empty() || last == ".." || last == "C:") {
                want += "Skipping unsafe name " + name + "!\n";
            } else if (e_written.count(last)) {
                want += kOverwrite + "n\n" + kNewName + "n\n";  // end of input answers no
            } else {
                want += copied(name);
                e_written[last] = "evil";
            }
        }
        want += copied("\\ABS\\F.TXT") + copied("C:\\ABS\\G.TXT") + copied(no_drive) + copied("OK.TXT") + kDone;
        EXPECT_EQ(r.out, want);
        EXPECT_EQ(r.code, 255);
        EXPECT_EQ(r.err, "");

        // Under x the "1:" survives as an ordinary directory name, while "C:\" and the leading
        // backslash are gone. Under e only the last components remain.
        std::map<std::string, std::string> inside =
            command == 'x'
                ? std::map<std::string, std::string>{{"GAME.EXE", "MZ exec"},
                                                     {"ABS/F.TXT", "abs"},
                                                     {"ABS/G.TXT", "drive"},
                                                     {"1:" + root.path + "/K/K.TXT", "k"},
                                                     {"OK.TXT", "ok"}}
                : std::map<std::string, std::string>{
                      {"GAME.EXE", "MZ exec"}, {"F.TXT", "abs"}, {"G.TXT", "drive"}, {"K.TXT", "k"}, {"OK.TXT", "ok"}};
        // Adds nothing for x, where each unsafe name was skipped and e_written stayed empty.
        inside.insert(e_written.begin(), e_written.end());
        EXPECT_EQ(snapshot(cwd), inside);
        // Outside the current directory nothing was made, and the archive is as it was.
        std::set<std::string> outside;
        for (const auto& e : fs::recursive_directory_iterator(root.path)) {
            std::string name = fs::relative(e.path(), root.path).string();
            // rfind with position 0 tests for a prefix. The trailing slash in it keeps a/b/work
            // itself in the set while leaving out what lies inside.
            if (name.rfind("a/b/work/", 0) != 0) outside.insert(name);
        }
        EXPECT_EQ(outside, (std::set<std::string>{"GAME.EXE", "a", "a/b", "a/b/work"}));
        EXPECT_EQ(read_file(root / "GAME.EXE"), image.bytes());
        EXPECT_EQ(fs::exists("/ABS"), abs_before);
    }
}

// A host-style absolute name is taken relative to the current directory as well.
TEST(Extract, AbsoluteHostPathLandsUnderTheCurrentDirectory) {
    for (char command : {'e', 'x'}) {
        SCOPED_TRACE(command);
        TempDir root;
        std::string cwd = root / "a/b/work";
        fs::create_directories(cwd);
        ArchiveImage image;
        image.exec = "MZ exec";
        // The stored name is the real path of a file whose directory exists, so writing to it as
        // given would succeed and be noticed.
        image.files = {stored(root / "a/OUT.TXT", "out")};
        write_file(root / "GAME.EXE", image.bytes());
        std::string below = cwd + root.path + "/a";  // the same path, under the current directory
        // Made beforehand, so x finds its directories in place; the progress line is the same for
        // both commands.
        fs::create_directories(below);
        RunResult r = run({std::string(1, command), root / "GAME.EXE", "*.TXT"}, cwd);
        EXPECT_EQ(r.out, loaded(root / "GAME.EXE", image) + copied(root / "a/OUT.TXT") + kDone);
        EXPECT_EQ(r.code, 0);
        EXPECT_FALSE(file_exists(root / "a/OUT.TXT"));
        // x keeps the path below the current directory; e writes the last component only.
        EXPECT_EQ(read_file(command == 'x' ? below + "/OUT.TXT" : cwd + "/OUT.TXT"), "out");
    }
}

// Extracting the exec entry where the archive lies would cut the archive it reads from.
TEST(Extract, TheArchiveSurvivesExtractingOntoItself) {
    // One attempt to write over the archive, reached either through its own exec entry or through
    // a name typed at the prompt.
    struct Case {
        const char* what;
        char command;
        // Also the name given on the command line. With "game.exe" the exec entry GAME.EXE must
        // still be recognised as the archive in spite of the different case.
        const char* host_name;  // the archive's file on disk
        std::vector<std::string> patterns;
        std::string input;
        std::string dialogue;
        // "old" also tells the loop to create A.TXT beforehand, so that the question leading to a
        // typed name comes up.
        std::string a_txt;  // A.TXT afterwards
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"the exec entry", 'x', "GAME.EXE", {"*.*"}, "y",
         kOverwrite + "y\nSkipping GAME.EXE: it is the archive being read!\n" + copied("A.TXT"), "a"},
        {"the exec entry, archive named in lower case", 'e', "game.exe", {"*.*"}, "y",
         kOverwrite + "y\nSkipping GAME.EXE: it is the archive being read!\n" + copied("A.TXT"), "a"},
        {"a typed name", 'e', "GAME.EXE", {"A.TXT"}, "nyGAME.EXE\ny",
         kOverwrite + "n\n" + kNewName + "y\n" + kEnter + kOverwrite +
             "y\nSkipping GAME.EXE: it is the archive being read!\n",
         "old"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ArchiveImage image;
        image.exec = pattern_bytes(2000, 5);
        image.files = {stored("A.TXT", "a")};
        // Kept to compare with the file afterwards: the archive must be the same byte for byte.
        std::string bytes = image.bytes();
        write_file(dir / c.host_name, bytes);
        if (c.a_txt == "old") write_file(dir / "A.TXT", "old");
        std::vector<std::string> args = {std::string(1, c.command), c.host_name};
        args.insert(args.end(), c.patterns.begin(), c.patterns.end());
        RunResult r = run(args, dir.path, c.input);
        EXPECT_EQ(r.out, loaded(c.host_name, image) + c.dialogue + kDone);
        // Skipping the archive does not stop the run. Later entries are extracted and the closing
        // line is printed, but the exit code reports that something was left out.
        EXPECT_EQ(r.code, 255);
        EXPECT_EQ(r.err, "");
        std::map<std::string, std::string> want = {{c.host_name, bytes}, {"A.TXT", c.a_txt}};
        EXPECT_EQ(snapshot(dir.path), want);
    }
}

TEST(Extract, AFailedWriteRemovesTheIncompleteFile) {
    // With the limit of 1000 bytes set below, both text files fit and the 5000 bytes of BIG.DAT do
    // not.
    ExtractScene s({stored("A.TXT", "a"), stored("BIG.DAT", pattern_bytes(5000, 2)), stored("C.TXT", "c")});
    RunOptions o;
    o.cwd = s.out;
    o.env = {"TZ=UTC"};
    o.fsize_limit = 1000;
    // The *.TXT pattern comes first, so A.TXT and C.TXT are complete before BIG.DAT fails,
    // although C.TXT is stored after it.
    RunResult r = run_ovra({"x", s.archive, "*.TXT", "*.DAT"}, o);
    EXPECT_EQ(r.out,
              s.head() + copied("A.TXT") + copied("C.TXT") + host_says("Can't write BIG.DAT: File too large!\n"));
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(r.err, "");
    // Finished files stay, and no shortened BIG.DAT is left that could pass for a good one.
    std::map<std::string, std::string> want = {{"A.TXT", "a"}, {"C.TXT", "c"}};
    EXPECT_EQ(snapshot(s.out), want);
}

// An existing name is replaced, never written through: a symbolic link of that name gives way
// to the new file and its target stays as it was; a dangling link does not create its target;
// a replaced file keeps its permission bits; a file the user may not write is refused as before.
TEST(Extract, AnExistingNameIsReplacedNotWrittenThrough) {
    OVRA_POSIX_ONLY("symbolic links");
    {
        SCOPED_TRACE("link to a file");
        ExtractScene s({stored("DATA.DAT", "new")});
        // Lies outside the output directory, where writing through the link would change it.
        write_file(s.root / "TARGET.DAT", "target");
        ASSERT_EQ(symlink((s.root / "TARGET.DAT").c_str(), (s.out + "/DATA.DAT").c_str()), 0);
        RunResult r = run({"x", s.archive, "DATA.DAT"}, s.out, "y");
        EXPECT_EQ(r.out, s.head() + kOverwrite + "y\n" + copied("DATA.DAT") + kDone);
        EXPECT_EQ(r.code, 0);
        struct stat st;
        // lstat looks at the name itself. stat would follow a link and report a regular file even
        // if the link were still there.
        ASSERT_EQ(lstat((s.out + "/DATA.DAT").c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(read_file(s.out + "/DATA.DAT"), "new");
        EXPECT_EQ(read_file(s.root / "TARGET.DAT"), "target");
    }
    {
        SCOPED_TRACE("dangling link");
        ExtractScene s({stored("DATA.DAT", "new")});
        // MADE.DAT does not exist. Opening the link for writing in the usual way would create it,
        // which the check below rules out.
        ASSERT_EQ(symlink((s.root / "MADE.DAT").c_str(), (s.out + "/DATA.DAT").c_str()), 0);
        // The link is a name that is there: it is asked about like a file.
        RunResult r = run({"x", s.archive, "DATA.DAT"}, s.out, "y");
        EXPECT_EQ(r.out, s.head() + kOverwrite + "y\n" + copied("DATA.DAT") + kDone);
        EXPECT_EQ(r.code, 0);
        EXPECT_FALSE(file_exists(s.root / "MADE.DAT"));
        struct stat st;
        ASSERT_EQ(lstat((s.out + "/DATA.DAT").c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(read_file(s.out + "/DATA.DAT"), "new");
    }
    {
        SCOPED_TRACE("permission bits");
        ExtractScene s({stored("RUN.SH", "new")});
        write_file(s.out + "/RUN.SH", "old contents");
        // An unusual mode, so that bits kept from the old file can be told from those a new file
        // would normally get.
        ASSERT_EQ(chmod((s.out + "/RUN.SH").c_str(), 0751), 0);
        RunResult r = run({"x", s.archive, "RUN.SH"}, s.out, "y");
        EXPECT_EQ(r.code, 0);
        struct stat st;
        ASSERT_EQ(stat((s.out + "/RUN.SH").c_str(), &st), 0);
        // The mask removes the file type and keeps the permission, set-id and sticky bits.
        EXPECT_EQ(st.st_mode & 07777, 0751u);
        EXPECT_EQ(read_file(s.out + "/RUN.SH"), "new");
    }
    // Changing owners and running as another user need root, so without it this part does not run.
    if (geteuid() == 0) {
        SCOPED_TRACE("a file the user may not write");
        ExtractScene s({stored("RO.TXT", "new")});
        // The user owns the directory and could therefore delete or rename files in it. The
        // refusal has to come from the mode of RO.TXT itself, not from the directory.
        ASSERT_EQ(chown(s.out.c_str(), 65534, 65534), 0);
        // Lets the other user pass through the scene's top directory to reach the archive and the
        // output.
        ASSERT_EQ(chmod(s.root.path.c_str(), 0755), 0);
        write_file(s.out + "/RO.TXT", "old");
        ASSERT_EQ(chown((s.out + "/RO.TXT").c_str(), 65534, 65534), 0);
        // Read-only even for its owner, the user the program runs as.
        ASSERT_EQ(chmod((s.out + "/RO.TXT").c_str(), 0444), 0);
        RunOptions o;
        o.cwd = s.out;
        o.input = "y";
        o.env = {"TZ=UTC"};
        o.run_as_uid = 65534;
        RunResult r = run_ovra({"x", s.archive, "RO.TXT"}, o);
        // The question comes before the attempt to write, so y is accepted first and the refusal
        // then ends the run with the old contents in place.
        EXPECT_EQ(r.out, s.head() + kOverwrite + "y\nCan't create file RO.TXT: Permission denied!\n");
        EXPECT_EQ(r.code, 255);
        EXPECT_EQ(read_file(s.out + "/RO.TXT"), "old");
    }
}
