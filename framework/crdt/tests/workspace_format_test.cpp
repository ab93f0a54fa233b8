// Workspace folders written by earlier formats open with the values and heads they were
// written with, and keep working: new edits are written and read back alongside the old ones.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "framework/crdt/store.h"
#include "framework/crdt/tests/dump.h"

namespace crdt {
namespace {

std::string read_text(const std::filesystem::path& path) {
  std::ifstream stream(path, std::ios::binary);
  std::ostringstream out;
  out << stream.rdbuf();
  return out.str();
}

std::vector<std::string> hex_of(const std::vector<ChangeHash>& hashes) {
  std::vector<std::string> out;
  for (const ChangeHash& hash : hashes) {
    out.push_back(hash.to_hex());
  }
  return out;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) {
    out.push_back(line);
  }
  return out;
}

// The change records of a log: u32 length, u32 checksum, change bytes (little endian).
std::vector<ChangeBytes> log_records(const std::string& log) {
  std::vector<ChangeBytes> out;
  auto u32_at = [&](std::size_t offset) {
    std::uint32_t value = 0;
    for (std::size_t index = 0; index < 4; ++index) {
      value |= static_cast<std::uint32_t>(static_cast<unsigned char>(log[offset + index]))
               << (8 * index);
    }
    return value;
  };
  for (std::size_t offset = 0; offset + 8 <= log.size();) {
    std::uint32_t size = u32_at(offset);
    out.emplace_back(log.begin() + static_cast<std::ptrdiff_t>(offset + 8),
                     log.begin() + static_cast<std::ptrdiff_t>(offset + 8 + size));
    offset += 8 + size;
  }
  return out;
}

TEST(WorkspaceFormatTest, FolderOfTheFirstFormatOpensWithItsValuesAndHeads) {
  const std::filesystem::path fixtures = CRDT_FIXTURES;
  auto folder =
      std::filesystem::temp_directory_path() / ("crdt-format-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::copy(fixtures / "workspace_v1", folder);
  std::string values = read_text(fixtures / "workspace_v1.values");
  auto heads = lines_of(read_text(fixtures / "workspace_v1.heads"));
  ASSERT_EQ(heads.size(), 2u);

  std::vector<ChangeHash> old_heads;
  {
    auto workspace = open_workspace(folder);
    ASSERT_TRUE(workspace) << workspace.error();
    EXPECT_TRUE(workspace->damage().empty());
    Document& document = workspace->document();
    EXPECT_EQ(dump(document), values);
    old_heads = document.heads();
    EXPECT_EQ(hex_of(old_heads), heads);
    EXPECT_TRUE(document.changes_since(old_heads).empty());
    // The logged changes of the old encoding are kept and exported byte for byte.
    auto history = document.changes_since({});
    for (const auto& log :
         {"cc6f7efeca0ab855362bcb0b5a37fecc.log", "de46b54519cfd357d111d8985425d4f1.log"}) {
      auto records = log_records(read_text(fixtures / "workspace_v1" / log));
      EXPECT_FALSE(records.empty()) << log;
      for (const ChangeBytes& record : records) {
        EXPECT_NE(std::find(history.begin(), history.end(), record), history.end()) << log;
      }
    }
    // Changes of the old encoding name their dependencies by hash: delivered newest first,
    // each waits for its dependencies by hash and is applied once they arrive.
    Document replica(ActorId{{0xEE}});
    ASSERT_TRUE(replica.apply_changes(std::vector(history.rbegin(), history.rend())));
    EXPECT_EQ(replica.waiting_changes(), 0u);
    EXPECT_EQ(dump(replica), values);
    EXPECT_EQ(replica.heads(), old_heads);
    ASSERT_TRUE(document.put(Document::root(), "title", Scalar{std::string("after")}));
    ASSERT_TRUE(workspace->close());
  }
  auto reopened = open_workspace(folder);
  ASSERT_TRUE(reopened) << reopened.error();
  EXPECT_TRUE(reopened->damage().empty());
  Document& document = reopened->document();
  EXPECT_EQ(document.get(Document::root(), "title"), Value{Scalar{std::string("after")}});
  EXPECT_EQ(document.changes_since(old_heads).size(), 1u);
  EXPECT_EQ(document.get(Document::root(), "count"), Value{Scalar{std::int64_t{-42}}});
  ASSERT_TRUE(reopened->close());
  std::filesystem::remove_all(folder);
}

// The writer of such a folder, remembered by its installation in a mark of that time (no
// generation), goes on as its actor and folds its files into ones named by generation: no
// file is left under an old name, and the document is the one it wrote.
TEST(WorkspaceFormatTest, ItsWriterGoesOnAndFoldsItsFilesIntoNamedGenerations) {
  const std::filesystem::path fixtures = CRDT_FIXTURES;
  const std::string actor = "cc6f7efeca0ab855362bcb0b5a37fecc";
  const auto base =
      std::filesystem::temp_directory_path() / ("crdt-format-writer-" + std::to_string(::getpid()));
  const auto folder = base / "workspace";
  const auto installation = base / "installation";
  std::filesystem::remove_all(base);
  std::filesystem::create_directories(installation / "writers");
  std::filesystem::copy(fixtures / "workspace_v1", folder);
  std::uint64_t counter = 0;
  {
    auto reader = open_workspace(folder);
    ASSERT_TRUE(reader) << reader.error();
    ActorId writer;
    for (std::size_t index = 0; index < writer.bytes.size(); ++index) {
      writer.bytes[index] =
          static_cast<std::uint8_t>(std::stoi(actor.substr(2 * index, 2), nullptr, 16));
    }
    counter = reader->document().last_counter(writer);
    ASSERT_GT(counter, 0u);
  }
  std::filesystem::remove_all(folder);
  std::filesystem::copy(fixtures / "workspace_v1", folder);
  std::ofstream(installation / "installation-id") << std::string(32, 'a') << "\n";
  const std::string digits = std::to_string(counter);
  std::ofstream(installation / "writers" / (actor + ".mark"))
      << "closed " << std::string(20 - digits.size(), '0') << digits << " "
      << std::string(36, '-') << "\n"
      << std::filesystem::canonical(folder).string() << "\n";

  auto workspace = open_workspace(folder, {installation});
  ASSERT_TRUE(workspace) << workspace.error();
  EXPECT_EQ(workspace->document().actor().to_hex(), actor);
  EXPECT_TRUE(workspace->damage().empty());
  EXPECT_EQ(dump(workspace->document()), read_text(fixtures / "workspace_v1.values"));
  EXPECT_FALSE(std::filesystem::exists(folder / (actor + ".log")));
  EXPECT_FALSE(std::filesystem::exists(folder / (actor + ".snapshot")));
  std::size_t named = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    named += name.starts_with(actor + ".") && !name.ends_with(".lock") ? 1 : 0;
  }
  EXPECT_EQ(named, 2u) << "a snapshot and a log of the first named generation";
  ASSERT_TRUE(workspace->close());
  std::filesystem::remove_all(base);
}

}  // namespace
}  // namespace crdt
