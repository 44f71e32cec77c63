// The block copier: percentage lines, exact data, pieces, and failed or short transfers.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "fileio/copy.h"
#include "host/host_console.h"
#include "test_support.h"

using namespace ovra_test;

namespace {

// Points the console at a file for the length of a test and hands back what was written.
class ConsoleCapture {
public:
    explicit ConsoleCapture(const std::string& path) : path_(path), saved_(con_fd) {
        con_fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    ~ConsoleCapture() {
        close(con_fd);
        con_fd = saved_;
    }
    std::string text() const { return read_file(path_); }

private:
    std::string path_;
    int saved_;
};

std::string percent_line(const char* name, const char* percent) {
    return std::string("\rCopying ") + name + "..." + percent + "%  ";
}

std::string ok_line(const char* name) { return std::string("\rCopying ") + name + "... OK\n"; }

struct ProgressCase {
    uint32_t length;
    uint32_t buffer;
    std::vector<const char*> percents;
};

class CopyProgress : public ::testing::TestWithParam<ProgressCase> {};

// Source and destination are files; both already hold bytes in front of the copy, so the
// copy must start and end where the handles stand.
TEST_P(CopyProgress, LinesAndBytes) {
    const ProgressCase& c = GetParam();
    TempDir dir;
    std::string data = pattern_bytes(c.length + 7, 3);
    write_file(dir / "src", data);
    write_file(dir / "dst", "head");
    int src = open((dir / "src").c_str(), O_RDONLY);
    int dst = open((dir / "dst").c_str(), O_WRONLY);
    ASSERT_GE(src, 0);
    ASSERT_GE(dst, 0);
    ASSERT_EQ(lseek(src, 7, SEEK_SET), 7);
    ASSERT_EQ(lseek(dst, 0, SEEK_END), 4);
    std::string out;
    {
        ConsoleCapture console(dir / "console");
        copy_with_buffer({src, "src"}, {dst, "dst"}, c.length, "A.DAT", c.buffer);
        out = console.text();
    }
    EXPECT_EQ(lseek(src, 0, SEEK_CUR), static_cast<off_t>(c.length) + 7);
    EXPECT_EQ(lseek(dst, 0, SEEK_CUR), static_cast<off_t>(c.length) + 4);
    close(src);
    close(dst);
    std::string expected;
    for (const char* p : c.percents) expected += percent_line("A.DAT", p);
    expected += ok_line("A.DAT");
    EXPECT_EQ(out, expected);
    std::string got = read_file(dir / "dst");
    ASSERT_EQ(got.size(), c.length + 4u);
    EXPECT_TRUE(got == "head" + data.substr(7)) << "copied bytes differ";
}

INSTANTIATE_TEST_SUITE_P(BufferMultiples, CopyProgress,
                         ::testing::Values(ProgressCase{0, 1000, {}},               //
                                           ProgressCase{1, 1000, {}},               //
                                           ProgressCase{1000, 1000, {}},            //
                                           ProgressCase{1001, 1000, {" 0"}},        //
                                           ProgressCase{2000, 1000, {" 0"}},        //
                                           ProgressCase{3000, 1000, {" 0", "34"}},  //
                                           ProgressCase{250000, 100000, {" 0", "40"}}));

// Bytes already in place (cloned): the copy moves only the rest, and shows the lines of the
// whole copy. The destination holds the present bytes and stands behind them.
TEST(CopyPresent, MovesTheRestWithTheLinesOfTheWholeCopy) {
    struct Case {
        uint32_t length, present;
    };
    for (Case c : {Case{3000, 0}, Case{3000, 1}, Case{3000, 999}, Case{3000, 1000}, Case{3000, 2500}, Case{3000, 3000},
                   Case{500, 200}}) {
        SCOPED_TRACE(std::to_string(c.length) + " " + std::to_string(c.present));
        TempDir dir;
        std::string data = pattern_bytes(c.length + 5, 8);
        write_file(dir / "src", data);
        write_file(dir / "dst", "hd" + data.substr(5, c.present));
        int src = open((dir / "src").c_str(), O_RDONLY);
        int dst = open((dir / "dst").c_str(), O_WRONLY);
        ASSERT_EQ(lseek(src, 5, SEEK_SET), 5);
        ASSERT_EQ(lseek(dst, 0, SEEK_END), static_cast<off_t>(2 + c.present));
        std::string out;
        {
            ConsoleCapture console(dir / "console");
            EXPECT_EQ(copy_data(src, dst, c.length, "A.DAT", 1000, c.present), CopyResult::ok);
            out = console.text();
        }
        EXPECT_EQ(lseek(src, 0, SEEK_CUR), static_cast<off_t>(c.length) + 5);
        EXPECT_EQ(lseek(dst, 0, SEEK_CUR), static_cast<off_t>(c.length) + 2);
        close(src);
        close(dst);
        EXPECT_TRUE(read_file(dir / "dst") == "hd" + data.substr(5)) << "copied bytes differ";
        std::string expected = c.length > 1000 ? percent_line("A.DAT", " 0") + percent_line("A.DAT", "34") : "";
        EXPECT_EQ(out, expected + ok_line("A.DAT"));
    }
}

// One hundred blocks: the lines run 0, 1, ..., 98 and never show 100.
TEST(CopyProgressLines, HundredBlocksCountUpToNinetyEight) {
    TempDir dir;
    int src = open("/dev/zero", O_RDONLY);
    int dst = open("/dev/null", O_WRONLY);
    ASSERT_GE(src, 0);
    ASSERT_GE(dst, 0);
    std::string out;
    {
        ConsoleCapture console(dir / "console");
        copy_with_buffer({src, "/dev/zero"}, {dst, "/dev/null"}, 100000, "Z", 1000);
        out = console.text();
    }
    close(src);
    close(dst);
    std::string expected;
    for (int p = 0; p <= 98; ++p) {
        char num[8];
        snprintf(num, sizeof num, "%2d", p);
        expected += percent_line("Z", num);
    }
    expected += ok_line("Z");
    EXPECT_EQ(out, expected);
}

// Above 42,949,672 bytes remaining, remaining x 100 no longer fits 32 bits.
TEST(CopyProgressLines, LargeLengthNeedsWideArithmetic) {
    TempDir dir;
    int src = open("/dev/zero", O_RDONLY);
    int dst = open("/dev/null", O_WRONLY);
    ASSERT_GE(src, 0);
    ASSERT_GE(dst, 0);
    std::string out;
    {
        ConsoleCapture console(dir / "console");
        copy_with_buffer({src, "/dev/zero"}, {dst, "/dev/null"}, 50000000, "BIG", 10000000);
        out = console.text();
    }
    close(src);
    close(dst);
    EXPECT_EQ(out, percent_line("BIG", " 0") + percent_line("BIG", "20") + percent_line("BIG", "40") +
                       percent_line("BIG", "60") + ok_line("BIG"));
}

// A pipe cannot be copied inside the kernel: the read-and-write path moves the bytes.
TEST(CopyData, FromPipeByteExact) {
    TempDir dir;
    std::string data = pattern_bytes(30000, 9);
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    std::thread feeder([&] {
        size_t done = 0;
        while (done < data.size()) {
            ssize_t n = write(p[1], data.data() + done, data.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        close(p[1]);
    });
    int dst = open((dir / "dst").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(dst, 0);
    std::string out;
    {
        ConsoleCapture console(dir / "console");
        copy_with_buffer({p[0], "pipe"}, {dst, "dst"}, 30000, "P", 7000);
        out = console.text();
    }
    feeder.join();
    close(p[0]);
    close(dst);
    EXPECT_EQ(out, percent_line("P", " 0") + percent_line("P", "24") + percent_line("P", "47") +
                       percent_line("P", "70") + ok_line("P"));
    EXPECT_TRUE(read_file(dir / "dst") == data);
}

// A datagram socket keeps the boundaries of each write, so the pieces can be seen.
TEST(Pieces, WriteBlockSplitsAt65520) {
    for (uint32_t count : {300000u, 65520u, 65521u, 1u}) {
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv), 0);
        int size = 1 << 20;
        setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        std::string data = pattern_bytes(count, 5);
        std::vector<size_t> pieces;
        std::string received;
        std::thread reader([&] {
            std::vector<char> buf(400000);
            for (;;) {
                ssize_t n = recv(sv[1], buf.data(), buf.size(), 0);
                if (n <= 0) break;
                pieces.push_back(static_cast<size_t>(n));
                received.append(buf.data(), static_cast<size_t>(n));
            }
        });
        uint32_t moved = write_block(sv[0], reinterpret_cast<const unsigned char*>(data.data()), count);
        shutdown(sv[0], SHUT_WR);
        reader.join();
        close(sv[0]);
        close(sv[1]);
        EXPECT_EQ(moved, count);
        std::vector<size_t> expected;
        for (uint32_t left = count; left > 0;) {
            uint32_t piece = left > 65520 ? 65520 : left;
            expected.push_back(piece);
            left -= piece;
        }
        EXPECT_EQ(pieces, expected) << "count " << count;
        EXPECT_TRUE(received == data) << "count " << count;
    }
}

TEST(Pieces, ReadBlockTotalsAndShortSource) {
    TempDir dir;
    std::string data = pattern_bytes(300000, 4);
    write_file(dir / "f", data);
    std::vector<unsigned char> buf(300000);
    int fd = open((dir / "f").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(read_block(fd, buf.data(), 300000), 300000u);
    EXPECT_TRUE(std::string(buf.begin(), buf.end()) == data);
    EXPECT_EQ(read_block(fd, buf.data(), 10), 0u);  // at the end
    ASSERT_EQ(lseek(fd, 200000, SEEK_SET), 200000);
    EXPECT_EQ(read_block(fd, buf.data(), 300000), 100000u);
    EXPECT_EQ(read_block(fd, buf.data(), 0), 0u);
    close(fd);

    // write_block into a file, read back whole
    int out = open((dir / "g").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(out, 0);
    EXPECT_EQ(write_block(out, reinterpret_cast<const unsigned char*>(data.data()), 300000), 300000u);
    close(out);
    EXPECT_TRUE(read_file(dir / "g") == data);
}

// Copies from given positions, served from reads ahead where they are small: the bytes and
// lines are those of a seek and a copy each, in every order the positions come in.
TEST(CopyFromPosition, BytesAndLinesAsWithASeekPerCopy) {
    TempDir dir;
    const uint32_t size = 3 * COPY_READ_AHEAD;
    std::string data = pattern_bytes(size, 5);
    write_file(dir / "src", data);
    struct Piece {
        int64_t position;
        uint32_t length;
    };
    const std::vector<Piece> pieces = {
        {0, 4096},                                   // the first read ahead
        {4096, 100},                                 // follows, from the buffer
        {COPY_READ_AHEAD - 50, 100},                 // crosses the buffer's end
        {10, 20},                                    // behind the buffer
        {10, COPY_KERNEL_MIN},                       // large, where the buffer starts
        {COPY_READ_AHEAD, COPY_KERNEL_MIN},          // large: read on its own
        {COPY_READ_AHEAD + COPY_KERNEL_MIN, 7},      // right after it
        {size - 30, 30},                             // up to the end of the file
        {500, 0},                                    // nothing
        {COPY_READ_AHEAD + 1, COPY_KERNEL_MIN - 1},  // the largest that is read ahead
    };
    std::string expected_bytes, expected_lines;
    int src = open((dir / "src").c_str(), O_RDONLY);
    int dst = open((dir / "dst").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(src, 0);
    ASSERT_GE(dst, 0);
    {
        ConsoleCapture console(dir / "console");
        CopyReadAhead ahead;
        for (const Piece& p : pieces) {
            copy_from_position(&ahead, {src, "GAME.EXE"}, p.position, {dst, "OUT.DAT"}, p.length, "OUT.DAT");
            expected_bytes += data.substr(static_cast<size_t>(p.position), p.length);
            expected_lines += ok_line("OUT.DAT");
        }
        copy_read_ahead_end(&ahead);
        EXPECT_EQ(console.text(), expected_lines);
    }
    close(src);
    close(dst);
    EXPECT_TRUE(read_file(dir / "dst") == expected_bytes);
}

using CopyFailureDeathTest = ::testing::Test;

// A source shorter than the length stops the program with one line naming it.
TEST_F(CopyFailureDeathTest, ShortSourceEndsTheProgram) {
    TempDir dir;
    write_file(dir / "short", pattern_bytes(100, 2));
    write_file(dir / "dst", "");
    for (uint32_t buffer : {16u, 1000u}) {
        EXPECT_EXIT(
            {
                int src = open((dir / "short").c_str(), O_RDONLY);
                int dst = open((dir / "dst").c_str(), O_WRONLY);
                con_fd = 2;
                copy_with_buffer({src, "SHORT.DAT"}, {dst, "GAME.EXE"}, 101, "SHORT.DAT", buffer);
                _exit(0);
            },
            ::testing::ExitedWithCode(255),
            "^(\r[^\n]*)?\nCan't read SHORT\\.DAT: it is shorter than expected!\n$|"
            "^Can't read SHORT\\.DAT: it is shorter than expected!\n$");
    }
}

// A copy that reaches past the end fails as it would without reads ahead, also where an
// earlier read ahead holds its first bytes; the copies before it stand complete.
TEST_F(CopyFailureDeathTest, ShortSourceFromPositionEndsTheProgram) {
    TempDir dir;
    write_file(dir / "short", pattern_bytes(1000, 2));
    write_file(dir / "dst", "");
    for (uint32_t first : {0u, 100u}) {
        EXPECT_EXIT(
            {
                int src = open((dir / "short").c_str(), O_RDONLY);
                int dst = open((dir / "dst").c_str(), O_WRONLY);
                con_fd = 2;
                CopyReadAhead ahead;
                copy_from_position(&ahead, {src, "GAME.EXE"}, 0, {dst, "A.DAT"}, first, "A.DAT");
                copy_from_position(&ahead, {src, "GAME.EXE"}, first, {dst, "B.DAT"}, 1001 - first, "B.DAT");
                _exit(0);
            },
            ::testing::ExitedWithCode(255),
            "^\rCopying A\\.DAT\\.\\.\\. OK\n(\r[^\n]*)?\nCan't read GAME\\.EXE: it is shorter than expected!\n$|"
            "^\rCopying A\\.DAT\\.\\.\\. OK\nCan't read GAME\\.EXE: it is shorter than expected!\n$");
    }
}

TEST_F(CopyFailureDeathTest, FailedWriteEndsTheProgram) {
    TempDir dir;
    write_file(dir / "src", pattern_bytes(100, 2));
    write_file(dir / "dst", "");
    EXPECT_EXIT(
        {
            int src = open((dir / "src").c_str(), O_RDONLY);
            int dst = open((dir / "dst").c_str(), O_RDONLY);  // not open for writing
            con_fd = 2;
            copy_with_buffer({src, "A.DAT"}, {dst, "GAME.EXE"}, 100, "A.DAT", 1000);
            _exit(0);
        },
        ::testing::ExitedWithCode(255), "^Can't write GAME\\.EXE: [^\n]+!\n$");
}

}  // namespace
