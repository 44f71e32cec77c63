// The floor of x for many small files: only the calls that make each file, in a loop, with no
// archive to read and nothing to print.
//
//   unnamed_floor WAY THREADS COUNT DIR
//
// WAY: named   openat(O_CREAT | O_EXCL), write, futimens, close (a file under its name at once)
//      tar     named, and fchown and fchmod as tar xf does them
//      unnamed openat(O_TMPFILE), write, futimens, linkat, close (the file named once whole)
//      ordered unnamed with the links in entry order: each thread makes and writes 32 files at
//              once, then links them once the 32 before them are linked
// COUNT files F0.DAT ... of 4 KiB go into DIR, shared out among THREADS threads.
#define _GNU_SOURCE
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { SHARE = 32 };
static const char* way;
static int threads, count, dir_fd;
static char data[4096];
static const struct timespec stamp[2] = {{1700000000, 0}, {1700000000, 0}};
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t linked = PTHREAD_COND_INITIALIZER;
static int next_share, linked_up_to;

static void must(int ok, const char* what) {
    if (!ok) {
        perror(what);
        exit(1);
    }
}

static int unnamed_file(void) {
    int fd = openat(dir_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    must(fd >= 0, "openat");
    must(write(fd, data, sizeof data) == (ssize_t)sizeof data, "write");
    futimens(fd, stamp);
    return fd;
}

static void link_file(int fd, int k) {
    char name[32];
    snprintf(name, sizeof name, "F%d.DAT", k);
    must(linkat(fd, "", dir_fd, name, AT_EMPTY_PATH) == 0, "linkat");
}

static void named_file(int k) {
    char name[32];
    snprintf(name, sizeof name, "F%d.DAT", k);
    int fd = openat(dir_fd, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    must(fd >= 0, "openat");
    must(write(fd, data, sizeof data) == (ssize_t)sizeof data, "write");
    futimens(fd, stamp);
    if (strcmp(way, "tar") == 0) {
        must(fchown(fd, getuid(), getgid()) == 0, "fchown");
        must(fchmod(fd, 0644) == 0, "fchmod");
    }
    close(fd);
}

static void* ordered(void* unused) {
    int fds[SHARE];
    (void)unused;
    for (;;) {
        pthread_mutex_lock(&lock);
        int first = next_share;
        next_share += SHARE;
        pthread_mutex_unlock(&lock);
        if (first >= count) return NULL;
        int n = first + SHARE > count ? count - first : SHARE;
        for (int i = 0; i < n; i++) fds[i] = unnamed_file();
        pthread_mutex_lock(&lock);
        while (linked_up_to != first) pthread_cond_wait(&linked, &lock);
        pthread_mutex_unlock(&lock);
        for (int i = 0; i < n; i++) link_file(fds[i], first + i);
        pthread_mutex_lock(&lock);
        linked_up_to = first + n;
        pthread_cond_broadcast(&linked);
        pthread_mutex_unlock(&lock);
        for (int i = 0; i < n; i++) close(fds[i]);
    }
}

static void* each(void* arg) {
    for (int k = (int)(long)arg; k < count; k += threads) {
        if (strcmp(way, "unnamed") == 0) {
            int fd = unnamed_file();
            link_file(fd, k);
            close(fd);
        } else {
            named_file(k);
        }
    }
    return NULL;
}

int main(int argc, char** argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: unnamed_floor named|tar|unnamed|ordered THREADS COUNT DIR\n");
        return 2;
    }
    way = argv[1];
    threads = atoi(argv[2]);
    count = atoi(argv[3]);
    dir_fd = open(argv[4], O_RDONLY | O_DIRECTORY);
    must(dir_fd >= 0 && threads >= 1 && threads <= 64, argv[4]);
    memset(data, 'x', sizeof data);
    pthread_t thread[64];
    for (long t = 0; t < threads; t++)
        pthread_create(&thread[t], NULL, strcmp(way, "ordered") == 0 ? ordered : each, (void*)t);
    for (int t = 0; t < threads; t++) pthread_join(thread[t], NULL);
    return 0;
}
