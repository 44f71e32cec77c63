/*
 * sdl_bmp_size: loads a BMP stored inside its own executable through SDL_LoadBMP_RW and prints
 * its size.
 *
 *     ovra c sdl_bmp_size logo.bmp
 *     ./sdl_bmp_size LOGO.BMP                (prints e.g. "LOGO.BMP: 64 x 32")
 */
#include <stdio.h>

#include <SDL.h>

#include <ovra/reader.h>
#include <ovra/sdl.h>

int main(int argc, char **argv) {
    const char *name = argc > 1 ? argv[1] : "LOGO.BMP";
    ovra_archive *archive;
    size_t index;
    ovra_error e = ovra_open_self(&archive);
    if (e == OVRA_OK && (e = ovra_find(archive, name, &index)) != OVRA_OK) ovra_close(archive);
    if (e != OVRA_OK) {
        fprintf(stderr, "sdl_bmp_size: %s: %s\n", name, ovra_error_text(e));
        return 1;
    }
    SDL_Surface *image = SDL_LoadBMP_RW(ovra_sdl_rwops(archive, index), 1);
    if (image == NULL) {
        fprintf(stderr, "sdl_bmp_size: %s: %s\n", name, SDL_GetError());
        ovra_close(archive);
        return 1;
    }
    printf("%s: %d x %d\n", name, image->w, image->h);
    SDL_FreeSurface(image);
    ovra_close(archive);
    return 0;
}
