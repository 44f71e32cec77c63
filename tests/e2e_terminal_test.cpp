// On a UTF-8 terminal (a tmux pane): code page 437 names shown in UTF-8, the typed path as
// typed, and control codes in stored names shown as glyphs, never acting on the terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "test_support.h"

using namespace ovra_test;
namespace fs = std::filesystem;

namespace {

std::string sh_quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs a shell command; its standard output, or the empty text when it fails.
std::string shell(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int s = pclose(p);
    if (status != nullptr) *status = s;
    return out;
}

bool have_tmux() {
    int status = -1;
    shell("tmux -V >/dev/null 2>&1", &status);
    return status == 0;
}

// A private tmux server on a socket in the test's directory, killed at the end.
struct Pane {
    std::string tmux;
    explicit Pane(const std::string& socket) : tmux("tmux -u -f /dev/null -S " + sh_quoted(socket)) {}
    ~Pane() { shell(tmux + " kill-server >/dev/null 2>&1"); }
    bool start(const std::string& script) {
        int status = -1;
        shell(tmux + " new-session -d -x 160 -y 60 " + sh_quoted("sh " + sh_quoted(script)) + " 2>&1", &status);
        return status == 0;
    }
    // An interactive shell with job control, for keys sent to it.
    bool start_shell() {
        int status = -1;
        shell(tmux + " new-session -d -x 160 -y 60 " +
                  sh_quoted("env -i PATH=/usr/bin:/bin TERM=screen LANG=C.UTF-8 bash --norc --noprofile -i") + " 2>&1",
              &status);
        return status == 0;
    }
    // Keys as tmux names them (Enter, C-z) or literal text.
    void send(const std::string& keys, bool literal = false) {
        shell(tmux + " send-keys -t 0 " + (literal ? "-l " : "") + sh_quoted(keys) + " >/dev/null 2>&1");
    }
    std::string screen() { return shell(tmux + " capture-pane -p -J -t 0 2>/dev/null"); }
    std::string title() { return shell(tmux + " display-message -p -t 0 '#{pane_title}' 2>/dev/null"); }
    // Waits until the pane shows `marker` (`times` times); the screen then.
    std::string wait_for(const std::string& marker, int times = 1) {
        std::string s;
        for (int i = 0; i < 200; ++i) {
            s = screen();
            int seen = 0;
            for (size_t at = s.find(marker); at != std::string::npos; at = s.find(marker, at + 1)) ++seen;
            if (seen >= times) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return s;
    }
};

// A name in the 20-column Filename column; `blanks` fill it up.
// The start of a table row: a line end, the name column, the first digit of the size. Built
// piece by piece: GCC 12 at -O3 reports a false -Wrestrict on "literal" + std::string&&.
std::string row_start(const std::string& shown, size_t blanks, const char* size) {
    std::string row = "\n";
    row += shown;
    row.append(blanks, ' ');
    row += "│";
    row += size;
    return row;
}

}  // namespace

TEST(Terminal, NamesOnAUtf8Terminal) {
    OVRA_POSIX_ONLY("a terminal (tmux)");
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed: the terminal test needs it";
    TempDir dir;
    ArchiveImage image;
    image.exec = pattern_bytes(200, 3);
    image.files = {stored("M\x9ASIK.DAT", "music"), stored("A\x1B]2;PWNED\007B.TXT", "title"),
                   stored("C\x1B[2J.TXT", "clear"), stored("D\r\nFORGED.TXT", "rows"), stored("GOOD.TXT", "good")};
    fs::create_directories(dir / "spiele/grün");
    write_file(dir / "spiele/grün/game.exe", image.bytes());
    fs::create_directory(dir / "out");
    const std::string script = dir / "run.sh";
    write_file(script, "cd " + sh_quoted(dir.path) +
                           " || exit 1\n"
                           "export LANG=C.UTF-8 LC_ALL= LC_CTYPE= TZ=UTC\n" +
                           sh_quoted(ovra_binary()) +
                           " l spiele/grün/game.exe\n"
                           "echo \"LIST=$?\"\n"
                           "cd out && " +
                           sh_quoted(ovra_binary()) +
                           " x ../spiele/grün/game.exe '*.TXT'\n"
                           "echo \"EXTRACT=$?\"\n"
                           "exec sleep 60\n");
    Pane pane(dir / "tmux.sock");
    ASSERT_TRUE(pane.start(script));
    const std::string title_before = pane.title();
    std::string s = pane.wait_for("EXTRACT=");
    const std::string title_after = pane.title();

    EXPECT_NE(s.find("EXTRACT=255"), std::string::npos) << s;
    EXPECT_NE(s.find("LIST=0"), std::string::npos) << s;
    // The screen was not cleared, the title not set.
    EXPECT_EQ(s.rfind("Executable-file library-manager  Version 1.02 ALPHA\n", 0), 0u) << s;
    EXPECT_EQ(title_after.find("PWNED"), std::string::npos) << title_after;
    EXPECT_EQ(title_after, title_before);
    // The typed path reads as typed; names in UTF-8, controls as code page 437's glyphs.
    EXPECT_NE(s.find("Processing archive: spiele/grün/game.exe  Size of exec: 200  Nr. of files: 6\n"),
              std::string::npos)
        << s;
    EXPECT_NE(s.find("\nFilename            │Size            │"), std::string::npos) << s;
    EXPECT_NE(s.find(row_start("MÜSIK.DAT", 11, "5 ")), std::string::npos) << s;
    EXPECT_NE(s.find(row_start("A←]2;PWNED•B.TXT", 4, "5 ")), std::string::npos) << s;
    EXPECT_NE(s.find(row_start("C←[2J.TXT", 11, "5 ")), std::string::npos) << s;
    EXPECT_NE(s.find(row_start("D♪◙FORGED.TXT", 7, "4 ")), std::string::npos) << s;
    EXPECT_EQ(s.find("\nFORGED"), std::string::npos) << s;
    // x names them the same way when it refuses them.
    EXPECT_NE(s.find("Skipping unsafe name A←]2;PWNED•B.TXT!\n"), std::string::npos) << s;
    EXPECT_NE(s.find("Skipping unsafe name C←[2J.TXT!\n"), std::string::npos) << s;
    EXPECT_NE(s.find("Skipping unsafe name D♪◙FORGED.TXT!\n"), std::string::npos) << s;
    EXPECT_NE(s.find("Copying GOOD.TXT... OK"), std::string::npos) << s;
    EXPECT_NE(s.find("\nFiles extracted!\n"), std::string::npos) << s;
    EXPECT_EQ(read_file(dir / "out/GOOD.TXT"), "good");
}

namespace {

// The bytes that would act on a terminal that is not UTF-8 (C0 controls but tab and the line
// ends, DEL, C1): their offsets in text, none when clean.
std::vector<size_t> acting_bytes(const std::string& text) {
    std::vector<size_t> at;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c <= 0x08) || c == 0x0B || c == 0x0C || (c >= 0x0E && c <= 0x1F) || (c >= 0x7F && c <= 0x9F))
            at.push_back(i);
    }
    return at;
}

