// The workspace folder: changes survive a killed process, damage costs the damaged records
// only and is reported, and two writers on one folder each keep their own log.
#include "framework/crdt/store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <utility>

namespace crdt {
namespace {

const ObjectId root = Document::root();
// A log starts with "wexo-log" and its generation (u64) before the first record.
constexpr std::size_t log_header_bytes = 16;

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("crdt-store-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    installation_ = folder_.string() + "-installation";
    std::filesystem::remove_all(folder_);
    std::filesystem::remove_all(installation_);
  }
  void TearDown() override {
    std::filesystem::remove_all(folder_);
    std::filesystem::remove_all(installation_);
  }

  // Opens the folder as this test's installation.
  std::expected<Workspace, std::string> open() const {
    return open_workspace(folder_, {installation_});
  }

  // The files whose names end in `suffix` (and start with `prefix`).
  std::vector<std::filesystem::path> files_with(std::string_view suffix,
                                                std::string_view prefix = "") const {
    std::vector<std::filesystem::path> out;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
      const std::string name = entry.path().filename().string();
      if (name.ends_with(suffix) && name.starts_with(prefix)) {
        out.push_back(entry.path());
      }
    }
    return out;
  }

  std::filesystem::path folder_;
  std::filesystem::path installation_;
};

ObjectId text_of(Document& document) {
  auto value = document.get(root, "t");
  if (value && std::holds_alternative<ObjectRef>(*value)) {
    return std::get<ObjectRef>(*value).id;
  }
  return *document.put_object(root, "t", ObjectKind::Text);
}

// Types `letters`, one change each, handing each to the log.
void type(Workspace& workspace, std::string_view letters) {
  Document& document = workspace.document();
  ObjectId text = text_of(document);
  for (char letter : letters) {
    ASSERT_TRUE(document.splice_text(text, *document.length(text), 0, std::string(1, letter)));
    document.commit();
    ASSERT_TRUE(workspace.flush_if_due(Workspace::Clock::now()));
  }
}

std::string text_in(Workspace& workspace) {
  return *workspace.document().text(text_of(workspace.document()));
}

TEST_F(StoreTest, TypingSurvivesAProcessKilledWithoutClosing) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto workspace = open();
    if (!workspace) {
      ::_exit(1);
    }
    type(*workspace, "select 1;");
    char done = 'x';
    (void)::write(ready[1], &done, 1);
    ::pause();
    ::_exit(0);
  }
  char done = 0;
  ASSERT_EQ(::read(ready[0], &done, 1), 1);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_TRUE(files_with(".snapshot").empty());
  auto reopened = open();
  ASSERT_TRUE(reopened) << reopened.error();
  EXPECT_TRUE(reopened->damage().empty());
  EXPECT_EQ(text_in(*reopened), "select 1;");
  // The dead writer's lock was released, so the reopened workspace continues as that actor.
  type(*reopened, " 2");
  ASSERT_TRUE(reopened->close());
  EXPECT_EQ(files_with(".log").size(), 1u);
  auto again = open();
  ASSERT_TRUE(again);
  EXPECT_EQ(text_in(*again), "select 1; 2");
}

// A killed writer whose changes build on another writer's (its log alone cannot be applied
// before theirs is read) goes on as its actor with nothing to report: its log holds all it wrote.
TEST_F(StoreTest, AKilledWriterWhoseChangesBuildOnAnothersGoesOnAsItself) {
  {
    auto other = open_workspace(folder_, {installation_.string() + "-other"});
    ASSERT_TRUE(other);
    type(*other, "ab");
    ASSERT_TRUE(other->close());
  }
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto workspace = open();
    if (!workspace) {
      ::_exit(1);
    }
    type(*workspace, "cd");
    const std::string actor = workspace->document().actor().to_hex();
    (void)::write(ready[1], actor.data(), actor.size());
    ::pause();
    ::_exit(0);
  }
  char actor[32] = {};
  ASSERT_EQ(::read(ready[0], actor, sizeof actor), static_cast<ssize_t>(sizeof actor));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  auto reopened = open();
  ASSERT_TRUE(reopened) << reopened.error();
  EXPECT_EQ(reopened->document().actor().to_hex(), std::string(actor, sizeof actor));
  EXPECT_TRUE(reopened->damage().empty());
  EXPECT_EQ(text_in(*reopened), "abcd");
  std::filesystem::remove_all(installation_.string() + "-other");
}

