// What ordinary faults do to a shared workspace, with real client processes: older copies of
// a writer's files (what two-way sync tools, backups and conflict handling bring back),
// damaged files, files deleted under an idle client, termination signals, junk named like a
// log. After each, a fresh client holds every edit every client made, and the problem shows
// in the window's status.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sync/sync_fixture.h"

namespace sync_test {
namespace {

std::vector<std::filesystem::path> files_ending(const std::filesystem::path& folder,
                                                std::string_view suffix) {
  std::vector<std::filesystem::path> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename().string().ends_with(suffix)) {
      found.push_back(entry.path());
    }
  }
  return found;
}

// The single file of `folder` ending in `suffix`.
std::filesystem::path only_file(const std::filesystem::path& folder, std::string_view suffix) {
  const auto found = files_ending(folder, suffix);
  EXPECT_EQ(found.size(), 1u) << suffix;
  return found.empty() ? std::filesystem::path() : found[0];
}

// Waits until `client`'s status line reports a workspace problem whose text holds `words`.
void shows_problem(ClientProcess& client, const std::string& words) {
  wait_for(client, {"status"}, [&](const Fields& status) {
    return status.size() == 2 && status[1].find("Workspace problem") != std::string::npos &&
           status[1].find(words) != std::string::npos;
  });
}

class SyncFaultTest : public SyncTest {
 protected:
  struct TwoWriters {
    ClientProcess a;
    ClientProcess b;
    std::filesystem::path log;  // A's
    std::string older;          // A's log after "a"
  };
  // A (installation "a") adds a connection and types "a", its log is copied, it types "b";
  // B (installation "b") shows "ab".
  TwoWriters typed_with_an_older_log() {
    ClientProcess a = start("a");
    EXPECT_TRUE(a.ask({"add", "Shared", ""}));
    EXPECT_TRUE(a.ask({"type", "0", "a"}));
    const std::filesystem::path log = only_file(folder_, ".log");
    std::string older = read_all(log);
    EXPECT_TRUE(a.ask({"type", "1", "b"}));
    ClientProcess b = start("b");
    text_is(b, "ab");
    return {std::move(a), std::move(b), log, std::move(older)};
  }
  // A types "X" in front, B "Q" at the end of "Xab": each shows the other's edit, and after
  // both close a fresh client holds every edit.
  void later_edits_reach_everyone(ClientProcess& a, ClientProcess& b) {
    ASSERT_TRUE(a.ask({"type", "0", "X"}));
    text_is(b, "Xab");
    ASSERT_TRUE(b.ask({"type", "3", "Q"}));
    text_is(a, "XabQ");
    EXPECT_EQ(a.quit(), 0);
    EXPECT_EQ(b.quit(), 0);
    ClientProcess fresh = start();
    text_is(fresh, "XabQ");
    EXPECT_FALSE(profile_id(fresh, "Shared").empty());
  }
};

// An older copy of A's log replaces it while both run, the way a sync tool brings it back: by
// renaming a copy over it, or by copying in place. Both notice: A writes everything under a
// new writer id, B keeps what it read and folds it into its own files.
TEST_F(SyncFaultTest, AnOlderCopyOfAWritersLogLosesNoEdit) {
  for (const bool in_place : {false, true}) {
    SCOPED_TRACE(in_place ? "copied in place" : "renamed over it");
    TearDown();
    TwoWriters writers = typed_with_an_older_log();
    if (in_place) {
      std::ofstream(writers.log, std::ios::binary | std::ios::trunc) << writers.older;
    } else {
      rename_copy_over(writers.log, writers.older);
    }
    shows_problem(writers.a, "new writer id");
    shows_problem(writers.b, "older copy");
    later_edits_reach_everyone(writers.a, writers.b);
  }
}

// A restarted writer whose files went back while it was away (an older copy of its log, its
// snapshot gone) does not resume its writer id: its next edits would reuse operation ids the
// others already hold for other edits. B folds "b", which only it holds now, into its own
// snapshot, where A finds it.
TEST_F(SyncFaultTest, AWriterWhoseFilesWentBackWhileAwayTakesANewId) {
  TwoWriters writers = typed_with_an_older_log();
  EXPECT_EQ(writers.a.quit(), 0);
  for (const auto& snapshot : files_ending(folder_, ".snapshot")) {
    std::filesystem::remove(snapshot);
  }
  rename_copy_over(writers.log, writers.older);
  ClientProcess restarted = start("a");
  shows_problem(restarted, "went back");
  shows_problem(writers.b, "older copy");
  later_edits_reach_everyone(restarted, writers.b);
}

