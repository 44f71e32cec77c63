/*
 * physfs_print: prints a file stored inside its own executable, read through PhysFS.
 *
 *     ovra c physfs_print levels/level1.txt
 *     ./physfs_print LEVELS/LEVEL1.TXT
 *     ./physfs_print                         (lists the stored tree)
 */
#include <stdio.h>

#include <physfs.h>

#include <ovra/physfs.h>

/* PHYSFS_getLastErrorCode clears the code it returns, so call this once per failure. */
static const char *physfs_error(void) { return PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode()); }

static int list(void *data, const char *dir, const char *name) {
    char path[1024];
    PHYSFS_Stat st;
    (void)data;
    /* The root comes in as an empty dir and adds no slash: "" and "LEVELS" give "LEVELS", then
       "LEVELS" and "LEVEL1.TXT" give "LEVELS/LEVEL1.TXT". */
    snprintf(path, sizeof path, "%s%s%s", dir, *dir ? "/" : "", name);
    if (!PHYSFS_stat(path, &st)) return PHYSFS_ENUM_ERROR;
    printf("%s%s\n", path, st.filetype == PHYSFS_FILETYPE_DIRECTORY ? "/" : "");
    /* The directory's own line is already printed, so its contents follow it; an error at any
       depth is passed up and ends the whole listing. */
    if (st.filetype == PHYSFS_FILETYPE_DIRECTORY)
        return PHYSFS_enumerate(path, list, NULL) ? PHYSFS_ENUM_OK : PHYSFS_ENUM_ERROR;
    return PHYSFS_ENUM_OK;
}

int main(int argc, char **argv) {
    if (!PHYSFS_init(argv[0]) || !ovra_physfs_register()) {
        fprintf(stderr, "physfs_print: %s\n", physfs_error());
        return 1;
    }
    if (!ovra_physfs_mount_self("/", 1)) { /* no files attached: says so */
        fprintf(stderr, "physfs_print: %s\n", ovra_physfs_self_error());
        return 1;
    }
    int status = 0;
    if (argc < 2) {
        if (!PHYSFS_enumerate("", list, NULL)) status = 1;
    } else {
        PHYSFS_File *file = PHYSFS_openRead(argv[1]);
        char buffer[4096];
        /* Stays -1 when the open fails, so that case shares the error branch below with a failed
           read; reaching the end, even of an empty file, leaves 0. */
        PHYSFS_sint64 got = -1;
        if (file != NULL) {
            while ((got = PHYSFS_readBytes(file, buffer, sizeof buffer)) > 0) fwrite(buffer, 1, (size_t)got, stdout);
            PHYSFS_close(file);
        }
        if (got < 0) {
            fprintf(stderr, "physfs_print: %s: %s\n", argv[1], physfs_error());
            status = 1;
        }
    }
    PHYSFS_deinit();
    return status;
}
