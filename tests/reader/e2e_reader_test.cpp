// The reader against the real program: the example given a library by `ovra c`, archives that
// ovra writes, and damaged archives that the directory loader rejects.
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ovra/reader.h"
#include "test_support.h"

using namespace ovra_test;

namespace {

// code keeps -1 until the child's wait status has been decoded.
struct Ran {
    std::string out, err;
    int code = -1;
};

// Runs program with args in cwd; standard output and error go through files.
Ran run_program(const std::string& program, const std::vector<std::string>& args, const std::string& cwd) {
    // The child opens these paths after its chdir, so cwd must be absolute. The names are fixed,
    // so only one run at a time may use a directory.
    std::string out_path = cwd + "/.out", err_path = cwd + "/.err";
    pid_t pid = fork();
    if (pid == 0) {
        // The child leaves by _exit, so the test process's exit handlers and buffered output are
        // not run a second time. The codes 120, 121 and 122 tell a failed chdir, open or execv
        // from the program's own exit code.
        if (chdir(cwd.c_str()) != 0) _exit(120);
        int in = open("/dev/null", O_RDONLY);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0) _exit(121);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(122);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    Ran r;
    // A death by signal is reported as a shell does it: signal 11 gives 139.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = read_file(out_path);
    r.err = read_file(err_path);
    unlink(out_path.c_str());
    unlink(err_path.c_str());
    return r;
}

// A copy of the built example, runnable.
std::string copy_example(const TempDir& dir) {
    // The test attaches an archive to the program it runs, so it works on a copy and the built
    // example stays plain.
    std::string path = dir / "print_self";
    write_file(path, read_file(OVRA_PRINT_SELF));
    chmod(path.c_str(), 0755);
    return path;
}

// Compared with the end of the output only, since the list command may print other lines first.
const char corrupt_message[] = "Corrupt filelist-header or not an Ovra(tm)-archive!\n";

}  // namespace

TEST(ReaderExample, PrintsTextThatOvraCStoredInIt) {
    TempDir dir;
    std::string program = copy_example(dir);
    // The mixed line ends show whether the bytes come through unchanged: a text conversion
    // anywhere would alter one of them.
    std::string hello = "Hello from inside the program!\r\nSecond line.\n";
    std::string notes;
    // The lines hold 11 bytes plus the digits of i: 5500 + 1390 = 6890 bytes, so the entry needs a
    // second read.
    for (int i = 0; i < 500; ++i) notes += "note line " + std::to_string(i) + "\n";  // past one 4 KiB read
    write_file(dir / "hello.txt", hello);
    write_file(dir / "notes.txt", notes);

    // Before the attach the copy carries no archive, so the reader must say so and nothing may
    // reach standard output.
    Ran plain = run_program(program, {}, dir.path);
    EXPECT_EQ(plain.code, 1);
    EXPECT_EQ(plain.out, "");
    EXPECT_EQ(plain.err, std::string("print_self: ") + ovra_error_text(OVRA_E_NOT_ARCHIVE) + "\n");

    RunOptions o;
    o.cwd = dir.path;
    // ovra changes print_self in place; the runs below start the same path, now with two entries.
    RunResult c = run_ovra({"c", "print_self", "hello.txt", "notes.txt"}, o);
    ASSERT_EQ(c.code, 0) << c.out;

    struct Case {
        std::vector<std::string> args;
        // A reference, so the strings named in the table must outlive it; hello and notes do.
        const std::string& text;
    };
    // Without an argument the example prints the first entry, here hello.txt; with one it looks
    // the name up without regard to case.
    const Case cases[] = {{{}, hello}, {{"HELLO.TXT"}, hello}, {{"notes.txt"}, notes}, {{"Notes.Txt"}, notes}};
    for (const Case& k : cases) {
        Ran r = run_program(program, k.args, dir.path);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, k.text);
        EXPECT_EQ(r.err, "");
    }
    Ran missing = run_program(program, {"README.TXT"}, dir.path);
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, std::string("print_self: README.TXT: ") + ovra_error_text(OVRA_E_NOT_FOUND) + "\n");
}

