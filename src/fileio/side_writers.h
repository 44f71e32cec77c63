#pragma once
// Entries written side by side (x and e, where no question can arise): worker threads each
// make a file without a name in its directory (host_unnamed.h), copy the entry into it from the
// archive with pread through a buffer of their own, stamp it, and, once every entry before it
// has its name, link it to its name and close it; the main thread shows the lines of each
// entry in entry order. So names appear in entry order, and a kill leaves whole files or none:
// a file without a name vanishes with the process. When a worker fails (or a link does, or
// finds the name taken), no later file is linked: the workers stop, the files they made
// without a name are dropped, and the entries after it are handed back to be written in order,
// so whatever failed fails again there, with the message and at the place it has in order, and
// a disk that the files side by side filled has that room again.
// The workers hold every signal back for good: signals reach the main thread only.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// What became of a job handed back. taken: a file or a link took the name meanwhile (after its
// lines; nothing of it is left); failed: a worker could not make or write its file, or the link
// failed, or an entry before it was not linked (it is to be written in order).
enum class SideStep { none, failed, taken };

struct SideJob {
    size_t entry = 0;      // the caller's number of the entry
    int64_t position = 0;  // of its bytes in the archive
    uint32_t length = 0;
    int64_t stamp = 0;      // host time
    int dir_fd = -1;        // the output's directory
    bool own_dir = false;   // closed once the job is done with
    std::string host_name;  // the output's name there
    std::string output;     // the output's DOS name, for the messages
    std::string shown;      // the name its lines show
    uint64_t order = 0;     // of the jobs handed out, from 0
    // Set by the worker:
    int fd = -1;  // the file written, until it is linked and closed
    SideStep step = SideStep::none;
    int error = 0;              // errno of the failed step
    bool written = false;       // its worker is done with its file
    bool linked = false;        // it has its name
    bool close_failed = false;  // it has its name, but its close failed
    bool done = false;
};

// The workers and the jobs in hand (the command owns it), oldest first.
struct SideWriters {
    std::vector<std::thread> threads;
    int count = 0;  // the workers started
    std::mutex lock;
    std::condition_variable wake;      // a job for the workers, or the stop
    std::condition_variable finished;  // a job done
    std::deque<SideJob> jobs;          // handed to the workers
    std::deque<SideJob> ready;         // done, taken from the front of jobs, to be finished in order
    std::deque<SideJob> left;          // after a failure: the jobs to hand back in order
    bool fell_back = false;            // a job failed: the workers are stopped
    size_t taken = 0;                  // jobs[0, taken) are done or a worker's
    uint64_t bytes_in_hand = 0;        // of jobs and ready (the main thread's alone)
    int idle = 0;                      // workers waiting for a job
    uint64_t added = 0;                // jobs handed out
    uint64_t linked_up_to = 0;         // the jobs before this one are linked
    bool linking = false;              // a worker links the jobs next in line
    bool links_stopped = false;        // a job was not linked: no later one is
    size_t main_waits = 0;             // the main thread waits for this many done jobs at the front
    bool stopping = false;
    int archive_fd = -1;
};

// At most this many jobs, and about this many bytes, are in hand at once.
constexpr size_t SIDE_JOBS_IN_HAND = 128;
constexpr uint64_t SIDE_BYTES_IN_HAND = 32 << 20;
// A worker takes up to this many of the jobs waiting at once, and no more once it has this many
// bytes (an idle one is woken for so many).
constexpr size_t SIDE_JOBS_AT_ONCE = 32;
constexpr uint64_t SIDE_BYTES_AT_ONCE = 1 << 20;

// Starts `count` workers reading the archive on archive_fd; stopped by side_writers_stop, on
// any way out too.
void side_writers_start(SideWriters* w, int count, int archive_fd);
// Hands the next entry to the workers (side_writers_settle first, for room).
void side_writers_add(SideWriters* w, SideJob job);
// Finishes the done jobs at the front in order (their lines, their names); waits while the jobs
// in hand are too many, or (all) until none is left. Returns true with *back set when a job is
// handed back (SideStep::taken or failed): its entry is the caller's to write now, in its turn;
// then call again. After a failure every job left comes back so, and no more go to workers.
bool side_writers_settle(SideWriters* w, bool all, SideJob* back);
// Jobs in hand, done or not.
bool side_writers_busy(const SideWriters* w);
// Stops and joins the workers; the files they made that have no name are dropped, and the jobs
// not finished are kept to be handed back.
void side_writers_stop(SideWriters* w);
