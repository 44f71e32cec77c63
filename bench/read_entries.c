/*
 * read_entries: reads every stored entry of an archive whole, in 128 KiB reads, through PhysFS
 * (the ovra archiver) or through ovra_read, and prints the number of bytes read.
 *
 *     read_entries physfs GAME.EXE
 *     read_entries ovra GAME.EXE
 */
#include <stdio.h>
#include <string.h>

#include <physfs.h>

#include <ovra/physfs.h>
#include <ovra/reader.h>

/* Both modes add the bytes they read to one total, printed only when no open, stat or read has
   failed. With physfs, walk recurses through the mounted tree and opens files by path; with ovra,
   main goes through the entries by index and advances the offset itself. Both read into this one
   buffer, whose contents are overwritten and never looked at. */
static char buffer[128 * 1024];

static int walk(const char *dir, unsigned long long *total) {
    char **names = PHYSFS_enumerateFiles(dir);
    if (names == NULL) return 0;
    int ok = 1;
    for (char **n = names; *n != NULL && ok; ++n) {
        char path[4096];
        PHYSFS_Stat st;
        /* The root is the empty string and gets no slash: "" and "A.TXT" give "A.TXT", "SUB" and
           "A.TXT" give "SUB/A.TXT". */
        snprintf(path, sizeof path, "%s%s%s", dir, *dir ? "/" : "", *n);
        if (!PHYSFS_stat(path, &st)) {
            ok = 0;
        } else if (st.filetype == PHYSFS_FILETYPE_DIRECTORY) {
            ok = walk(path, total);
        } else {
            PHYSFS_File *f = PHYSFS_openRead(path);
            /* Stays -1 when the open fails, so the test for 0 below covers that as well as a
               failed read. */
            PHYSFS_sint64 got = -1;
            if (f != NULL) {
                while ((got = PHYSFS_readBytes(f, buffer, sizeof buffer)) > 0) *total += (unsigned long long)got;
                PHYSFS_close(f);
            }
            ok = got == 0;
        }
    }
    PHYSFS_freeList(names);
    return ok;
}

int main(int argc, char **argv) {
    unsigned long long total = 0;
    if (argc == 3 && strcmp(argv[1], "physfs") == 0) {
        if (!PHYSFS_init(argv[0]) || !ovra_physfs_register() || !PHYSFS_mount(argv[2], "/", 1) || !walk("", &total)) {
            fprintf(stderr, "read_entries: %s\n", PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode()));
            return 1;
        }
        PHYSFS_deinit();
    } else if (argc == 3 && strcmp(argv[1], "ovra") == 0) {
        ovra_archive *a;
        ovra_error e = ovra_open(argv[2], &a);
        /* e is tested before a is used, so a failed open skips the loop. */
        for (size_t k = 0; e == OVRA_OK && k < ovra_entry_count(a); ++k) {
            /* For an entry of 300 KiB, offset goes to 131072, 262144 and 307200, then a read of 0
               bytes ends the loop. */
            uint64_t offset = 0;
            size_t got;
            while ((e = ovra_read(a, k, offset, buffer, sizeof buffer, &got)) == OVRA_OK && got > 0) offset += got;
            total += offset;
        }
        if (e != OVRA_OK) {
            fprintf(stderr, "read_entries: %s\n", ovra_error_text(e));
            return 1;
        }
        ovra_close(a);
    } else {
        fprintf(stderr, "usage: read_entries physfs|ovra ARCHIVE\n");
        return 2;
    }
    printf("%llu\n", total);
    return 0;
}