TEST_F(StoreTest, CloseFoldsASnapshotThatReopensWithTheSameHeads) {
  std::vector<ChangeHash> heads;
  {
    auto workspace = open();
    ASSERT_TRUE(workspace) << workspace.error();
    type(*workspace, "abc");
    heads = workspace->document().heads();
    ASSERT_TRUE(workspace->close());
  }
  ASSERT_EQ(files_with(".snapshot").size(), 1u);
  ASSERT_EQ(files_with(".log").size(), 1u);
  // The folded log is a new, empty one: its header only.
  EXPECT_EQ(std::filesystem::file_size(files_with(".log")[0]), log_header_bytes);
  auto reopened = open();
  ASSERT_TRUE(reopened) << reopened.error();
  EXPECT_EQ(text_in(*reopened), "abc");
  EXPECT_EQ(reopened->document().heads(), heads);
}

// A sync tool comparing names, sizes and whole-second times must see every fold, however
// quick: each writes its snapshot and log under names never used before and removes the ones
// it replaces, so no file is rewritten in place under its name.
TEST_F(StoreTest, FoldsWriteFilesOfNewNamesAndRemoveTheOnesTheyReplace) {
  std::set<std::string> names;
  for (int fold = 0; fold < 3; ++fold) {
    auto workspace = open();
    ASSERT_TRUE(workspace);
    type(*workspace, "x");
    ASSERT_TRUE(workspace->close());
    const auto logs = files_with(".log");
    const auto snapshots = files_with(".snapshot");
    ASSERT_EQ(logs.size(), 1u) << "fold " << fold;
    ASSERT_EQ(snapshots.size(), 1u) << "fold " << fold;
    EXPECT_TRUE(names.insert(logs[0].filename().string()).second) << "fold " << fold;
    EXPECT_TRUE(names.insert(snapshots[0].filename().string()).second) << "fold " << fold;
  }
  auto reopened = open();
  ASSERT_TRUE(reopened);
  EXPECT_EQ(text_in(*reopened), "xxx");
}

TEST_F(StoreTest, SyncIsDueOneDelayAfterTheFirstUnsyncedWrite) {
  auto workspace = open();
  ASSERT_TRUE(workspace);
  auto start = Workspace::Clock::now();
  EXPECT_FALSE(workspace->next_flush_due());
  ASSERT_TRUE(workspace->document().put(root, "k", Scalar{true}));
  ASSERT_TRUE(workspace->flush_if_due(start));
  EXPECT_EQ(workspace->next_flush_due(), start + Workspace::sync_delay);
  ASSERT_TRUE(workspace->document().put(root, "k", Scalar{false}));
  ASSERT_TRUE(workspace->flush_if_due(start + Workspace::sync_delay / 2));
  EXPECT_EQ(workspace->next_flush_due(), start + Workspace::sync_delay);
  ASSERT_TRUE(workspace->flush_if_due(start + Workspace::sync_delay));
  EXPECT_FALSE(workspace->next_flush_due());
}

// The byte offsets where the records of a log start, and its size at the end.
std::vector<std::size_t> record_starts(const std::vector<char>& log) {
  std::vector<std::size_t> starts;
  std::size_t offset = log_header_bytes;
  while (offset + 8 <= log.size()) {
    starts.push_back(offset);
    std::uint32_t size = 0;
    std::memcpy(&size, log.data() + offset, 4);
    offset += 8 + size;
  }
  starts.push_back(offset);
  return starts;
}

std::vector<char> read_bytes(const std::filesystem::path& path) {
  std::ifstream stream(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(stream), {});
}

void write_bytes(const std::filesystem::path& path, const std::vector<char>& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), bytes.size());
}

TEST_F(StoreTest, ATornTailOfAGoneWriterIsReportedAndWhatCameBeforeIsRead) {
  std::vector<char> log;
  std::string log_name;
  {
    auto workspace = open();
    ASSERT_TRUE(workspace);
    type(*workspace, "abcdef");
    auto path = files_with(".log").at(0);
    log_name = path.filename().string();
    std::ifstream stream(path, std::ios::binary);
    log.assign(std::istreambuf_iterator<char>(stream), {});
  }
  auto starts = record_starts(log);
  ASSERT_EQ(starts.size(), 7u);
  ASSERT_EQ(starts.back(), log.size());
  struct Case {
    const char* name;
    std::size_t cut_at;  // records before it load
  };
  const std::vector<Case> cases = {
      {"tail cut inside the last record", log.size() - 3},
      {"tail cut inside a header", starts[5] + 5},
  };
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.name);
    std::filesystem::remove_all(folder_);
    std::filesystem::remove_all(installation_);
    std::filesystem::create_directories(folder_);
    std::vector<char> damaged(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(entry.cut_at));
    std::ofstream(folder_ / log_name, std::ios::binary).write(damaged.data(), damaged.size());
    {
      auto workspace = open();
      ASSERT_TRUE(workspace) << workspace.error();
      ASSERT_EQ(workspace->damage().size(), 1u);
      EXPECT_EQ(workspace->damage()[0].offset, starts[5]);
      EXPECT_EQ(text_in(*workspace), "abcde");
      type(*workspace, "Z");
    }
    // The torn log's writer is gone: it is another writer's file now, read and left alone.
    auto reopened = open();
    ASSERT_TRUE(reopened);
    ASSERT_EQ(reopened->damage().size(), 1u);
    EXPECT_EQ(reopened->damage()[0].file, folder_ / log_name);
    EXPECT_EQ(text_in(*reopened), "abcdeZ");
  }
}

