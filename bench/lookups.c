/*
 * lookups: times name lookups in one archive and in a zip of the same files.
 *
 *     lookups MODE ARCHIVE NAMES LOOKUPS
 *
 * MODE is find (ovra_find), physfs (PHYSFS_exists through the ovra archiver) or zip
 * (PHYSFS_exists through PhysFS's own zip archiver, ARCHIVE then being the zip). NAMES is a file
 * of the stored names, one a line. Prints: open time in microseconds, heap bytes taken by the
 * open archive, and nanoseconds per lookup (LOOKUPS lookups of the names in a scattered order).
 */
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <physfs.h>

#include <ovra/physfs.h>
#include <ovra/reader.h>

static double now_ns(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e9 + (double)t.tv_nsec;
}

static size_t heap_used(void) {
    struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

int main(int argc, char** argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: lookups find|physfs|zip ARCHIVE NAMES LOOKUPS\n");
        return 2;
    }
    const char* mode = argv[1];
    long lookups = atol(argv[4]);
    FILE* list = fopen(argv[3], "r");
    if (list == NULL) return 1;
    size_t count = 0, room = 1024;
    char** names = malloc(room * sizeof *names);
    char line[512];
    while (fgets(line, sizeof line, list) != NULL) {
        line[strcspn(line, "\n")] = 0;
        if (count == room) names = realloc(names, (room *= 2) * sizeof *names);
        names[count++] = strdup(line);
    }
    fclose(list);

    int physfs = strcmp(mode, "find") != 0;
    if (physfs && (!PHYSFS_init(argv[0]) || !ovra_physfs_register())) return 1;
    ovra_archive* archive = NULL;
    size_t heap0 = heap_used();
    double t0 = now_ns();
    if (physfs ? !PHYSFS_mount(argv[2], "/", 1) : ovra_open(argv[2], &archive) != OVRA_OK) {
        fprintf(stderr, "lookups: cannot open %s\n", argv[2]);
        return 1;
    }
    double open_ns = now_ns() - t0;
    size_t heap = heap_used() - heap0;

    long found = 0;
    size_t at = 0, step = 7919 % count == 0 ? 1 : 7919;
    t0 = now_ns();
    for (long i = 0; i < lookups; ++i) {
        size_t index;
        const char* name = names[at];
        at = (at + step) % count;
        if (physfs ? PHYSFS_exists(name) != 0 : ovra_find(archive, name, &index) == OVRA_OK) ++found;
    }
    double lookup_ns = (now_ns() - t0) / (double)lookups;
    if (found != lookups) {
        fprintf(stderr, "lookups: %ld of %ld found\n", found, lookups);
        return 1;
    }
    printf("%.0f %zu %.1f\n", open_ns / 1000.0, heap, lookup_ns);
    if (physfs) PHYSFS_deinit();
    ovra_close(archive);
    return 0;
}
