// The undo registry: armed actions run on the way out, at program end and from a signal
// handler alike; disarmed ones do not.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>
#include <fcntl.h>
#include <unistd.h>

#include "host/host_exit.h"
#include "host/host_undo.h"
#include "test_support.h"

using namespace ovra_test;

namespace {

TEST(Undo, ArmedActionsRunAndDisarmedOnesDoNot) {
    TempDir dir;
    write_file(dir / "grown", "0123456789");
    write_file(dir / "partial", "half");
    write_file(dir / "kept", "whole");
    int grown = open((dir / "grown").c_str(), O_RDWR);
    int partial = open((dir / "partial").c_str(), O_WRONLY);
    int kept_fd = open((dir / "kept").c_str(), O_WRONLY);
    ASSERT_GE(grown, 0);
    ASSERT_GE(partial, 0);
    ASSERT_GE(kept_fd, 0);
    int cut = undo_truncate(grown, 4);
    UndoFile removed, kept;
    ASSERT_GE(cut, 0);
    ASSERT_TRUE(undo_file_arm(&removed, partial, (dir / "partial")));
    ASSERT_TRUE(undo_file_arm(&kept, kept_fd, (dir / "kept")));
    EXPECT_EQ(removed.fd, partial);
    undo_file_keep(&kept);
    undo_run_all();
    EXPECT_EQ(read_file(dir / "grown"), "0123");
    EXPECT_FALSE(file_exists(dir / "partial"));
    EXPECT_EQ(fcntl(partial, F_GETFD), -1);  // its handle was closed first
    EXPECT_EQ(read_file(dir / "kept"), "whole");
    EXPECT_EQ(close(kept.fd), 0);  // a kept file's handle stays its owner's
    // Run once: nothing is left armed.
    write_file(dir / "partial", "again");
    undo_run_all();
    EXPECT_TRUE(file_exists(dir / "partial"));
    close(grown);
}

// A file that cannot be armed is not left: arming fails, and the file is closed and removed.
TEST(Undo, SlotsAreReusedAndAFileThatCannotBeArmedIsRemoved) {
    TempDir dir;
    std::vector<UndoFile> files(UNDO_SLOTS);
    for (auto& f : files) ASSERT_TRUE(undo_file_arm(&f, open("/dev/null", O_RDONLY), (dir / "x")));
    write_file(dir / "late", "data");
    UndoFile late;
    int fd = open((dir / "late").c_str(), O_WRONLY);
    EXPECT_FALSE(undo_file_arm(&late, fd, (dir / "late")));
    EXPECT_FALSE(file_exists(dir / "late"));
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
    EXPECT_EQ(late.slot, -1);
    const int freed = files[3].slot;
    EXPECT_EQ(undo_file_close(&files[3]), 0);
    undo_file_keep(&files[3]);
    UndoFile again;
    ASSERT_TRUE(undo_file_arm(&again, open("/dev/null", O_RDONLY), (dir / "x")));
    EXPECT_EQ(again.slot, freed);
    files.push_back(again);
    for (auto& f : files) {
        undo_file_close(&f);
        undo_file_keep(&f);
    }
    undo_disarm(-1);  // ignored
}

// A file without a name is only closed; once named, its removal is armed and the first slot
// goes: one action per file.
TEST(Undo, AFileThatGetsItsNameMovesToARemoval) {
    TempDir dir;
    write_file(dir / "named", "data");
    UndoFile f;
    int fd = open((dir / "named").c_str(), O_WRONLY);
    ASSERT_TRUE(undo_file_arm(&f, fd, std::string()));
    const int unnamed_slot = f.slot;
    ASSERT_TRUE(undo_file_arm(&f, fd, (dir / "named")));
    EXPECT_NE(f.slot, unnamed_slot);
    undo_file_discard(&f);
    EXPECT_FALSE(file_exists(dir / "named"));
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);  // closed once, by the removal
    undo_run_all();
}

using UndoDeathTest = ::testing::Test;

// An interrupted run undoes the same things as an ordinary exit.
TEST_F(UndoDeathTest, ASignalRunsTheArmedActions) {
    TempDir dir;
    write_file(dir / "grown", "0123456789");
    write_file(dir / "partial", "half");
    EXPECT_EXIT(
        {
            host_init();
            int fd = open((dir / "grown").c_str(), O_RDWR);
            undo_truncate(fd, 2);
            UndoFile partial;
            undo_file_arm(&partial, open((dir / "partial").c_str(), O_WRONLY), (dir / "partial"));
            raise(SIGTERM);
            _exit(0);
        },
        ::testing::KilledBySignal(SIGTERM), "");
    EXPECT_EQ(read_file(dir / "grown"), "01");
    EXPECT_FALSE(file_exists(dir / "partial"));
}

// A signal that comes while signals are held is handled at the outermost release, once the
// file it would remove is armed: the file goes, whatever moment the signal came at.
TEST(Undo, SignalsHeldUntilTheOutermostRelease) {
    TempDir dir;
    EXPECT_EXIT(
        {
            host_init();
            undo_hold_signals();
            raise(SIGTERM);
            undo_hold_signals();  // pairs nest
            write_file(dir / "made", "new");
            UndoFile made;
            undo_file_arm(&made, open((dir / "made").c_str(), O_WRONLY), (dir / "made"));
            undo_release_signals();
            write_file(dir / "inner release passed", "");
            undo_release_signals();
            _exit(0);
        },
        ::testing::KilledBySignal(SIGTERM), "");
    EXPECT_FALSE(file_exists(dir / "made"));
    EXPECT_TRUE(file_exists(dir / "inner release passed"));
}

// A second ending signal while the handler runs waits for it: the handler runs once, and so
// does each action (the run of an action is one exchange).
TEST_F(UndoDeathTest, ASecondSignalInTheHandlerWaits) {
    TempDir dir;
    write_file(dir / "partial", "half");
    EXPECT_EXIT(
        {
            host_init();
            struct sigaction now;
            sigaction(SIGTERM, nullptr, &now);
            if (!sigismember(&now.sa_mask, SIGINT) || !sigismember(&now.sa_mask, SIGHUP) ||
                !sigismember(&now.sa_mask, SIGQUIT))
                _exit(3);
            UndoFile partial;
            undo_file_arm(&partial, open((dir / "partial").c_str(), O_WRONLY), (dir / "partial"));
            raise(SIGTERM);
            _exit(0);
        },
        ::testing::KilledBySignal(SIGTERM), "");
    EXPECT_FALSE(file_exists(dir / "partial"));
}

}  // namespace
