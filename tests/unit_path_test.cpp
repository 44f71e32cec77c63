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