TEST(ReaderWithOvra, ReadsWhatOvraStoresAndRewrites) {
    TempDir dir;
    // The length comes back below as ovra_exec_size, the pattern keeps it from looking like an
    // archive of its own.
    std::string exec = pattern_bytes(2000, 4);
    write_file(dir / "GAME.EXE", exec);
    mkdir((dir / "sub").c_str(), 0755);
    write_file(dir / "a.txt", "first file\n");
    write_file(dir / "sub/b.dat", pattern_bytes(3000, 12));
    set_mtime(dir / "a.txt", 1999, 12, 31, 23, 59, 58);
    set_mtime(dir / "sub/b.dat", 2021, 6, 15, 8, 30, 0);
    RunOptions o;
    o.cwd = dir.path;
    ASSERT_EQ(run_ovra({"c", "GAME.EXE", "a.txt", "sub/b.dat"}, o).code, 0);

    ovra_archive* a = nullptr;
    ASSERT_EQ(ovra_open((dir / "GAME.EXE").c_str(), &a), OVRA_OK);
    // An assertion that stops the test, because the loop below reads entries 0 and 1.
    ASSERT_EQ(ovra_entry_count(a), 2u);
    EXPECT_EQ(ovra_exec_size(a), 2000u);
    struct Expected {
        const char* name;
        std::string data;
        unsigned year, month, day, hour, minute, second;
    };
    // Names are stored in upper case with a backslash between directory and file, so sub/b.dat is
    // expected as SUB\B.DAT.
    const Expected expected[] = {{"A.TXT", "first file\n", 1999, 12, 31, 23, 59, 58},
                                 {"SUB\\B.DAT", pattern_bytes(3000, 12), 2021, 6, 15, 8, 30, 0}};
    for (size_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(expected[k].name);
        ovra_entry e;
        ASSERT_EQ(ovra_entry_at(a, k, &e), OVRA_OK);
        EXPECT_STREQ(e.name, expected[k].name);
        EXPECT_EQ(e.size, expected[k].data.size());
        std::string buffer(e.size, '\0');
        size_t got = 0;
        EXPECT_EQ(ovra_read(a, k, 0, buffer.data(), buffer.size(), &got), OVRA_OK);
        EXPECT_EQ(buffer, expected[k].data);
        // The six time fields are compared as one vector, so a mismatch prints the whole stamp and
        // not just one number.
        EXPECT_EQ(std::vector<unsigned>({e.year, e.month, e.day, e.hour, e.minute, e.second}),
                  std::vector<unsigned>({expected[k].year, expected[k].month, expected[k].day, expected[k].hour,
                                         expected[k].minute, expected[k].second}));
    }
    ovra_close(a);

    // The archive was closed before ovra rewrites the file, and it is opened anew because
    // positions and indexes change: SUB\B.DAT moves from index 1 to 0.
    ASSERT_EQ(run_ovra({"d", "GAME.EXE", "A.TXT"}, o).code, 0);
    ASSERT_EQ(ovra_open((dir / "GAME.EXE").c_str(), &a), OVRA_OK);
    ASSERT_EQ(ovra_entry_count(a), 1u);
    // 9 is no valid index here, so the check for 0 passes only if ovra_find has written the
    // result.
    size_t index = 9;
    // The lookup accepts lower case and a forward slash for the stored SUB\B.DAT.
    EXPECT_EQ(ovra_find(a, "sub/b.dat", &index), OVRA_OK);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(ovra_find(a, "a.txt", &index), OVRA_E_NOT_FOUND);
    ovra_close(a);
}

