// A fold's files are written on a thread of their own while the writer goes on: edits made
// meanwhile go to the old log and then to the new one, the fold's files are never taken for
// someone else's, and a reader opening the folder at any moment finds every edit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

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

}  // namespace
}  // namespace crdt
