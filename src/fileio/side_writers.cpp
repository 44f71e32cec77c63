#include "fileio/side_writers.h"

#include <cstdlib>
#include <utility>

#include "fileio/copy.h"
#include "host/host_console.h"
#include "host/host_exit.h"
#include "host/host_files.h"
#include "host/host_undo.h"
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
        job->step = SideStep::create;
        return;
    }
    uint32_t remaining = job->length;
    int64_t at = job->position;
    while (remaining > 0) {
        const uint32_t n = remaining < COPY_BUFFER_SIZE ? remaining : COPY_BUFFER_SIZE;
        const long got = unnamed_pread(archive_fd, buffer, n, at, &job->error);
        if (got != static_cast<long>(n)) {
            job->step = got < 0 ? SideStep::read : SideStep::short_read;
            return;
        }
        if (!unnamed_write(job->fd, buffer, n, &job->error)) {
            job->step = SideStep::write;
            return;
        }
        remaining -= n;
        at += n;
        ++job->blocks;
    }
    unnamed_stamp(job->fd, job->stamp);
    const int linked = unnamed_link(job->fd, job->dir_fd, job->host_name.c_str(), &job->error);
    if (linked != 0) {
        job->step = linked == HOST_EXISTS ? SideStep::taken : SideStep::link;
        return;
    }
    const int fd = job->fd;
    job->fd = -1;
    if (!unnamed_close(fd, &job->error)) job->step = SideStep::close;
}

void work(SideWriters* w) {
    auto* buffer = static_cast<unsigned char*>(std::malloc(COPY_BUFFER_SIZE));
    std::unique_lock<std::mutex> hold(w->lock);
    for (;;) {
        w->wake.wait(hold, [w] { return w->stopping || w->taken < w->jobs.size(); });
        if (w->stopping) break;
        SideJob* job = &w->jobs[w->taken++];
        hold.unlock();
        if (buffer != nullptr) {
            write_job(w->archive_fd, job, buffer);
        } else {
            job->step = SideStep::create;  // no memory here: the entry is written in order
        }
        hold.lock();
        job->done = true;
        w->finished.notify_one();
    }
    std::free(buffer);
}

void drop(SideJob* job) {
    if (job->fd >= 0) host_close(job->fd);
    if (job->own_dir) host_close(job->dir_fd);
    job->fd = -1;
    job->own_dir = false;
}

uint32_t blocks_of(uint32_t length) { return (length + COPY_BUFFER_SIZE - 1) / COPY_BUFFER_SIZE; }

// A failed copy: the lines it showed up to the failure, then the message, as in order.
[[noreturn]] void fail_job(SideWriters* w, SideJob* job) {
    show_copy_lines(job->shown.c_str(), job->length, COPY_BUFFER_SIZE, job->blocks + 1, false);
    SideJob failed = std::move(*job);
    const std::string archive = w->archive_name;
    side_writers_stop(w);
    drop(&failed);
    host_set_error(failed.error);
    if (failed.step == SideStep::short_read) fail_read(archive.c_str(), nullptr);
    if (failed.step == SideStep::read) fail_read(archive.c_str(), host_error_text());
    fail_write(failed.output.c_str());
}

// A job done, taken from the front: its lines, or its failure as in order. False when it is
// handed back.
bool finish(SideWriters* w, SideJob* job) {
    switch (job->step) {
    case SideStep::create: break;
    case SideStep::read:
    case SideStep::short_read:
    case SideStep::write: fail_job(w, job);
    case SideStep::none:
    case SideStep::taken:
    case SideStep::link:
    case SideStep::close:
        show_copy_lines(job->shown.c_str(), job->length, COPY_BUFFER_SIZE, blocks_of(job->length), true);
        break;
    }
    if (job->step == SideStep::link || job->step == SideStep::close) {
        const SideStep step = job->step;
        const std::string output = job->output;
        host_set_error(job->error);
        drop(job);
        side_writers_stop(w);
        if (step == SideStep::close) fail_write(output.c_str());
        fail_exit("Can't create file %s: %s!\n", con_name(output).c_str(), host_error_text());
    }
    drop(job);
    return job->step == SideStep::none;
}

}  // namespace

void side_writers_start(SideWriters* w, int count, int archive_fd, const char* archive_name) {
    w->archive_fd = archive_fd;
    w->archive_name = archive_name;
    // The workers start with the signals held, and keep them so.
    undo_hold_signals();
    for (int k = 0; k < count; ++k) w->threads.emplace_back(work, w);
    undo_release_signals();
    active = w;
    host_at_exit(stop_at_exit);
}

void side_writers_add(SideWriters* w, SideJob job) {
    std::lock_guard<std::mutex> hold(w->lock);
    w->bytes_in_hand += job.length;
    w->jobs.push_back(std::move(job));
    w->wake.notify_one();
}

bool side_writers_settle(SideWriters* w, bool all, SideJob* back) {
    for (;;) {
        SideJob job;
        {
            std::unique_lock<std::mutex> hold(w->lock);
            if (w->jobs.empty()) return false;
            const bool too_many = w->jobs.size() >= SIDE_JOBS_IN_HAND || w->bytes_in_hand >= SIDE_BYTES_IN_HAND;
            if (!w->jobs.front().done && !all && !too_many) return false;
            w->finished.wait(hold, [w] { return w->jobs.front().done; });
            job = std::move(w->jobs.front());
            w->jobs.pop_front();
            --w->taken;
            w->bytes_in_hand -= job.length;
        }
        if (!finish(w, &job)) {
            *back = std::move(job);
            return true;
        }
    }
}

void side_writers_stop(SideWriters* w) {
    {
        std::lock_guard<std::mutex> hold(w->lock);
        w->stopping = true;
        w->wake.notify_all();
    }
    for (std::thread& t : w->threads) t.join();
    w->threads.clear();
    for (SideJob& job : w->jobs) drop(&job);
    w->jobs.clear();
    w->taken = 0;
    w->bytes_in_hand = 0;
    if (active == w) active = nullptr;
}
