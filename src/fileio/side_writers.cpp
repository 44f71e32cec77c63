#include "fileio/side_writers.h"

#include <cstdlib>
#include <utility>

#include "fileio/copy.h"
#include "host/host_exit.h"
#include "host/host_files.h"
#include "host/host_unnamed.h"
#include "support/alloc.h"
#include "support/fail.h"

namespace {

// The workers of this run, stopped by the exit hook on any way out (before the directory is
// freed and the archive closed, which were registered before).
SideWriters* active = nullptr;

void stop_at_exit() {
    if (active != nullptr) side_writers_stop(active);
}

// The entry copied into a new file without a name: its bytes read whole-block by pread.
void write_job(int archive_fd, SideJob* job, unsigned char* buffer) {
    job->fd = unnamed_create(job->dir_fd, &job->error);
    if (job->fd < 0) {
        job->step = SideStep::failed;
        return;
    }
    uint32_t remaining = job->length;
    int64_t at = job->position;
    while (remaining > 0) {
        const uint32_t n = remaining < COPY_BUFFER_SIZE ? remaining : COPY_BUFFER_SIZE;
        const long got = unnamed_pread(archive_fd, buffer, n, at, &job->error);
        if (got != static_cast<long>(n) || !unnamed_write(job->fd, buffer, n, &job->error)) {
            job->step = SideStep::failed;
            return;
        }
        remaining -= n;
        at += n;
    }
    unnamed_stamp(job->fd, job->stamp);
}

// Done jobs at the front, in a row; what the main thread waits for.
size_t done_in_front(const SideWriters* w) {
    size_t n = 0;
    while (n < w->jobs.size() && w->jobs[n].done) ++n;
    return n;
}

// Each worker takes the jobs waiting, up to SIDE_JOBS_AT_ONCE or SIDE_BYTES_AT_ONCE, and marks
// them done together; the main thread is woken only when what it waits for is there.
void work(SideWriters* w) {
    auto* buffer = static_cast<unsigned char*>(std::malloc(COPY_BUFFER_SIZE));
    SideJob* mine[SIDE_JOBS_AT_ONCE];
    std::unique_lock<std::mutex> hold(w->lock);
    for (;;) {
        ++w->idle;
        w->wake.wait(hold, [w] { return w->stopping || w->taken < w->jobs.size(); });
        --w->idle;
        if (w->stopping) break;
        size_t n = 0;
        for (uint64_t bytes = 0; n < SIDE_JOBS_AT_ONCE && w->taken < w->jobs.size() && bytes < SIDE_BYTES_AT_ONCE;
             ++n) {
            mine[n] = &w->jobs[w->taken++];
            bytes += mine[n]->length;
        }
        hold.unlock();
        for (size_t k = 0; k < n; ++k) {
            if (buffer != nullptr) {
                write_job(w->archive_fd, mine[k], buffer);
            } else {
                mine[k]->step = SideStep::failed;  // no memory here: the entry is written in order
            }
        }
        hold.lock();
        for (size_t k = 0; k < n; ++k) mine[k]->done = true;
        if (w->main_waits > 0 && done_in_front(w) >= w->main_waits) w->finished.notify_one();
    }
    std::free(buffer);
}

void drop(SideJob* job) {
    if (job->fd >= 0) host_close(job->fd);
    if (job->own_dir) host_close(job->dir_fd);
    job->fd = -1;
    job->own_dir = false;
}

// The workers stopped, every file they made without a name dropped (so that the space it took is
// free again), and every job left handed back from the front: from here on the entries are
// written in order, as if there had been no workers.
void fall_back(SideWriters* w) {
    side_writers_stop(w);
    w->fell_back = true;
}

// A job done, taken from the front: its lines and its name. False when it is handed back.
bool finish(SideWriters* w, SideJob* job) {
    if (job->step == SideStep::none) {
        int error = 0;
        const int linked = unnamed_link(job->fd, job->dir_fd, job->host_name.c_str(), &error);
        if (linked == HOST_EXISTS) {
            show_copy_lines(job->shown.c_str(), job->length, COPY_BUFFER_SIZE);
            job->step = SideStep::taken;
        } else if (linked != 0) {
            job->step = SideStep::failed;  // in order it meets the same failure, and says so
        }
    }
    if (job->step == SideStep::none) {
        show_copy_lines(job->shown.c_str(), job->length, COPY_BUFFER_SIZE);
        const int fd = job->fd;
        job->fd = -1;
        if (host_close(fd) != 0) fail_write(job->output.c_str());
    }
    drop(job);
    if (job->step == SideStep::failed) fall_back(w);
    return job->step == SideStep::none;
}

}  // namespace

