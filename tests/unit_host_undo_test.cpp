// The undo registry: armed actions run on the way out, at program end and from a signal
// handler alike; disarmed ones do not.
#include <gtest/gtest.h>

#include <csignal>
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
    ASSERT_GE(grown, 0);
    ASSERT_GE(partial, 0);
    int cut = undo_truncate(grown, 4);
    int removed = undo_remove((dir / "partial").c_str(), &partial);
    int disarmed = undo_remove((dir / "kept").c_str());
    ASSERT_GE(cut, 0);
    ASSERT_GE(removed, 0);
    ASSERT_GE(disarmed, 0);
    undo_disarm(disarmed);
    undo_run_all();
    EXPECT_EQ(read_file(dir / "grown"), "0123");
    EXPECT_FALSE(file_exists(dir / "partial"));
    EXPECT_EQ(partial, -1);  // its handle was closed first
    EXPECT_EQ(read_file(dir / "kept"), "whole");
    // Run once: nothing is left armed.
    write_file(dir / "partial", "again");
    undo_run_all();
    EXPECT_TRUE(file_exists(dir / "partial"));
    close(grown);
}

TEST(Undo, SlotsAreReusedAndRunOut) {
    TempDir dir;
    std::vector<int> slots;
    slots.reserve(UNDO_SLOTS);
    for (int k = 0; k < UNDO_SLOTS; ++k) slots.push_back(undo_remove((dir / "x").c_str()));
    for (int slot : slots) EXPECT_GE(slot, 0);
    EXPECT_EQ(undo_remove((dir / "x").c_str()), -1);
    undo_disarm(slots[3]);
    EXPECT_EQ(undo_remove((dir / "x").c_str()), slots[3]);
    for (int slot : slots) undo_disarm(slot);
    undo_disarm(-1);  // ignored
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
            undo_remove((dir / "partial").c_str());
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
            undo_remove((dir / "made").c_str());
            undo_release_signals();
            write_file(dir / "inner release passed", "");
            undo_release_signals();
            _exit(0);
        },
        ::testing::KilledBySignal(SIGTERM), "");
    EXPECT_FALSE(file_exists(dir / "made"));
    EXPECT_TRUE(file_exists(dir / "inner release passed"));
}

}  // namespace