// A damaged record in the middle of a log costs that record only: reading goes on at the
// next valid record, and the record itself comes from a collaborator that had read it (its
// snapshot). The writer of the damaged log cannot prove what it wrote any more: it takes a
// new actor, keeps its damaged log aside and writes everything it holds under the new one.
TEST_F(StoreTest, ADamagedRecordCostsThatRecordOnly) {
  std::vector<char> log;
  std::filesystem::path log_path;
  {
    auto typist = open();
    ASSERT_TRUE(typist);
    type(*typist, "abcdef");
    log_path = files_with(".log").at(0);
    log = read_bytes(log_path);
    // A collaborator of another installation reads it all and folds it into its snapshot.
    auto reader = open_workspace(folder_, {installation_.string() + "-other"});
    ASSERT_TRUE(reader);
    EXPECT_EQ(text_in(*reader), "abcdef");
    ASSERT_TRUE(reader->document().put(root, "reader", Scalar{true}));
    ASSERT_TRUE(reader->close());
    ASSERT_TRUE(typist->close());
  }
  std::filesystem::remove_all(installation_.string() + "-other");
  // As if the typist had been killed before it folded: its first log, nothing after it.
  const std::string typist = log_path.filename().string().substr(0, 32);
  for (const auto& file : files_with("", typist)) {
    if (!file.string().ends_with(".lock")) {
      std::filesystem::remove(file);
    }
  }
  write_bytes(log_path, log);
  const auto pristine = folder_.string() + "-pristine";
  const auto pristine_installation = installation_.string() + "-pristine";
  std::filesystem::copy(folder_, pristine);
  std::filesystem::copy(installation_, pristine_installation,
                        std::filesystem::copy_options::recursive);
  auto starts = record_starts(log);
  struct Case {
    const char* name;
    std::size_t damaged_record;
    std::function<void(std::vector<char>&)> damage;
  };
  const std::vector<Case> cases = {
      {"bit flipped in a payload", 3, [&](auto& bytes) { bytes[starts[3] + 20] ^= 0x04; }},
      {"bit flipped in a checksum", 2, [&](auto& bytes) { bytes[starts[2] + 5] ^= 0x80; }},
      {"length made huge", 4, [&](auto& bytes) { bytes[starts[4] + 3] ^= 0x40; }},
  };
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.name);
    std::filesystem::remove_all(folder_);
    std::filesystem::remove_all(installation_);
    std::filesystem::copy(pristine, folder_);
    std::filesystem::copy(pristine_installation, installation_,
                          std::filesystem::copy_options::recursive);
    std::vector<char> damaged = log;
    entry.damage(damaged);
    write_bytes(log_path, damaged);
    const std::size_t snapshots = files_with(".snapshot").size();
    auto workspace = open();
    ASSERT_TRUE(workspace) << workspace.error();
    ASSERT_FALSE(workspace->damage().empty());
    EXPECT_EQ(workspace->damage()[0].file, log_path);
    EXPECT_EQ(workspace->damage()[0].offset, starts[entry.damaged_record]);
    EXPECT_EQ(text_in(*workspace), "abcdef");
    EXPECT_NE(workspace->document().actor().to_hex(), typist);
    EXPECT_TRUE(std::filesystem::exists(log_path.string() + ".damaged"));
    EXPECT_FALSE(std::filesystem::exists(log_path));
    EXPECT_EQ(files_with(".snapshot").size(), snapshots + 1) << "the new actor's";
  }
  std::filesystem::remove_all(pristine);
  std::filesystem::remove_all(pristine_installation);
}

