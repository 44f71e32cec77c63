/*
 * game: prints a text file of the game's (mods/ first, then the files attached to its own
 * executable), read through PhysFS, and the size of a picture attached to it, loaded through
 * SDL.
 *
 *     game GREETING.TXT IMAGES/LOGO.BMP
 */
#include <stdio.h>

#include <SDL.h>
#include <physfs.h>

#include <ovra/physfs.h>
#include <ovra/reader.h>
#include <ovra/sdl.h>

static int fail(const char *what, const char *why) {
    fprintf(stderr, "game: %s: %s\n", what, why);
    return 1;
}

int main(int argc, char **argv) {
    if (argc != 3) return fail("usage", "game TEXT PICTURE");
    if (!PHYSFS_init(argv[0]) || !ovra_physfs_register())
        return fail("mount", PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode()));
    if (!ovra_physfs_mount_self("/", 1)) return fail("mount", ovra_physfs_self_error());
    PHYSFS_mount("mods", "/", 0); /* a mods/ directory, where there is one, comes first */
    PHYSFS_File *file = PHYSFS_openRead(argv[1]);
    if (file == NULL) return fail(argv[1], PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode()));
    char text[256];
    PHYSFS_sint64 got = PHYSFS_readBytes(file, text, sizeof text - 1);
    PHYSFS_close(file);
    if (got < 0) return fail(argv[1], PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode()));
    text[got] = 0;
    printf("%s", text);
    PHYSFS_deinit();

    ovra_archive *archive;
    size_t index;
    ovra_error e = ovra_open_self(&archive);
    if (e == OVRA_OK) e = ovra_find(archive, argv[2], &index);
    if (e != OVRA_OK) return fail(argv[2], ovra_error_text(e));
    SDL_Surface *picture = SDL_LoadBMP_RW(ovra_sdl_rwops(archive, index), 1);
    if (picture == NULL) return fail(argv[2], SDL_GetError());
    printf("%s: %d x %d\n", argv[2], picture->w, picture->h);
    SDL_FreeSurface(picture);
    ovra_close(archive);
    return 0;
}
