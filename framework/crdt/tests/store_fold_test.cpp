// A fold is saved and written on a thread of its own while the writer goes on: edits made
// meanwhile go to the old log and then to the new one, the fold's files are never taken for
// someone else's, and a reader opening the folder at any moment finds every edit.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "framework/crdt/detail/store_reader.h"
#include "framework/crdt/store.h"

namespace crdt {
namespace {

const ObjectId root = Document::root();

// Enough one-key changes for a writer to fold on its own.
constexpr std::size_t kKeysBeforeFold = 20000;

std::string text_of(Workspace& workspace) {
  auto value = workspace.document().get(root, "t");
  return value && std::holds_alternative<ObjectRef>(*value)
             ? *workspace.document().text(std::get<ObjectRef>(*value).id)
             : "<no text>";
}

// The names of `actor`'s logs and snapshots in `folder`.
std::vector<std::string> files_of(const std::filesystem::path& folder, const ActorId& actor) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(actor.to_hex()) && (name.ends_with(".log") || name.ends_with(".snapshot"))) {
      found.push_back(name);
    }
  }
  return found;
}

TEST(StoreFoldTest, EditsMadeWhileAFoldIsWrittenAreKept) {
  const auto base = std::filesystem::temp_directory_path() /
                    ("crdt-store-fold-" + std::to_string(::getpid()));
  const auto folder = base / "workspace";
  std::filesystem::remove_all(base);
  auto writer = open_workspace(folder, {base / "installation"});
  ASSERT_TRUE(writer);
  const ActorId actor = writer->document().actor();
  const ObjectId text = *writer->document().put_object(root, "t", ObjectKind::Text);
  auto type = [&](std::string_view letter) {
    ASSERT_TRUE(writer->document().splice_text(text, *writer->document().length(text), 0, letter));
    writer->document().commit();
    ASSERT_TRUE(writer->flush_if_due(Workspace::Clock::now()));
  };
  for (std::size_t key = 0; key < kKeysBeforeFold; ++key) {
    type("a");
  }
  // Typed after the fold's snapshot was saved: in none of its files.
  for (int key = 0; key < 50; ++key) {
    type("b");
  }
  {
    auto reader = open_workspace(folder, {base / "reader-during"});
    ASSERT_TRUE(reader);
    EXPECT_EQ(text_of(*reader), text_of(*writer)) << "a reader opening meanwhile";
  }
  // The writer moves to the fold's files at a call after they are written.
  for (int call = 0; call < 3000 && files_of(folder, actor).size() != 2; ++call) {
    std::this_thread::sleep_for(Workspace::fold_check_delay);
    ASSERT_TRUE(writer->flush_if_due(Workspace::Clock::now()));
    ASSERT_TRUE(writer->poll_remote());
  }
  const std::vector<std::string> own = files_of(folder, actor);
  ASSERT_EQ(own.size(), 2u) << "one snapshot and one log, of the fold's generation";
  EXPECT_EQ(own[0].substr(0, own[0].rfind('.')), own[1].substr(0, own[1].rfind('.')));
  EXPECT_EQ(writer->document().actor(), actor) << "its own fold's files are its own";
  EXPECT_TRUE(writer->damage().empty());
  type("c");
  const std::string written = text_of(*writer);
  EXPECT_EQ(written, std::string(kKeysBeforeFold, 'a') + std::string(50, 'b') + "c");
  ASSERT_TRUE(writer->close());
  auto fresh = open_workspace(folder, {base / "reader-after"});
  ASSERT_TRUE(fresh);
  EXPECT_EQ(text_of(*fresh), written);
  std::filesystem::remove_all(base);
}

// Moves a writer's snapshot time on, which it takes for its snapshot replaced under it: it
// folds at its next call, on a thread of its own.
void touch(const std::filesystem::path& file) {
  std::filesystem::last_write_time(file,
                                   std::filesystem::last_write_time(file) + std::chrono::seconds(2));
}

// Calls the writer until its files are of `generation`.
void wait_for_generation(Workspace& writer, std::uint64_t generation) {
  const auto log = writer.folder() / detail::file_name(writer.document().actor(), generation, ".log");
  for (int call = 0; call < 3000; ++call) {
    ASSERT_TRUE(writer.flush_if_due(Workspace::Clock::now()));
    if (files_of(writer.folder(), writer.document().actor()).size() == 2 &&
        std::filesystem::exists(log)) {
      return;
    }
    std::this_thread::sleep_for(Workspace::fold_check_delay);
  }
  FAIL() << "the fold never landed";
}