// A program signed for Windows after the attach: the reader finds the archive before the
// certificate table, through a file and through a read function alike.
TEST(ReaderWithOvra, ReadsAProgramSignedAfterTheAttach) {
    TempDir dir;
    write_file(dir / "GAME.EXE", pe_program_bytes());
    write_file(dir / "a.txt", "first file\n");
    RunOptions o;
    o.cwd = dir.path;
    ASSERT_EQ(run_ovra({"c", "GAME.EXE", "a.txt"}, o).code, 0);
    // Signing comes after the attach, so the archive's trailer no longer stands at the end of the
    // file.
    const std::string signed_bytes = pe_signed(read_file(dir / "GAME.EXE"));
    write_file(dir / "GAME.EXE", signed_bytes);
    ovra_archive* a = nullptr;
    ASSERT_EQ(ovra_open((dir / "GAME.EXE").c_str(), &a), OVRA_OK);
    size_t index = 9;
    ASSERT_EQ(ovra_find(a, "A.TXT", &index), OVRA_OK);
    // Larger than the entry on purpose: the read succeeds and got tells the true length, 11 bytes,
    // which the comparison below relies on.
    char buffer[32];
    size_t got = 0;
    EXPECT_EQ(ovra_read(a, index, 0, buffer, sizeof buffer, &got), OVRA_OK);
    EXPECT_EQ(std::string(buffer, got), "first file\n");
    ovra_close(a);
    // It captures nothing, so that it converts to the plain function pointer the reader takes; the
    // bytes arrive through context.
    auto from_memory = [](void* context, uint64_t pos, void* out, size_t n) {
        const std::string& b = *static_cast<const std::string*>(context);
        // A range that passes the end fails as a whole; nothing is copied in part.
        if (pos + n > b.size()) return -1;
        std::memcpy(out, b.data() + pos, n);
        return 0;
    };
    // The cast only fits the void pointer, as the function just reads. signed_bytes must live
    // until ovra_close, since the reader can ask for bytes until then.
    ASSERT_EQ(ovra_open_callback(from_memory, const_cast<std::string*>(&signed_bytes), signed_bytes.size(), &a),
              OVRA_OK);
    EXPECT_EQ(ovra_entry_count(a), 1u);
    ovra_close(a);
}

