/*
 * ovra for SDL2: an SDL_RWops over one stored entry, for SDL_LoadBMP_RW, SDL_mixer, SDL_ttf and
 * everything else that reads from an SDL_RWops.
 *
 *     ovra_archive *archive;
 *     size_t index;
 *     ovra_open_self(&archive);
 *     ovra_find(archive, "IMAGES\\LOGO.BMP", &index);
 *     SDL_Surface *logo = SDL_LoadBMP_RW(ovra_sdl_rwops(archive, index), 1);
 *
 * Link with `pkg-config --cflags --libs ovra-sdl sdl2`, or in CMake with ovra::sdl
 * (find_package(ovra)) and SDL2::SDL2.
 */
#ifndef OVRA_SDL_H
#define OVRA_SDL_H

#include <stddef.h>

#include <ovra/reader.h>

#ifdef __cplusplus
extern "C" {
#endif

struct SDL_RWops;

/*
 * A read-only SDL_RWops over the bytes of the entry at index: its size is the entry's size,
 * seeks from the start, the current position or the end are clamped to the entry, reads stop at
 * its end, writes fail. Closing it (SDL_RWclose, or a function given freesrc 1) frees the RWops
 * and leaves the archive open; the archive must stay open as long as the RWops. Several RWops
 * over one archive may be read at once, from several threads. NULL with SDL_GetError's text set
 * when the archive is NULL, the index out of range, or memory short.
 */
struct SDL_RWops *ovra_sdl_rwops(ovra_archive *archive, size_t index);

#ifdef __cplusplus
}
#endif

#endif
