/*
 * print_self: prints a text file stored inside its own executable.
 *
 *     ovra c print_self hello.txt
 *     ./print_self              (prints HELLO.TXT)
 *     ./print_self notes.txt    (any other stored name, in any case)
 */
#include <stdio.h>

#include <ovra/reader.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char **argv) {
    const char *name = argc > 1 ? argv[1] : "HELLO.TXT";
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY); /* the stored bytes as they are, no CR added */
#endif
    ovra_archive *archive;
    ovra_error e = ovra_open_self(&archive);
    if (e != OVRA_OK) {
        fprintf(stderr, "print_self: %s\n", ovra_error_text(e));
        return 1;
    }
    size_t index;
    e = ovra_find(archive, name, &index);
    if (e != OVRA_OK) {
        fprintf(stderr, "print_self: %s: %s\n", name, ovra_error_text(e));
        ovra_close(archive);
        return 1;
    }
    char buffer[4096];
    uint64_t offset = 0;
    size_t got;
    while ((e = ovra_read(archive, index, offset, buffer, sizeof buffer, &got)) == OVRA_OK && got > 0) {
        fwrite(buffer, 1, got, stdout);
        offset += got;
    }
    ovra_close(archive);
    if (e != OVRA_OK || fflush(stdout) != 0) {
        fprintf(stderr, "print_self: %s: %s\n", name, e != OVRA_OK ? ovra_error_text(e) : "cannot write");
        return 1;
    }
    return 0;
}
