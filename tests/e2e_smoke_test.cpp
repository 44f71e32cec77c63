// A first round trip through the built binary: create, list, extract.
#include <gtest/gtest.h>

#include "test_support.h"

using namespace ovra_test;

// Appends two small files to an executable, lists them, then extracts them elsewhere and compares
// their bytes; listing and extraction both need the GAME.EXE that the create run changed.
TEST(Smoke, CreateListExtractRoundTrip) {
    TempDir dir;
    std::string exec = pattern_bytes(1000, 7);
    write_file(dir / "GAME.EXE", exec);
    write_file(dir / "A.TXT", "0123456789");
    write_file(dir / "B.TXT", "abcde");
    RunOptions o;
    o.cwd = dir.path;
    RunResult c = run_ovra({"c", "GAME.EXE", "A.TXT", "B.TXT"}, o);
    EXPECT_EQ(c.code, 0) << c.out;
    EXPECT_EQ(c.err, "");
    // 1000 executable bytes plus 10 and 5 of file data make 1015; the other 86 are what the
    // archive format adds.
    EXPECT_EQ(read_file(dir / "GAME.EXE").size(), 1101u);
    EXPECT_EQ(read_file(dir / "GAME.EXE").substr(0, 1000), exec);

    RunResult l = run_ovra({"l", "GAME.EXE", "*.TXT"}, o);
    EXPECT_EQ(l.code, 0);
    // The literal is split after \xB3 because a hex escape would swallow the digits that follow.
    // The 1000 equals the executable's length: A.TXT's data starts right behind it.
    EXPECT_NE(l.out.find("A.TXT               \xB3"
                         "10              \xB3"
                         "1000            \xB3"),
              std::string::npos)
        << l.out;

    // A fresh directory, so the files read back cannot be the inputs still lying in dir.
    TempDir out;
    RunOptions xo;
    xo.cwd = out.path;
    RunResult x = run_ovra({"x", dir / "GAME.EXE", "*.TXT"}, xo);
    EXPECT_EQ(x.code, 0) << x.out;
    EXPECT_EQ(read_file(out / "A.TXT"), "0123456789");
    EXPECT_EQ(read_file(out / "B.TXT"), "abcde");
}
