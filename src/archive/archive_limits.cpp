/*
 * Adds up, before writing starts, how long an archive will be and how many entries and name bytes
 * it holds, and ends the program when a limit is broken. plan_begin has to set the sums first;
 * plan_add then refuses a single unfit entry at once, while the totals are judged only in
 * plan_check.
 */
#include "archive/archive_limits.h"

#include "archive/layout.h"
#include "host/host_console.h"
#include "support/fail.h"

void check_file_size(const char* name, int64_t size) {
    if (size > MAX_ARCHIVE_BYTES)
        fail_exit("File %s is larger than %lld bytes!\n", con_name(name).c_str(),
                  static_cast<long long>(MAX_ARCHIVE_BYTES));
}

void plan_begin(ArchivePlan* plan, int64_t exec_size) {
    if (exec_size > MAX_ARCHIVE_BYTES)
        fail_exit("The executable part is larger than %lld bytes!\n", static_cast<long long>(MAX_ARCHIVE_BYTES));
    plan->bytes = exec_size;
    plan->entries = 0;
    plan->names_bytes = 0;
}

void plan_add(ArchivePlan* plan, const char* name, int name_chars, int64_t size) {
    check_file_size(name, size);
    if (name_chars > MAX_NAME_CHARS)
        fail_exit("Name %s is longer than %d characters!\n", con_name(name).c_str(), MAX_NAME_CHARS);
    plan->bytes += size;
    plan->entries += 1;
    // The two extra bytes are the record's length byte and its closing 0, so a name of 253
    // characters makes 255, the most a length byte holds.
    plan->names_bytes += name_chars + 2;
}

void plan_check(const ArchivePlan& plan) {
    if (plan.entries > MAX_STORED_ENTRIES) fail_exit("More than 32767 files in one archive!\n");
    if (plan.names_bytes > MAX_NAMES_BYTES)
        fail_exit(
            "The names of the %lld files take %lld bytes, more than the %d an archive holds! Shorter paths, "
            "-e (names without their paths) or fewer files make them fit.\n",
            static_cast<long long>(plan.entries), static_cast<long long>(plan.names_bytes), MAX_NAMES_BYTES);
    if (plan_archive_length(plan) > MAX_ARCHIVE_BYTES) fail_exit("The archive would grow past 2147483647 bytes!\n");
}

int64_t plan_archive_length(const ArchivePlan& plan) {
    // A 1000-byte executable with one 10-byte file named by 5 characters gives 1010 + 22 + 7 + 20
    // + 8 = 1067.
    return plan.bytes + DIR_ENTRY_SIZE * plan.entries + plan.names_bytes + HEADER_SIZE + TRAILER_SIZE;
}
