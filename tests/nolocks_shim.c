// Preloaded into ovra by the tests: every lock request fails as on a file system that has no
// locks (ENOLCK); every other fcntl goes through.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>

int fcntl(int fd, int cmd, ...) {
    static int (*real)(int, int, ...);
    if (!real) real = (int (*)(int, int, ...))dlsym(RTLD_NEXT, "fcntl");
    va_list ap;
    va_start(ap, cmd);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    if (cmd == F_OFD_SETLKW || cmd == F_OFD_SETLK || cmd == F_SETLKW || cmd == F_SETLK) {
        errno = ENOLCK;
        return -1;
    }
    return real(fd, cmd, arg);
}
