// The SDL_RWops over an entry: a BMP that SDL made, stored by ovra in a program file and loaded
// back through SDL_LoadBMP_RW; sizes, clamped seeks and reads at the entry's end.
#include <gtest/gtest.h>
#include <SDL.h>

#include <climits>
#include <cstring>

#include "ovra/reader.h"
#include "ovra/sdl.h"
#include "test_support.h"

using namespace ovra_test;

namespace {

// The pixels of a surface as 32-bit ARGB rows, for comparing surfaces of any format.
std::string argb_pixels(SDL_Surface* surface) {
    SDL_Surface* argb = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_ARGB8888, 0);
    if (argb == nullptr) {
        // ADD_FAILURE records the failure without returning, which a function with a result needs.
        // The empty string would make two failed conversions compare equal, so this record is what
        // fails the test.
        ADD_FAILURE() << SDL_GetError();
        return {};
    }
    std::string pixels;
    // Rows are copied one by one because pitch may be larger than w * 4, and the padding bytes
    // between rows have no defined content to compare.
    for (int y = 0; y < argb->h; ++y)
        pixels.append(static_cast<const char*>(argb->pixels) + static_cast<ptrdiff_t>(y) * argb->pitch,
                      static_cast<size_t>(argb->w) * 4);
    SDL_FreeSurface(argb);
    return pixels;
}

// Opens in the constructor, where ASSERT cannot be used, so a test must check archive for null
// before it goes on. The destructor closes the handle, after the test has closed its RWops.
struct OpenedArchive {
    ovra_archive* archive = nullptr;
    explicit OpenedArchive(const std::string& path) { EXPECT_EQ(ovra_open(path.c_str(), &archive), OVRA_OK); }
    ~OpenedArchive() { ovra_close(archive); }
    size_t index_of(const char* name) const {
        size_t index = SIZE_MAX;
        EXPECT_EQ(ovra_find(archive, name, &index), OVRA_OK) << name;
        return index;
    }
};

}  // namespace

TEST(SdlRwops, LoadsABmpThatOvraStoredInAProgram) {
    TempDir dir;
    SDL_Surface* image = SDL_CreateRGBSurfaceWithFormat(0, 13, 7, 24, SDL_PIXELFORMAT_RGB24);
    ASSERT_NE(image, nullptr) << SDL_GetError();
    for (int y = 0; y < image->h; ++y)
        for (int x = 0; x < image->w; ++x) {
            Uint8* p = static_cast<Uint8*>(image->pixels) + static_cast<ptrdiff_t>(y) * image->pitch +
                       static_cast<ptrdiff_t>(x) * 3;
            // The largest values are 12 * 19 = 228, 6 * 37 = 222 and 12 * 6 + 5 = 77, so nothing
            // wraps in a byte. The three channels follow different rules, which makes swapped
            // channels, rows or columns show up.
            p[0] = static_cast<Uint8>(x * 19);
            p[1] = static_cast<Uint8>(y * 37);
            p[2] = static_cast<Uint8>(x * y + 5);
        }
    ASSERT_EQ(SDL_SaveBMP(image, (dir / "logo.bmp").c_str()), 0) << SDL_GetError();
    write_file(dir / "GAME.EXE", pattern_bytes(3000, 7));
    write_file(dir / "notes.txt", "notes\n");
    RunOptions o;
    o.cwd = dir.path;
    ASSERT_EQ(run_ovra({"c", "GAME.EXE", "notes.txt", "logo.bmp"}, o).code, 0);

    OpenedArchive a(dir / "GAME.EXE");
    ASSERT_NE(a.archive, nullptr);
    // The last argument 1 makes SDL close the RWops itself, on failure too, so the test must not
    // close it again.
    SDL_Surface* loaded = SDL_LoadBMP_RW(ovra_sdl_rwops(a.archive, a.index_of("LOGO.BMP")), 1);
    ASSERT_NE(loaded, nullptr) << SDL_GetError();
    EXPECT_EQ(loaded->w, 13);
    EXPECT_EQ(loaded->h, 7);
    EXPECT_EQ(argb_pixels(loaded), argb_pixels(image));
    SDL_FreeSurface(loaded);
    SDL_FreeSurface(image);

    // Closing the RWops left the archive open.
    char buffer[8];
    size_t got = 0;
    EXPECT_EQ(ovra_read(a.archive, a.index_of("NOTES.TXT"), 0, buffer, sizeof buffer, &got), OVRA_OK);
    EXPECT_EQ(std::string(buffer, got), "notes\n");
}

