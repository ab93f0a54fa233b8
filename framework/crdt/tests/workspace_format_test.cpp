// Workspace folders written by earlier formats open with the values and heads they were
// written with, and keep working: new edits are written and read back alongside the old ones.
#include <gtest/gtest.h>
#include <unistd.h>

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

TEST(WorkspaceFormatTest, FolderOfTheFirstFormatOpensWithItsValuesAndHeads) {
  const std::filesystem::path fixtures = CRDT_FIXTURES;
  auto folder = std::filesystem::temp_directory_path() /
                ("crdt-format-" + std::to_string(::getpid()));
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

}  // namespace
}  // namespace crdt