bool have_script() {
    int status = -1;
    shell("script -V >/dev/null 2>&1", &status);
    return status == 0;
}

// What a shell command writes to a terminal (script's pseudo-terminal), with the given locale
// settings; LANG, LC_ALL and LC_CTYPE are unset first. Nothing may wait for a key.
std::string on_terminal(const std::string& dir, const std::string& locale, const std::string& command) {
    const std::string line =
        "cd " + sh_quoted(dir) + " && unset LANG LC_ALL LC_CTYPE && export TZ=UTC " + locale + " && " + command;
    return shell("timeout 30 script -q -e -c " + sh_quoted(line) + " /dev/null </dev/null 2>&1");
}

}  // namespace

// On a terminal whose locale is not UTF-8, the bytes of names that would act there (controls,
// code page 437's 0x80-0x9F, which are C1 controls in such a locale) show as '?'; the table's
// own bytes are unchanged, and into a pipe the names are as they are.
TEST(Terminal, NamesOnATerminalThatIsNotUtf8) {
    if (!have_script()) GTEST_SKIP() << "script is not installed: the terminal test needs it";
    TempDir dir;
    ArchiveImage image;
    image.exec = pattern_bytes(100, 3);
    image.files = {stored("\x1B]0;PWNED\x07\x1B[2JRED.TXT", "title"), stored("\x1B[1A\x1B[2KUP.TXT", "erase"),
                   stored("CAF\x82.TXT", "e acute"),
                   stored("\x9B"
                          "31mCSI.TXT",
                          "csi"),
                   stored("GOOD.TXT", "good")};
    write_file(dir / "game.exe", image.bytes());
    fs::create_directory(dir / "out");
    fs::create_directory(dir / "src");
    write_file(dir / "src/a\x1b[2Jb\x9b.txt", "");
    const std::string ovra = sh_quoted(ovra_binary());
    const std::string commands = ovra + " l game.exe; echo LIST=$?; cd out && " + ovra +
                                 " x ../game.exe '*.TXT'; echo EXTRACT=$?; cd ../src && printf MZ > g.exe && " + ovra +
                                 " c g.exe '*.*'; echo CREATE=$?; " + ovra + " $(printf 'l\\033[2J') g.exe; " + ovra +
                                 " $(printf -- '-\\033[2J') l g.exe; " + ovra + " '日本\u202E' g.exe";
    for (const char* locale : {"LANG=C", "", "LANG=en_US.ISO-8859-1", "LC_ALL=POSIX"}) {
        SCOPED_TRACE(std::string("locale: ") + locale);
        fs::remove_all(dir / "out");
        fs::create_directory(dir / "out");
        const std::string s = on_terminal(dir.path, *locale ? std::string("&& export ") + locale : "", commands);
        EXPECT_EQ(acting_bytes(s), std::vector<size_t>{}) << s;
        EXPECT_NE(s.find("LIST=0"), std::string::npos) << s;
        EXPECT_NE(s.find("\n?]0;PWNED??[2JRED.TXT\xB3"), std::string::npos) << s;
        EXPECT_NE(s.find("\nCAF?.TXT            \xB3"), std::string::npos) << s;
        EXPECT_NE(s.find("\n\xC4\xC4\xC4"), std::string::npos) << s;  // the table's own lines
        EXPECT_NE(s.find("Skipping unsafe name ?[1A?[2KUP.TXT!"), std::string::npos) << s;
        EXPECT_NE(s.find("Copying CAF?.TXT... OK"), std::string::npos) << s;
        EXPECT_NE(s.find("EXTRACT=255"), std::string::npos) << s;
        EXPECT_NE(s.find("Name a?[2Jb?.txt cannot be stored"), std::string::npos) << s;
        EXPECT_NE(s.find("Invalid command 'l?[2J'"), std::string::npos) << s;
        EXPECT_NE(s.find("Invalid option specified: -?[2J!"), std::string::npos) << s;
        EXPECT_NE(s.find("Invalid command '?\?\?'"), std::string::npos) << s;  // one '?' a character
        EXPECT_EQ(read_file(dir / "out/CAFé.TXT"), "e acute");
    }
    // Into a pipe the stored bytes go out as they are.
    RunOptions o;
    o.cwd = dir.path;
    o.env = {"LANG=C", "TZ=UTC"};
    EXPECT_NE(run_ovra({"l", "game.exe"}, o).out.find("\nCAF\x82.TXT "), std::string::npos);
}