TEST(SdlRwops, SeeksAreClampedAndReadsStopAtTheEntrysEnd) {
    TempDir dir;
    ArchiveImage image;
    image.exec = pattern_bytes(500, 2);
    const std::string data = pattern_bytes(1000, 3);
    image.files.push_back({"DATA.BIN", data});
    image.files.push_back({"EMPTY", ""});
    image.files.push_back({"AFTER.BIN", "bytes of the next entry"});
    write_file(dir / "GAME.EXE", image.bytes());
    OpenedArchive a(dir / "GAME.EXE");
    ASSERT_NE(a.archive, nullptr);

    SDL_RWops* rw = ovra_sdl_rwops(a.archive, 0);
    ASSERT_NE(rw, nullptr);
    EXPECT_EQ(SDL_RWsize(rw), 1000);
    // The rows run in order on one RWops, so a RW_SEEK_CUR row starts where the row before it
    // ended: 100, then +50 gives 150, then -500 would give -350 and is clamped to 0.
    struct Seek {
        Sint64 offset;
        int whence;
        Sint64 to;
    };
    // LLONG_MAX from position 990 or from the end at 1000 does not fit in a Sint64 once added, so
    // the clamp has to work without forming that sum.
    const Seek seeks[] = {
        {100, RW_SEEK_SET, 100},     {50, RW_SEEK_CUR, 150},      {-500, RW_SEEK_CUR, 0},
        {-5, RW_SEEK_SET, 0},        {2000, RW_SEEK_SET, 1000},   {-2000, RW_SEEK_END, 0},
        {10, RW_SEEK_END, 1000},     {-10, RW_SEEK_END, 990},     {LLONG_MAX, RW_SEEK_CUR, 1000},
        {LLONG_MIN, RW_SEEK_CUR, 0}, {LLONG_MIN, RW_SEEK_END, 0}, {LLONG_MAX, RW_SEEK_END, 1000},
        {0, RW_SEEK_SET, 0},
    };
    for (const Seek& s : seeks) {
        EXPECT_EQ(SDL_RWseek(rw, s.offset, s.whence), s.to) << s.offset << " from " << s.whence;
        EXPECT_EQ(SDL_RWtell(rw), s.to);
    }
    // 7 is none of the three whence values, which is an error and not a clamped seek.
    EXPECT_EQ(SDL_RWseek(rw, 0, 7), -1);

    struct Read {
        Sint64 at;
        size_t size, count, objects;
        Sint64 after;  // position after the read
    };
    // Objects count only when whole, but the position moves by bytes. At 990 with objects of 7,
    // the 10 bytes left give 1 object and the position still ends at 1000; at 998 with one object
    // of 4, the result is 0 and 2 bytes are consumed. A size or count of 0 moves nothing.
    const Read reads[] = {
        {0, 1, 1000, 1000, 1000}, {0, 1, 4096, 1000, 1000}, {990, 1, 20, 10, 1000},
        {1000, 1, 5, 0, 1000},    {990, 7, 3, 1, 1000},     {500, 100, 2, 2, 700},
        {998, 4, 1, 0, 1000},     {10, 0, 5, 0, 10},        {10, 5, 0, 0, 10},
    };
    for (const Read& r : reads) {
        SCOPED_TRACE(testing::Message() << "at " << r.at << ", " << r.count << " of " << r.size);
        ASSERT_EQ(SDL_RWseek(rw, r.at, RW_SEEK_SET), r.at);
        std::string buffer(8192, '#');
        EXPECT_EQ(SDL_RWread(rw, buffer.data(), r.size, r.count), r.objects);
        EXPECT_EQ(SDL_RWtell(rw), r.after);
        // Taken from the positions, since the returned count leaves out a partial object: 10 bytes
        // at 990, not 1 * 7.
        size_t bytes = static_cast<size_t>(r.after - r.at);
        EXPECT_EQ(buffer.substr(0, bytes), data.substr(static_cast<size_t>(r.at), bytes));
        EXPECT_EQ(buffer.substr(bytes), std::string(8192 - bytes, '#'));  // never into the next entry
    }
    EXPECT_EQ(SDL_RWwrite(rw, "x", 1, 1), 0u);
    EXPECT_EQ(SDL_RWclose(rw), 0);

    SDL_RWops* empty = ovra_sdl_rwops(a.archive, 1);
    ASSERT_NE(empty, nullptr);
    char byte;
    EXPECT_EQ(SDL_RWsize(empty), 0);
    EXPECT_EQ(SDL_RWseek(empty, 5, RW_SEEK_SET), 0);
    EXPECT_EQ(SDL_RWread(empty, &byte, 1, 1), 0u);
    SDL_RWclose(empty);

    // Index 3 is one past the last of the three entries. The reader's error text has to appear
    // somewhere in SDL's message, which may hold more than that.
    EXPECT_EQ(ovra_sdl_rwops(a.archive, 3), nullptr);
    EXPECT_NE(std::strstr(SDL_GetError(), ovra_error_text(OVRA_E_INVALID)), nullptr) << SDL_GetError();
    EXPECT_EQ(ovra_sdl_rwops(nullptr, 0), nullptr);
}
