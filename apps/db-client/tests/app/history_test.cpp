// The local query history: rerun and its refusals, and that no history SQL ever reaches the
// shared document or the workspace folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "app_harness.h"
#include "framework/ui/persist.h"

namespace db_client {
namespace {

namespace op = db_operation;

// Each history entry is found by its connection id together with its result generation. A mismatch
// in either part gives the same refusal text.
TEST(HistoryTest, RerunAndItsRefusals) {
  auto workspace = testing::sample_workspace();
  DbClientApp& app = workspace->app();
  app.run_sql("SELECT 'first' AS word");
  workspace->pump();
  // A copy is taken, so later appends to recent_queries cannot disturb the comparisons against it.
  const RecentQuery entry = workspace->session().recent_queries.back();
  const std::string sample = entry.connection_id.to_string();
  const std::string other = workspace->session().profiles[1].id.to_string();

  struct Case {
    const char* what;
    op::RunHistory operation;
    std::string refusal;
  };
  const Case cases[] = {
      {"stale generation", {sample, entry.result_generation + 1},
       "the local history entry is no longer available"},
      {"another profile's id", {other, entry.result_generation},
       "the local history entry is no longer available"},
  };
  for (const Case& entry_case : cases) {
    SCOPED_TRACE(entry_case.what);
    const auto outcome = app.perform_operation(entry_case.operation);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error(), entry_case.refusal);
  }

  // A successful rerun appends a new entry with the same SQL and a later generation rather than
  // rewriting the old one.
  ASSERT_TRUE(app.perform_operation(op::RunHistory{sample, entry.result_generation}).has_value());
  workspace->pump();
  const std::vector<RecentQuery>& recent = workspace->session().recent_queries;
  ASSERT_GE(recent.size(), 2u);
  EXPECT_EQ(recent[recent.size() - 2], entry) << "the old entry stays";
  EXPECT_EQ(recent.back().sql, entry.sql);
  EXPECT_GT(recent.back().result_generation, entry.result_generation);

  // Disconnected: the sample's connection is replaced by another profile's failed one, and
  // the sample is made active again without connecting.
  ConnectionProfile broken = new_profile("Broken", Engine::Sqlite);
  // The path is meant to fail opening, so saving the profile leaves no open connection for the
  // sample.
  broken.file_path = "/nonexistent-folder/for/sure/db.sqlite";
  app.save_connection(broken);
  workspace->pump();
  // Setting active_profile directly selects the sample without triggering a connect.
  workspace->session().active_profile = 0;
  const auto closed = app.perform_operation(op::RunHistory{sample, entry.result_generation});
  ASSERT_FALSE(closed.has_value());
  EXPECT_EQ(closed.error(), "the history entry's connection is no longer open");
}

// The whole file is read in binary into a string, so the marker can be searched for in raw bytes.
std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(HistoryTest, HistoryNeverReachesTheDocumentOrTheWorkspaceFolder) {
  // A random ProfileId makes the folder name unique per run, so earlier runs' files cannot mix in.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("dbc-history-" + ProfileId::random().to_string());
  {
    auto opened = wexo_ui::persist::open({"so.wexo.db-client", folder});
    ASSERT_TRUE(opened.has_value()) << opened.error();
    crdt::Workspace store = std::move(*opened);
    auto workspace = testing::sample_workspace();
    workspace->app().attach_framework(&store.document(), workspace->registry());
    workspace->host().attach_workspace(&store);
    // Thirty runs against a history that keeps 20 also exercise trimming. front() is then the
    // oldest entry still kept.
    for (int run = 0; run < 30; ++run) {
      workspace->app().run_sql("SELECT 'zq-history-marker-" + std::to_string(run) + "' AS marker");
      workspace->pump();
    }
    ASSERT_EQ(workspace->session().recent_queries.size(), 20u);
    ASSERT_TRUE(workspace->app()
                    .perform_operation(db_operation::RunHistory{
                        workspace->active_id(),
                        workspace->session().recent_queries.front().result_generation})
                    .has_value());
    workspace->pump();
    // The host is detached from the workspace before the document is saved and the store closed.
    // The inner scope ends the store before the folder is scanned.
    workspace->host().attach_workspace(nullptr);
    const std::vector<std::uint8_t> saved = store.document().save();
    EXPECT_EQ(std::string(saved.begin(), saved.end()).find("zq-history-marker"), std::string::npos);
    ASSERT_TRUE(store.close().has_value());
  }
  std::size_t files = 0;
  // Every regular file under the folder, at any depth, is checked for the marker. At least one
  // must exist, so an empty folder cannot pass the check.
  for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) {
    if (item.is_regular_file()) {
      ++files;
      EXPECT_EQ(file_bytes(item.path()).find("zq-history-marker"), std::string::npos)
          << item.path();
    }
  }
  EXPECT_GT(files, 0u) << "the workspace was written";
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace db_client