void side_writers_start(SideWriters* w, int count, int archive_fd) {
    w->archive_fd = archive_fd;
    w->count = count;
    // The workers start with every signal held, and keep them so.
    unnamed_threads_begin();
    for (int k = 0; k < count; ++k) w->threads.emplace_back(work, w);
    unnamed_threads_end();
    active = w;
    host_at_exit(stop_at_exit);
}

void side_writers_add(SideWriters* w, SideJob job) {
    std::lock_guard<std::mutex> hold(w->lock);
    w->bytes_in_hand += job.length;
    w->jobs.push_back(std::move(job));
    // An idle worker is woken once there is a share worth waking it for.
    const uint64_t length = w->jobs.back().length;
    if (w->idle > 0 && (w->jobs.size() - w->taken >= SIDE_JOBS_AT_ONCE || length >= SIDE_BYTES_AT_ONCE))
        w->wake.notify_one();
}

namespace {

// Moves the done jobs at the front to w->ready, waiting first (all: for every job; else while
// the jobs in hand are too many, for a quarter of them).
void collect_done(SideWriters* w, bool all) {
    std::unique_lock<std::mutex> hold(w->lock);
    const size_t in_hand = w->jobs.size() + w->ready.size();
    const bool too_many = in_hand >= SIDE_JOBS_IN_HAND || w->bytes_in_hand >= SIDE_BYTES_IN_HAND;
    size_t need = all ? w->jobs.size() : too_many ? 1 + w->jobs.size() / 4 : 0;
    if (need > w->jobs.size()) need = w->jobs.size();
    if (need > 0 && done_in_front(w) < need) {
        if (w->taken < w->jobs.size()) w->wake.notify_all();  // every job is under way
        w->main_waits = need;
        w->finished.wait(hold, [w, need] { return done_in_front(w) >= need; });
        w->main_waits = 0;
    }
    for (size_t n = done_in_front(w); n > 0; --n) {
        w->ready.push_back(std::move(w->jobs.front()));
        w->jobs.pop_front();
        --w->taken;
    }
}

}  // namespace

bool side_writers_settle(SideWriters* w, bool all, SideJob* back) {
    for (;;) {
        if (w->fell_back && !w->left.empty()) {
            *back = std::move(w->left.front());
            w->left.pop_front();
            back->step = SideStep::failed;
            return true;
        }
        if (w->fell_back) return false;
        if (w->ready.empty()) collect_done(w, all);
        if (w->ready.empty()) return false;
        SideJob job = std::move(w->ready.front());
        w->ready.pop_front();
        w->bytes_in_hand -= job.length;
        if (!finish(w, &job)) {
            *back = std::move(job);
            return true;
        }
    }
}

bool side_writers_busy(const SideWriters* w) { return !w->jobs.empty() || !w->ready.empty() || !w->left.empty(); }

void side_writers_stop(SideWriters* w) {
    {
        std::lock_guard<std::mutex> hold(w->lock);
        w->stopping = true;
        w->wake.notify_all();
    }
    for (std::thread& t : w->threads) t.join();
    w->threads.clear();
    // What is left goes back in order, without the files made for it.
    for (std::deque<SideJob>* from : {&w->ready, &w->jobs}) {
        for (SideJob& job : *from) {
            drop(&job);
            w->left.push_back(std::move(job));
        }
        from->clear();
    }
    w->taken = 0;
    w->bytes_in_hand = 0;
    if (active == w) active = nullptr;
}