// Each damage is checked against both: `ovra l` gives the corrupt message and exit code 255, the
// reader OVRA_E_CORRUPT. The undamaged image opens in both.
TEST(ReaderWithOvra, RejectsEveryDamagedArchiveTheLoaderRejects) {
    ArchiveImage image;
    image.exec = pattern_bytes(500, 6);
    image.files.push_back({"A.TXT", "0123456789"});
    image.files.push_back({"B.TXT", "abcde"});
    const std::string good = image.bytes();
    // The damages below count from these positions. The header's fields run to header + 20, a
    // directory entry takes 22 bytes with filepos at 4 and size at 8, and header_pos is stored at
    // len - 8.
    const size_t len = good.size(), dir = image.dir_pos(), names = image.names_pos(), header = image.header_pos();
    // That is a length byte, five characters and a 0 byte. B.TXT's record is as long, so the names
    // block holds 14 bytes.
    const size_t second_name = names + 7;  // A.TXT's record is 7 bytes

    // Each damage breaks one rule and leaves the rest valid. Several miss by little: a header at
    // len - 27 ends at len - 7, one byte into the trailer, and 14 bytes of names from len - 10 end
    // 4 past the file. A file_count of 200 asks for 4400 bytes of directory, more than the whole
    // image.
    struct Damage {
        const char* what;
        std::function<void(std::string&)> apply;
    };
    // clang-format off
    const Damage damages[] = {
        {"header magic", [&](std::string& b) { b[header + 3] = 'x'; }},
        {"header_pos negative", [&](std::string& b) { put_le32(b, len - 8, -1); }},
        {"header_pos overlapping the trailer", [&](std::string& b) { put_le32(b, len - 8, int32_t(len - 27)); }},
        {"header_pos past the end", [&](std::string& b) { put_le32(b, len - 8, 0x7FFFFFFF); }},
        {"file_count negative", [&](std::string& b) { put_le16(b, header + 12, 0xFFFF); }},
        {"directory past the end", [&](std::string& b) { put_le16(b, header + 12, 200); }},
        {"dir_pos negative", [&](std::string& b) { put_le32(b, header + 4, -22); }},
        {"dir_pos past the end", [&](std::string& b) { put_le32(b, header + 4, int32_t(len)); }},
        {"names_pos negative", [&](std::string& b) { put_le32(b, header + 8, -1); }},
        {"names block past the end", [&](std::string& b) { put_le32(b, header + 8, int32_t(len - 10)); }},
        {"exec_size negative", [&](std::string& b) { put_le32(b, header + 14, -1); }},
        {"exec_size past the end", [&](std::string& b) { put_le32(b, header + 14, int32_t(len + 1)); }},
        {"names_size shorter than the records", [&](std::string& b) { put_le16(b, header + 18, 10); }},
        {"name length 0", [&](std::string& b) { b[names] = 0; }},
        {"name length 1", [&](std::string& b) { b[second_name] = 1; }},
        {"name running past the block", [&](std::string& b) { b[second_name] = 9; }},
        {"name without its 0 byte", [&](std::string& b) { b[second_name + 6] = 'X'; }},
        {"filepos negative", [&](std::string& b) { put_le32(b, dir + 4, -1); }},
        {"size negative", [&](std::string& b) { put_le32(b, dir + 22 + 8, -5); }},
        {"data past the end", [&](std::string& b) { put_le32(b, dir + 22 + 8, int32_t(len)); }},
        {"filepos + size past 2^31", [&](std::string& b) {
             // Each value is positive by itself, but the sum is 0xFFFFFFE0, which is -32 in a
             // signed 32-bit integer and would pass a plain comparison with the file's length.
             put_le32(b, dir + 4, 0x7FFFFFF0);
             put_le32(b, dir + 8, 0x7FFFFFF0);
         }},
    };
    // clang-format on

    TempDir tmp;
    // In this test dir is a position in the image, so the work directory is called tmp.
    RunOptions o;
    o.cwd = tmp.path;
    write_file(tmp / "GAME.EXE", good);
    ASSERT_EQ(run_ovra({"l", "GAME.EXE"}, o).code, 0);
    ovra_archive* a = nullptr;
    ASSERT_EQ(ovra_open((tmp / "GAME.EXE").c_str(), &a), OVRA_OK);
    ovra_close(a);

    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        // Starts from the good image each time, so damages do not add up.
        std::string bytes = good;
        d.apply(bytes);
        write_file(tmp / "GAME.EXE", bytes);
        RunResult l = run_ovra({"l", "GAME.EXE"}, o);
        EXPECT_EQ(l.code, 255);
        EXPECT_TRUE(ends_with(l.out, corrupt_message)) << l.out;
        // A pointer that is not null and is never followed: the null check below then proves that
        // a failed ovra_open clears it.
        a = reinterpret_cast<ovra_archive*>(&tmp);
        EXPECT_EQ(ovra_open((tmp / "GAME.EXE").c_str(), &a), OVRA_E_CORRUPT);
        EXPECT_EQ(a, nullptr);
        // Neither the list command nor the reader may change a file it rejects.
        EXPECT_EQ(read_file(tmp / "GAME.EXE"), bytes);
    }

    // A plain file: the list command's own not-an-archive lines; the reader's own code.
    write_file(tmp / "PLAIN.EXE", pattern_bytes(700, 1));
    // Having no archive at all is kept apart from having a damaged one: exit code 255 is the same,
    // but the message and the reader's error code differ.
    RunResult l = run_ovra({"l", "PLAIN.EXE"}, o);
    EXPECT_EQ(l.code, 255);
    EXPECT_TRUE(ends_with(l.out, "Not an Ovra(tm)-archive!\n[A]bort [R]etry [I]nfluence with large hammer!\n"))
        << l.out;
    EXPECT_EQ(ovra_open((tmp / "PLAIN.EXE").c_str(), &a), OVRA_E_NOT_ARCHIVE);
}