// The fold's snapshot is rebuilt from the writer's last snapshot and the changes that joined
// its document since: its own, and those read from a collaborator whose files are gone
// afterwards; edits made while it is written reach the new log.
TEST(StoreFoldTest, AFoldRebuiltOffTheWritersThreadHoldsAllItsDocumentHeld) {
  const auto base = std::filesystem::temp_directory_path() /
                    ("crdt-store-fold-rebuilt-" + std::to_string(::getpid()));
  const auto folder = base / "workspace";
  std::filesystem::remove_all(base);
  auto type = [](Workspace& workspace, std::string_view text) {
    Document& document = workspace.document();
    const ObjectId id = document.ensure_named_root("t", ObjectKind::Text);
    ASSERT_TRUE(document.splice_text(id, *document.length(id), 0, text));
    ASSERT_TRUE(workspace.flush_if_due(Workspace::Clock::now()));
  };
  auto text = [](Workspace& workspace) {
    return workspace.document().text(Document::named_root("t", ObjectKind::Text)).value_or("");
  };
  {
    auto writer = open_workspace(folder, {base / "writer"});
    ASSERT_TRUE(writer);
    type(*writer, "w1 ");
    ASSERT_TRUE(writer->close());
  }
  // Opened from its own snapshot (generation 2): the next fold starts from it.
  auto writer = open_workspace(folder, {base / "writer"});
  auto other = open_workspace(folder, {base / "other"});
  ASSERT_TRUE(writer && other);
  type(*other, "o1 ");
  ASSERT_TRUE(writer->poll_remote());
  type(*writer, "w2 ");
  touch(writer->folder() / detail::file_name(writer->document().actor(), 2, ".snapshot"));
  type(*writer, "w3 ");  // starts the fold, then is appended to the old log
  type(*writer, "w4 ");
  type(*other, "o2 ");
  ASSERT_TRUE(writer->poll_remote());
  wait_for_generation(*writer, 3);
  type(*writer, "w5");
  const std::string written = text(*writer);
  EXPECT_EQ(written.size(), std::string("w1 o1 w2 w3 w4 o2 w5").size()) << written;
  EXPECT_TRUE(writer->damage().empty());
  const ActorId gone = other->document().actor();
  ASSERT_TRUE(other->close());
  for (const std::string& name : files_of(folder, gone)) {
    std::filesystem::remove(folder / name);
  }
  auto reader = open_workspace(folder, {base / "reader"});
  ASSERT_TRUE(reader);
  EXPECT_EQ(text(*reader), written) << "the writer's files alone hold everything";
  std::filesystem::remove_all(base);
}

// When appending to the fold's new log fails, the files of the generation before stay as
// they are, never reported as an older copy, and go once the new log holds everything.
TEST(StoreFoldTest, AFailedAppendAfterAFoldKeepsTheGenerationBeforeUntilItSucceeds) {
  const auto base = std::filesystem::temp_directory_path() /
                    ("crdt-store-fold-append-" + std::to_string(::getpid()));
  const auto folder = base / "workspace";
  std::filesystem::remove_all(base);
  const std::string long_text(400, 'L');
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // In a child, so that the limit binds nothing of the test runner. Exit codes name the
    // step that went wrong.
    ::signal(SIGXFSZ, SIG_IGN);
    {
      auto first = open_workspace(folder, {base / "writer"});
      if (!first) {
        ::_exit(2);
      }
      const ObjectId id = first->document().ensure_named_root("t", ObjectKind::Text);
      (void)first->document().splice_text(id, 0, 0, "abc");
      if (!first->close()) {
        ::_exit(3);
      }
    }
    auto writer = open_workspace(folder, {base / "writer"});
    if (!writer) {
      ::_exit(4);
    }
    const ActorId actor = writer->document().actor();
    touch(folder / detail::file_name(actor, 2, ".snapshot"));
    if (!writer->flush_if_due(Workspace::Clock::now())) {
      ::_exit(5);
    }
    const auto new_log = folder / detail::file_name(actor, 3, ".log");
    for (int wait = 0; wait < 3000 && !std::filesystem::exists(new_log); ++wait) {
      std::this_thread::sleep_for(Workspace::fold_check_delay);
    }
    const ObjectId id = Document::named_root("t", ObjectKind::Text);
    (void)writer->document().splice_text(id, 3, 0, long_text);
    rlimit limit{200, RLIM_INFINITY};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the fold's last sync
    if (writer->flush_if_due(Workspace::Clock::now())) {
      ::_exit(6);  // the append to the new log should have failed
    }
    if (files_of(folder, actor).size() != 4) {
      ::_exit(7);  // both generations' snapshot and log
    }
    limit.rlim_cur = RLIM_INFINITY;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    if (!writer->flush_if_due(Workspace::Clock::now()) || !writer->poll_remote()) {
      ::_exit(8);
    }
    if (!writer->damage().empty()) {
      ::_exit(9);  // reported as an older copy
    }
    if (files_of(folder, actor).size() != 2) {
      ::_exit(10);
    }
    ::_exit(writer->close() ? 0 : 11);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the step that failed";
  auto reopened = open_workspace(folder, {base / "reader"});
  ASSERT_TRUE(reopened);
  EXPECT_TRUE(reopened->damage().empty());
  EXPECT_EQ(reopened->document().text(Document::named_root("t", ObjectKind::Text)).value_or(""),
            "abc" + long_text);
  std::filesystem::remove_all(base);
}

}  // namespace
}  // namespace crdt