// Another writer's damaged snapshot: what it held comes from the logs and the other snapshots,
// the problem is reported, and the file is left where it is (a client never renames or
// deletes another writer's files; a sync tool would carry that back to its owner).
TEST_F(StoreTest, AnotherWritersDamagedSnapshotIsReportedAndLeftAlone) {
  std::filesystem::path snapshot_path;
  {
    auto first = open();
    auto second = open();
    ASSERT_TRUE(first && second);
    type(*first, "abc");
    ASSERT_TRUE(second->poll_remote());
    ASSERT_TRUE(second->document().put(root, "second", Scalar{true}));
    ASSERT_TRUE(first->close());
    ASSERT_TRUE(second->close());
    const auto snapshots = files_with(".snapshot", first->document().actor().to_hex());
    ASSERT_EQ(snapshots.size(), 1u);
    snapshot_path = snapshots[0];
  }
  auto snapshot = read_bytes(snapshot_path);
  snapshot[snapshot.size() / 2] ^= 0x01;
  write_bytes(snapshot_path, snapshot);
  auto reader = open_workspace(folder_, {installation_.string() + "-other"});
  ASSERT_TRUE(reader);
  ASSERT_EQ(reader->damage().size(), 1u);
  EXPECT_EQ(reader->damage()[0].file, snapshot_path);
  EXPECT_EQ(text_in(*reader), "abc");
  ASSERT_TRUE(reader->close());
  EXPECT_EQ(read_bytes(snapshot_path), snapshot);
  std::filesystem::remove_all(installation_.string() + "-other");
}

// A client that cannot start leaves no lock behind, whichever lock it had taken when it failed.
// The disk fills up, which a file size limit stands in for (in a child process, so that the
// limit binds nothing of the test runner): at once, or once the lock is written and the client
// has to write everything again under a new writer id, its own snapshot being damaged and its
// lock file not carried (as a sync tool leaves it).
TEST_F(StoreTest, AClientThatCannotStartLeavesNoLockBehind) {
  struct Case {
    const char* name;
    rlim_t size_limit;
    bool own_snapshot_damaged;
  };
  const std::vector<Case> cases = {
      {"the lock cannot name its installation", 0, false},
      {"its files cannot be written again under a new writer id", 64, true},
  };
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.name);
    TearDown();
    if (entry.own_snapshot_damaged) {
      {
        auto writer = open();
        ASSERT_TRUE(writer);
        type(*writer, "select name, count(*) from orders group by name");
        ASSERT_TRUE(writer->close());
      }
      const auto snapshot = files_with(".snapshot").at(0);
      auto bytes = read_bytes(snapshot);
      bytes[bytes.size() / 2] ^= 0x10;
      write_bytes(snapshot, bytes);
      std::filesystem::remove(files_with(".lock").at(0));
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{entry.size_limit, RLIM_INFINITY};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      ::_exit(open().has_value() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the start should have failed";
    EXPECT_TRUE(files_with(".lock").empty());
  }
}

TEST_F(StoreTest, TwoWritersOnOneFolderEachKeepTheirOwnFiles) {
  auto first = open();
  ASSERT_TRUE(first);
  auto second = open();
  ASSERT_TRUE(second);
  EXPECT_NE(first->document().actor(), second->document().actor());
  ASSERT_TRUE(first->document().put(root, "first", Scalar{std::int64_t{1}}));
  ASSERT_TRUE(second->document().put(root, "second", Scalar{std::int64_t{2}}));
  ASSERT_TRUE(first->close());
  ASSERT_TRUE(second->close());
  EXPECT_EQ(files_with(".snapshot").size(), 2u);
  auto merged = open();
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->document().get(root, "first"), Value{Scalar{std::int64_t{1}}});
  EXPECT_EQ(merged->document().get(root, "second"), Value{Scalar{std::int64_t{2}}});
}

// Two writers take turns on one folder; each round each reopens what the other folded (its
// snapshot holding the other's changes, whose log holds them too). Every round's reopening
// shows all that was typed, and two openings of one folder agree.
TEST_F(StoreTest, WritersTakingTurnsKeepEachOthersWork) {
  {
    // The text first, so that the writers do not each create one.
    auto setup = open();
    ASSERT_TRUE(setup);
    text_of(setup->document());
    ASSERT_TRUE(setup->close());
  }
  std::size_t typed = 0;
  for (int round = 0; round < 4; ++round) {
    auto first = open();
    auto second = open();
    ASSERT_TRUE(first && second);
    type(*first, "abc");
    type(*second, "xy");
    typed += 5;
    ASSERT_TRUE(first->close());
    ASSERT_TRUE(second->close());
    auto probe = open();
    ASSERT_TRUE(probe);
    EXPECT_TRUE(probe->damage().empty());
    Document& document = probe->document();
    EXPECT_EQ(document.length(text_of(document)), typed) << "round " << round;
    auto heads = document.heads();
    std::string text = *document.text(text_of(document));
    ASSERT_TRUE(probe->close());
    auto again = open();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->document().heads(), heads) << "round " << round;
    EXPECT_EQ(again->document().text(text_of(again->document())), text) << "round " << round;
  }
}

}  // namespace
}  // namespace crdt
