// A program signed for Windows after its files were attached: the certificate table follows the
// archive, and the PE header's security entry names it. l, e and x read the archive before the
// table; c, a, u, f and d refuse to change a signed program, which they leave as it was.
#include <gtest/gtest.h>

#include <filesystem>

#include "test_support.h"

using namespace ovra_test;
namespace fs = std::filesystem;

namespace {

const Runner run{};

const char* const kRefused =
    "Program GAME.EXE is signed: a change would break its signature! Attach the files before signing.\n";

TEST(SignedProgram, ReadAfterSigningAndNeverChanged) {
    // 1104 bytes (the table right behind the trailer), and 1102 (two zero bytes between).
    for (const char* odd : {"xx", ""}) {
        SCOPED_TRACE(*odd ? "aligned" : "padded");
        TempDir dir;
        write_file(dir / "GAME.EXE", pe_program_bytes());
        write_file(dir / "A.TXT", std::string("first file") + odd);
        write_file(dir / "B.TXT", "second");
        ASSERT_EQ(run({"c", "GAME.EXE", "A.TXT", "B.TXT"}, dir.path).code, 0);
        const std::string signed_bytes = pe_signed(read_file(dir / "GAME.EXE"));
        write_file(dir / "GAME.EXE", signed_bytes);

        RunResult r = run({"l", "GAME.EXE"}, dir.path);
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_NE(r.out.find("Nr. of files: 3"), std::string::npos) << r.out;
        fs::remove(dir / "A.TXT");
        fs::create_directory(dir / "OUT");
        EXPECT_EQ(run({"x", "../GAME.EXE", "A.TXT"}, dir.path + "/OUT").code, 0);
        EXPECT_EQ(read_file(dir.path + "/OUT/A.TXT"), std::string("first file") + odd);
        EXPECT_EQ(run({"e", "GAME.EXE", "B.TXT"}, dir.path, "y").code, 0);

        write_file(dir / "A.TXT", "a new one");
        write_file(dir / "C.TXT", "c");
        for (const std::vector<std::string>& args : {std::vector<std::string>{"c", "GAME.EXE", "C.TXT"},
                                                     {"a", "GAME.EXE", "C.TXT"},
                                                     {"u", "GAME.EXE", "A.TXT"},
                                                     {"f", "GAME.EXE", "A.TXT"},
                                                     {"d", "GAME.EXE", "B.TXT"}}) {
            SCOPED_TRACE(args[0]);
            r = run(args, dir.path, "y");
            EXPECT_EQ(r.code, 255);
            EXPECT_EQ(r.out, std::string(banner) + kRefused);
            EXPECT_TRUE(read_file(dir / "GAME.EXE") == signed_bytes);
        }
    }
}

TEST(SignedProgram, SignedWithoutFilesIsNoArchiveAndStaysUnchanged) {
    TempDir dir;
    const std::string signed_bytes = pe_signed(pe_program_bytes());
    write_file(dir / "GAME.EXE", signed_bytes);
    write_file(dir / "A.TXT", "a");
    RunResult r = run({"l", "GAME.EXE"}, dir.path);
    EXPECT_EQ(r.code, 255);
    EXPECT_NE(r.out.find("Not an Ovra(tm)-archive!"), std::string::npos) << r.out;
    r = run({"c", "GAME.EXE", "A.TXT"}, dir.path);
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(r.out, std::string(banner) + kRefused);
    EXPECT_TRUE(read_file(dir / "GAME.EXE") == signed_bytes);
}

}  // namespace
