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

// The share's entries copied into files without a name; after one that fails the rest are left
// as they are (never linked).
void write_share(int archive_fd, SideJob* const* mine, size_t n, unsigned char* buffer) {
    for (size_t k = 0; k < n; ++k) {
        if (buffer != nullptr) {
            write_job(archive_fd, mine[k], buffer);
        } else {
            mine[k]->step = SideStep::failed;  // no memory here: the entry is written in order
        }
        if (mine[k]->step != SideStep::none) return;
    }
}

// The share's files given their names and closed, in entry order; false at the first that is
// not (its step says why, or its close failed): no file after it is linked.
bool link_share(SideJob* const* mine, size_t n) {
    for (size_t k = 0; k < n; ++k) {
        SideJob* job = mine[k];
        if (job->step != SideStep::none) return false;
        const int linked = unnamed_link(job->fd, job->dir_fd, job->host_name.c_str(), &job->error);
        if (linked != 0) {
            job->step = linked == HOST_EXISTS ? SideStep::taken : SideStep::failed;
            return false;
        }
        job->linked = true;
        const int fd = job->fd;
        job->fd = -1;
        if (!unnamed_close(fd, &job->error)) {
            job->close_failed = true;
            return false;
        }
    }
    return true;
}

// The written jobs next in line for their names, at most SIDE_JOBS_AT_ONCE (under the lock).
// The job w->linked_up_to is not done yet, so the main thread has not taken it from the front.
size_t next_to_link(SideWriters* w, SideJob** batch) {
    if (w->jobs.empty()) return 0;
    const size_t first = static_cast<size_t>(w->linked_up_to - w->jobs.front().order);
    size_t n = 0;
    while (n < SIDE_JOBS_AT_ONCE && first + n < w->taken && w->jobs[first + n].written) {
        batch[n] = &w->jobs[first + n];
        ++n;
    }
    return n;
}

// While no other worker links, the written jobs next in line are linked and marked done, in
// entry order; after a job that is not linked they are only marked done (the main thread waits
// for them, and then drops them). Called and returns with the lock held.
void link_in_turn(SideWriters* w, std::unique_lock<std::mutex>& hold) {
    SideJob* batch[SIDE_JOBS_AT_ONCE];
    while (!w->linking && !w->stopping) {
        const size_t n = next_to_link(w, batch);
        if (n == 0) return;
        if (!w->links_stopped) {
            w->linking = true;
            hold.unlock();
            const bool all = link_share(batch, n);
            hold.lock();
            w->linking = false;
            w->links_stopped = !all;
        }
        w->linked_up_to += n;
        for (size_t k = 0; k < n; ++k) batch[k]->done = true;
        if (w->main_waits > 0 && done_in_front(w) >= w->main_waits) w->finished.notify_one();
    }
}

// Each worker takes the jobs waiting, up to SIDE_JOBS_AT_ONCE or SIDE_BYTES_AT_ONCE, and writes
// them; then, unless another worker is at it, it links the written jobs next in line. No worker
// waits for its turn to link: the one linking takes the others' jobs along.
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
        write_share(w->archive_fd, mine, n, buffer);
        hold.lock();
        for (size_t k = 0; k < n; ++k) mine[k]->written = true;
        link_in_turn(w, hold);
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

// A job done, taken from the front: its lines (its worker gave it its name). False when it is
// handed back; then the workers are stopped, as no job after it was linked.
bool finish(SideWriters* w, SideJob* job) {
    if (job->step == SideStep::none && !job->linked) job->step = SideStep::failed;
    if (job->step != SideStep::failed) show_copy_lines(job->shown.c_str(), job->length, COPY_BUFFER_SIZE);
    if (job->close_failed) {
        host_set_error(job->error);
        fail_write(job->output.c_str());
    }
    drop(job);
    if (job->step != SideStep::none) fall_back(w);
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
    job.order = w->added++;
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