// On a UTF-8 terminal, host names show their C1 controls and Unicode format characters as '?':
// a right-to-left override cannot make doc<U+202E>txt.exe read as docexe.txt.
TEST(Terminal, FormatCharactersOfHostNamesOnAUtf8Terminal) {
    if (!have_script()) GTEST_SKIP() << "script is not installed: the terminal test needs it";
    TempDir dir;
    write_file(dir / "game.exe", "MZ");
    write_file(dir / "doc\u202Etxt.exe", "");
    const std::string ovra = sh_quoted(ovra_binary());
    const std::string s =
        on_terminal(dir.path, "&& export LANG=C.UTF-8",
                    ovra + " c game.exe 'doc*.*'; " + ovra +
                        " $(printf 'l\\342\\200\\256\\342\\201\\246\\357\\273\\277\\302\\233') game.exe");
    EXPECT_NE(s.find("Name doc?txt.exe cannot be stored"), std::string::npos) << s;
    EXPECT_NE(s.find("Invalid command 'l" + std::string(4, '?') + "'"), std::string::npos) << s;
    EXPECT_EQ(s.find("\u202E"), std::string::npos) << s;
}

// Stopped with Ctrl-Z at a question, the program gives the terminal back as it found it;
// continued with fg, it sets raw mode again and shows the question again, and one key answers.
TEST(Terminal, StoppedAtAQuestionAndContinued) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed: the terminal test needs it";
    TempDir dir;
    ArchiveImage image;
    image.exec = pattern_bytes(50, 3);
    image.files = {stored("A.TXT", "stored")};
    write_file(dir / "game.exe", image.bytes());
    write_file(dir / "A.TXT", "the user's");
    Pane pane(dir / "tmux.sock");
    ASSERT_TRUE(pane.start_shell());
    pane.wait_for("#");
    pane.send("cd " + sh_quoted(dir.path) + " && " + sh_quoted(ovra_binary()) + " e game.exe A.TXT", true);
    pane.send("Enter");
    const std::string question = "File already exists! Overwrite? [Y/N]";
    std::string s = pane.wait_for(question);
    ASSERT_NE(s.find(question), std::string::npos) << s;
    pane.send("C-z");
    s = pane.wait_for("Stopped");
    ASSERT_NE(s.find("Stopped"), std::string::npos) << s;
    // The terminal as the shell had it: lines and echo.
    pane.send("stty -a | tr ' ;' '\\n\\n' | grep -x -e icanon -e -icanon -e echo -e -echo | tr '\\n' ' '; echo MODES",
              true);
    pane.send("Enter");
    s = pane.wait_for("icanon echo MODES");
    EXPECT_NE(s.find("icanon echo MODES"), std::string::npos) << s;
    pane.send("fg", true);
    pane.send("Enter");
    s = pane.wait_for(question, 2);
    EXPECT_NE(s.find(question + "\n"), std::string::npos) << s;
    // One key answers, without Enter, and is not echoed as typed.
    pane.send("n", true);
    s = pane.wait_for("OK to extract to a new filename? [Y/N]");
    EXPECT_NE(s.find(question + "n\nOK to extract to a new filename? [Y/N]"), std::string::npos) << s;
    pane.send("y", true);
    // At the filename question too: stopped and continued, the question is shown again.
    const std::string enter = "Please enter filename: ";
    s = pane.wait_for(enter);
    pane.send("C-z");
    s = pane.wait_for("Stopped", 2);
    pane.send("fg", true);
    pane.send("Enter");
    s = pane.wait_for(enter, 2);
    EXPECT_NE(s.find("\n" + enter), std::string::npos) << s;
    pane.send("NEW.TXT", true);
    pane.send("Enter");
    s = pane.wait_for("\nFiles extracted!\n");
    pane.send("echo CODE=$?", true);  // the code fg hands on
    pane.send("Enter");
    s = pane.wait_for("CODE=0");
    EXPECT_NE(s.find("\nFiles extracted!\n"), std::string::npos) << s;
    EXPECT_NE(s.find("\nCODE=0"), std::string::npos) << s;
    EXPECT_EQ(s.find("Can't create file"), std::string::npos) << s;
    EXPECT_EQ(read_file(dir / "A.TXT"), "the user's");
    EXPECT_EQ(read_file(dir / "NEW.TXT"), "stored");
}

