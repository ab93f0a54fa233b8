// A writer that took a new writer id removes the files of the id it retired once its own new
// snapshot holds every change they hold; files it cannot prove that of, and the retired ids
// of other installations, stay.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "framework/crdt/detail/store_log.h"
#include "framework/crdt/store.h"

namespace crdt {
namespace {

const ObjectId root = Document::root();

class StoreRetiredTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = std::filesystem::temp_directory_path() /
            ("crdt-store-retired-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(base_);
  }
  void TearDown() override { std::filesystem::remove_all(base_); }

  std::filesystem::path folder() const { return base_ / "workspace"; }
  WorkspaceOptions installation(const std::string& name) const { return {base_ / name}; }

  // Installation "mine" types "a" and "b" in two sessions under one writer id, then the
  // folder's copies of that id's files are replaced by those from after "a" (a backup
  // restored): the next opening by "mine" cannot resume the id and retires it. Answers the id.
  std::string write_ab_then_restore_older() {
    const auto older = base_ / "older";
    std::string actor;
    for (std::string_view letter : {"a", "b"}) {
      auto writer = open_workspace(folder(), installation("mine"));
      EXPECT_TRUE(writer) << writer.error();
      actor = writer->document().actor().to_hex();
      auto value = writer->document().get(root, "t");
      ObjectId text = value && std::holds_alternative<ObjectRef>(*value)
                          ? std::get<ObjectRef>(*value).id
                          : *writer->document().put_object(root, "t", ObjectKind::Text);
      EXPECT_TRUE(writer->document().splice_text(text, *writer->document().length(text), 0, letter));
      EXPECT_TRUE(writer->close());
      if (letter == "a") {
        std::filesystem::copy(folder(), older);
      }
    }
    for (const auto& file : files_of(actor)) {
      std::filesystem::remove(file);
    }
    for (const auto& entry : std::filesystem::directory_iterator(older)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(actor) && !name.ends_with(".lock")) {
        std::filesystem::copy_file(entry.path(), folder() / name);
      }
    }
    return actor;
  }

  // The logs and snapshots of `actor` in the folder.
  std::vector<std::filesystem::path> files_of(const std::string& actor) const {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder())) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(actor) && (name.ends_with(".log") || name.ends_with(".snapshot"))) {
        found.push_back(entry.path());
      }
    }
    return found;
  }

  bool retired_mark_kept(const std::string& installation_name, const std::string& actor) const {
    return std::filesystem::exists(base_ / installation_name / "writers" / (actor + ".retired"));
  }

  std::string text_seen_by(const std::string& installation_name) {
    auto reader = open_workspace(folder(), installation(installation_name));
    if (!reader) {
      return "<" + reader.error() + ">";
    }
    auto value = reader->document().get(root, "t");
    return value && std::holds_alternative<ObjectRef>(*value)
               ? *reader->document().text(std::get<ObjectRef>(*value).id)
               : "<no text>";
  }

  std::filesystem::path base_;
};

TEST_F(StoreRetiredTest, TheRetiredIdsFilesGoOnceTheNewSnapshotHoldsThem) {
  const std::string retired = write_ab_then_restore_older();
  // Another installation's writer folds a snapshot holding everything, but the id is not one
  // it retired: its files stay.
  {
    auto other = open_workspace(folder(), installation("theirs"));
    ASSERT_TRUE(other);
    ASSERT_TRUE(other->close());
  }
  EXPECT_EQ(files_of(retired).size(), 2u) << "another installation's id";

  auto reopened = open_workspace(folder(), installation("mine"));
  ASSERT_TRUE(reopened);
  ASSERT_NE(reopened->document().actor().to_hex(), retired);
  EXPECT_TRUE(files_of(retired).empty());
  EXPECT_FALSE(retired_mark_kept("mine", retired)) << "nothing left to remove";
  ASSERT_TRUE(reopened->close());
  // "b" was only in the files the backup replaced, and nobody had read it.
  EXPECT_EQ(text_seen_by("fresh"), "a");
}

TEST_F(StoreRetiredTest, FilesHoldingAChangeTheSnapshotLacksStay) {
  const std::string retired = write_ab_then_restore_older();
  // A change signed with the retired id that is not the one this installation made under its
  // counter (a cloned machine writing under the id): the document refuses it, so no snapshot
  // of this writer holds it.
  ActorId actor;
  for (std::size_t index = 0; index < actor.bytes.size(); ++index) {
    actor.bytes[index] = static_cast<std::uint8_t>(std::stoi(retired.substr(2 * index, 2), nullptr, 16));
  }
  Document clone(actor);
  ASSERT_TRUE(clone.put_object(root, "other", ObjectKind::Text));
  std::vector<std::uint8_t> record;
  detail::append_frame(record, clone.history_from(0).front());
  std::filesystem::path log;
  for (const auto& file : files_of(retired)) {
    if (file.extension() == ".log") {
      log = file;
    }
  }
  std::ofstream(log, std::ios::binary | std::ios::app)
      .write(reinterpret_cast<const char*>(record.data()), static_cast<std::streamsize>(record.size()));

  auto reopened = open_workspace(folder(), installation("mine"));
  ASSERT_TRUE(reopened);
  ASSERT_NE(reopened->document().actor().to_hex(), retired);
  ASSERT_TRUE(reopened->close());
  EXPECT_EQ(files_of(retired).size(), 2u);
  EXPECT_TRUE(retired_mark_kept("mine", retired)) << "tried again at the next fold";
}

}  // namespace
}  // namespace crdt