// One flipped byte in a writer's snapshot: a fresh client takes what it held from the other
// client's snapshot, says so, and leaves the damaged file where and as it is.
TEST_F(SyncFaultTest, ADamagedSnapshotCostsNothingAnotherClientHolds) {
  {
    ClientProcess a = start("a");
    ClientProcess b = start("b");
    ASSERT_TRUE(a.ask({"add", "Shared", ""}));
    ASSERT_TRUE(a.ask({"type", "0", "select 1"}));
    text_is(b, "select 1");
    EXPECT_EQ(a.quit(), 0);
    EXPECT_EQ(b.quit(), 0);
  }
  const auto snapshots = files_ending(folder_, ".snapshot");
  ASSERT_EQ(snapshots.size(), 2u) << "each client keeps what it holds in its own files";
  std::string bytes = read_all(snapshots[0]);
  bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x10);
  std::ofstream(snapshots[0], std::ios::binary | std::ios::trunc) << bytes;

  ClientProcess fresh = start();
  text_is(fresh, "select 1");
  EXPECT_FALSE(profile_id(fresh, "Shared").empty());
  shows_problem(fresh, "does not load");
  EXPECT_EQ(read_all(snapshots[0]), bytes);
}

// An idle client whose files are deleted writes them again within a few seconds, so a
// client opening the folder then finds everything.
TEST_F(SyncFaultTest, AnIdleClientRewritesItsDeletedFiles) {
  ClientProcess a = start("a");
  ASSERT_TRUE(a.ask({"add", "Shared", ""}));
  ASSERT_TRUE(a.ask({"type", "0", "kept"}));
  for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
    std::filesystem::remove(entry.path());
  }
  for (int attempt = 0; attempt < 300 && files_ending(folder_, ".snapshot").empty(); ++attempt) {
    std::this_thread::sleep_for(20ms);
  }
  ClientProcess later = start();
  text_is(later, "kept");
  EXPECT_FALSE(profile_id(later, "Shared").empty());
}

// Logout and shutdown send SIGTERM (a terminal SIGHUP or SIGINT): the client folds its log
// into its snapshot and exits normally, as when its window closes.
TEST_F(SyncFaultTest, TerminationSignalsFoldAndCloseLikeANormalExit) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    TearDown();
    ClientProcess a = start("a");
    ASSERT_TRUE(a.ask({"add", "Shared", ""}));
    ASSERT_TRUE(a.ask({"type", "0", "typed"}));
    EXPECT_EQ(a.end_with(signal), 0);
    // The folded log holds its header only: "wexo-log" and its generation.
    EXPECT_EQ(std::filesystem::file_size(only_file(folder_, ".log")), 16u);
    ClientProcess later = start("a");
    text_is(later, "typed");
  }
}

// The folder the program creates is its user's alone, and so is every file in it; in a
// folder that grants its group access, the group keeps it and others never get it.
TEST_F(SyncFaultTest, WorkspaceFilesAreKeptFromOtherUsers) {
  auto mode_of = [](const std::filesystem::path& path) {
    struct stat status {};
    ::stat(path.c_str(), &status);
    return status.st_mode & 0777;
  };
  for (const bool group_folder : {false, true}) {
    SCOPED_TRACE(group_folder ? "a group's folder" : "a new folder");
    TearDown();
    if (group_folder) {
      std::filesystem::create_directories(folder_);
      ::chmod(folder_.c_str(), 02770);
    }
    ClientProcess a = start("a");
    ASSERT_TRUE(a.ask({"add", "Shared", ""}));
    EXPECT_EQ(a.quit(), 0);
    EXPECT_EQ(mode_of(folder_), group_folder ? 0770u : 0700u);
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
      const auto mode = mode_of(entry.path());
      EXPECT_EQ(mode & 0007, 0u) << entry.path();
      EXPECT_EQ(mode & 0600, 0600u) << entry.path();
      if (group_folder) {
        EXPECT_NE(mode & 0040, 0u) << entry.path();
      } else {
        EXPECT_EQ(mode & 0070, 0u) << entry.path();
      }
    }
  }
}

// Junk named like a log: a FIFO (reading it would block), a gigabyte of zeros (sparse). The
// client starts at once, reads neither and says it ignored the one it could open.
TEST_F(SyncFaultTest, JunkNamedLikeALogIsIgnoredCheaply) {
  std::filesystem::create_directories(folder_);
  ASSERT_EQ(::mkfifo((folder_ / "0123456789abcdef0123456789abcdef.log").c_str(), 0600), 0);
  { std::ofstream zeros(folder_ / "fedcba9876543210fedcba9876543210.log"); }
  std::filesystem::resize_file(folder_ / "fedcba9876543210fedcba9876543210.log", 1ull << 30);
  ClientProcess a = start("a");
  shows_problem(a, "not a workspace log");
  ASSERT_TRUE(a.ask({"add", "Shared", ""}));
  ASSERT_TRUE(a.ask({"type", "0", "fine"}));
  EXPECT_EQ(a.quit(), 0);
  ClientProcess later = start();
  text_is(later, "fine");
}

}  // namespace
}  // namespace sync_test