// The Windows program on a console (Wine makes one of a terminal): the listing written as
// Unicode with its box lines and a control code as its glyph; keys read without echo, a cursor
// key answering nothing, the filename line typed and edited by the console.
TEST(Windows, ConsoleShowsBoxLinesAndTakesKeys) {
    OVRA_WINDOWS_ONLY();
    if (!have_tmux()) GTEST_SKIP() << "tmux not installed";
    TempDir dir;
    ArchiveImage image;
    image.exec = pattern_bytes(200, 3);
    image.files = {stored("A.TXT", "alpha"), stored("B\x01.TXT", "smile")};
    write_file(dir / "GAME.EXE", image.bytes());
    fs::create_directory(dir / "out");
    write_file(dir / "out/A.TXT", "old");
    std::string program;
    for (const std::string& word : program_command()) program += sh_quoted(word) + " ";
    const std::string script = dir / "run.sh";
    write_file(script, "cd " + sh_quoted(dir.path) + " || exit 1\nexport TZ=UTC\n" + program +
                           "l GAME.EXE\necho \"LIST=$?\"\ncd out && " + program +
                           "x ../GAME.EXE A.TXT\necho \"EXTRACT=$?\"\nexec sleep 60\n");
    Pane pane(dir / "tmux.sock");
    ASSERT_TRUE(pane.start(script));
    std::string s = pane.wait_for(kOverwrite);
    EXPECT_NE(s.find("LIST=0"), std::string::npos) << s;
    EXPECT_NE(s.find("Filename            \u2502Size            \u2502"), std::string::npos) << s;
    EXPECT_NE(s.find("\u2500\u2500\u2500\u2500\u253C"), std::string::npos) << s;
    EXPECT_NE(s.find("B\u263A.TXT"), std::string::npos) << s;
    EXPECT_EQ(s.find("\xC2\xB3"), std::string::npos) << s;  // no byte 0xB3 shown as code page 1252's ³
    pane.send("Up");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    s = pane.screen();
    EXPECT_EQ(s.find(kNewName), std::string::npos) << s;  // the cursor key answered nothing
    pane.send("n", true);
    pane.wait_for(kNewName);
    pane.send("y", true);
    pane.wait_for("Please enter filename:");  // the screen keeps no trailing blank
    pane.send("NEW.TXT", true);
    pane.send("Enter");
    s = pane.wait_for("EXTRACT=");
    EXPECT_NE(s.find(kOverwrite + "n"), std::string::npos) << s;
    EXPECT_NE(s.find(kNewName + "y"), std::string::npos) << s;
    EXPECT_NE(s.find("EXTRACT=0"), std::string::npos) << s;
    EXPECT_EQ(read_file(dir / "out/NEW.TXT"), "alpha");
    EXPECT_EQ(read_file(dir / "out/A.TXT"), "old");
}
