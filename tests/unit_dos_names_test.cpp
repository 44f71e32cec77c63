// Where the file name begins in a DOS path and in a host path.
#include <gtest/gtest.h>

#include <cstring>

#include "host/dos_names.h"

namespace {

struct BaseCase {
    const char* path;
    const char* base;
};

TEST(PathBasename, DosRule) {
    const BaseCase cases[] = {
        {"C:\\GAMES\\RUN.EXE", "RUN.EXE"},
        {"C:RUN.EXE", "RUN.EXE"},
        {"GAMES\\RUN.EXE", "RUN.EXE"},
        {"RUN.EXE", "RUN.EXE"},
        {"C:/GAMES/RUN.EXE", "/GAMES/RUN.EXE"},  // the forward slash is no separator
        {"GAMES/RUN.EXE", "GAMES/RUN.EXE"},
        {"\\RUN.EXE", "RUN.EXE"},
        {"A\\B\\", ""},
        {"C:", ""},
        {"C", "C"},
        {"", ""},
        {"C:\\A:B", "A:B"},
        {"AB:C", "AB:C"},  // a colon counts only as the second character
    };
    for (const BaseCase& c : cases) {
        const char* got = path_basename(c.path);
        ASSERT_GE(got, c.path) << c.path;
        ASSERT_LE(got, c.path + std::strlen(c.path)) << c.path;  // a position inside the same string
        EXPECT_STREQ(got, c.base) << c.path;
    }
}

TEST(PathBasename, HostRuleTakesBothSeparators) {
    const BaseCase cases[] = {
        {"build/game.exe", "game.exe"},
        {"/tmp/x/GAME.EXE", "GAME.EXE"},
        {"./game.exe", "game.exe"},
        {"a\\b/c.exe", "c.exe"},
        {"a/b\\c.exe", "c.exe"},
        {"C:\\GAMES\\RUN.EXE", "RUN.EXE"},
        {"C:/GAMES/RUN.EXE", "RUN.EXE"},
        {"C:RUN.EXE", "RUN.EXE"},
        {"RUN.EXE", "RUN.EXE"},
        {"dir/", ""},
        {"", ""},
    };
    for (const BaseCase& c : cases) {
        const char* got = host_path_basename(c.path);
        ASSERT_GE(got, c.path) << c.path;
        ASSERT_LE(got, c.path + std::strlen(c.path)) << c.path;
        EXPECT_STREQ(got, c.base) << c.path;
    }
}

}  // namespace

TEST(PathBasename, StoredNamePart) {
    const BaseCase cases[] = {
        {"..\\UP.TXT", "UP.TXT"},
        {"..\\..\\DATA\\X.DAT", "DATA\\X.DAT"},
        {"../DATA/X.DAT", "DATA/X.DAT"},
        {"SUB\\..\\..\\B.TXT", "B.TXT"},  // up to the last ".." component
        {"\\TMP\\A.TXT", "TMP\\A.TXT"},   // the root
        {"C:\\GAMES\\X.EXE", "GAMES\\X.EXE"},
        {"C:..\\UP.TXT", "UP.TXT"},
        {".\\X.TXT", "X.TXT"},
        {".\\..\\.\\X.TXT", "X.TXT"},
        {"\\\\SERVER\\X", "SERVER\\X"},
        {"C:SUB\\A.TXT", "SUB\\A.TXT"},  // a drive without a root
        {"A:B.DAT", "B.DAT"},
        {"c:.\\B.DAT", "B.DAT"},
        // no drive, neither rooted nor climbing: stored whole
        {"SUB\\A.TXT", "SUB\\A.TXT"},
        {"A.TXT", "A.TXT"},
        {"..X\\Y..\\Z.TXT", "..X\\Y..\\Z.TXT"},  // ".." only as a whole component
        {"1:\\A.TXT", "1:\\A.TXT"},              // no drive: a relative name beginning "1:"
    };
    for (const BaseCase& c : cases) EXPECT_STREQ(stored_name_part(c.path), c.base) << c.path;
}

// The exec entry's name: the file name of the path, upper case, '_' for what a DOS name
// cannot hold.
TEST(PathBasename, ExecEntryName) {
    const BaseCase cases[] = {
        {"build/game.exe", "GAME.EXE"},   {"ev\x1b[31mil.exe", "EV_[31MIL.EXE"}, {"dir/ab:c.exe", "AB_C.EXE"},
        {"c:run.exe", "RUN.EXE"},  // a drive colon is cut, as the file-name rule says
        {"del\x7f\x01.exe", "DEL__.EXE"}, {"caf\x82.exe", "CAFE.EXE"},           {"__.exe", "__.EXE"},
    };
    for (const BaseCase& c : cases) EXPECT_EQ(exec_entry_name(c.path), c.base) << c.path;
}

// The names Windows keeps for devices, in any case and with any extension, and the names it
// cuts or cannot hold; near misses are names like any other.
TEST(WindowsUnsafeComponent, DevicesAndNamesWindowsCannotHold) {
    const char* unsafe[] = {"CON",      "con",      "Aux.txt",     "NUL.TAR.GZ", "PRN",       "COM1",   "com9.log",
                            "LPT1",     "lpt9.x",   "CON .TXT",    "COM\xFD",    "lpt\xFD.a", "CONIN$", "conout$",
                            "CONIN$.X", "CONOUT$ ", "CONIN$ .TXT", "END.",       "BLANK ",    "A:B",    "A<B",
                            "A>B",      "A\"B",     "A|B",         "A?B",        "A*B",       "."};
    const char*
        safe
            [] =
                {
                    "CONSOLE",  "CON_",  "COM0",     "COM10",      "LPT0",       "LPTX",
                    "AUXI.TXT", "NULL",  "PRNT.DAT", "README.TXT", "A.B.C",      ".PROFILE",
                    "X",        "CONIN", "CONIN$$",  "CONOUTS",    "COM\xC2\xB9"};  // in code page 437 that is COM and two box characters
    for (const char* name : unsafe) EXPECT_TRUE(windows_unsafe_component(name, std::strlen(name))) << name;
    for (const char* name : safe) EXPECT_FALSE(windows_unsafe_component(name, std::strlen(name))) << name;
    // In UTF-8 the superscripts one, two and three follow COM and LPT as the digits do.
    const char* unsafe_host[] = {"COM\xC2\xB9", "com\xC2\xB2.txt", "LPT\xC2\xB3 .X", "CONIN$", "NUL", "A."};
    const char* safe_host[] = {"COM\xC2\xB4", "COM\xC2\xB9\xC2\xB9", "LPT\xC2", "COM\xFD", "README.TXT"};
    for (const char* name : unsafe_host) EXPECT_TRUE(windows_unsafe_host_component(name, std::strlen(name))) << name;
    for (const char* name : safe_host) EXPECT_FALSE(windows_unsafe_host_component(name, std::strlen(name))) << name;
    // Only the given length counts: a component of a longer path.
    EXPECT_TRUE(windows_unsafe_component("CON\\X.TXT", 3));
    EXPECT_FALSE(windows_unsafe_component("", 0));
}
