/*
 * Tests DatabaseSearchProvider against a shared ActionResourceState. Each test builds a workspace,
 * fills the state with refresh_action_resources, then builds a provider on the same shared pointer
 * and queries pages of results. The provider reads whatever the state holds when it is queried, so
 * a refresh after construction changes its answers and can make earlier cursors stale. Results are
 * checked through action_address, and the resources behind them through state->lookup.
 */
#include "actions/database_search.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "actions/hex_path_id.h"
#include "resource_workspace.h"

namespace db_client {
namespace {

using testing_support::profile_with_id;
using testing_support::relation;
using testing_support::ResourceWorkspace;

// Fixed profile id; expected resource ids are rebuilt from it with hex_path_id, so the tests can
// name exact results.
constexpr const char* kIdA = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Builds a connected in-memory SQLite workspace with one schema "main" holding two tables of two
// columns each; the document count of 23 in the table-name test depends on exactly this shape.
ResourceWorkspace music_workspace() {
  ResourceWorkspace workspace;
  ConnectionProfile profile = profile_with_id("Music", Engine::Sqlite, kIdA);
  profile.file_path = ":memory:";
  profile.database = "main";
  profile.connected = true;
  workspace.profiles = {profile};
  workspace.connected = true;
  workspace.catalog.schemas.push_back(CatalogSchema{
      "main",
      {relation("tracks", {{"track_id", "INTEGER"}, {"milliseconds", "INTEGER"}}),
       relation("albums", {{"album_id", "INTEGER"}, {"title", "TEXT"}})}});
  return workspace;
}

// A provider over a state that was never refreshed gives empty pages for any query, including the
// empty query, and reports default-constructed stats.
TEST(DatabaseSearch, AnswersEmptyPagesBeforeTheFirstRefresh) {
  auto state = std::make_shared<ActionResourceState>();
  const DatabaseSearchProvider provider(state);
  EXPECT_EQ(provider.name(), "Database");
  EXPECT_TRUE(provider.query_page("tracks", std::nullopt, 10).results.empty());
  EXPECT_TRUE(provider.query_page("", std::nullopt, 10).results.empty());
  EXPECT_EQ(provider.stats(), wexo_ui::SearchStats{});
}

TEST(DatabaseSearch, TypingATableNameFindsTheTableFirst) {
  auto state = std::make_shared<ActionResourceState>();
  ResourceWorkspace workspace = music_workspace();
  ASSERT_TRUE(refresh_action_resources(*state, workspace.input()).has_value());
  const DatabaseSearchProvider provider(state);

  const wexo_ui::SearchPage page = provider.query_page("tracks", std::nullopt, 10);
  ASSERT_FALSE(page.results.empty());
  // action_address is optional, so a result that carries no action would stop the test here.
  const auto address = page.results[0].action_address();
  ASSERT_TRUE(address.has_value());
  // A relation id is built from the profile id, schema and table, so the table outranks the column
  // and schema results that also mention it.
  EXPECT_EQ(address->resource_id, hex_path_id("relation", {kIdA, "main", "tracks"}));
  EXPECT_EQ(address->action_name, "browse");
  // The profile, the database, the schema, two tables with two columns each, the editor's
  // two run and two explain commands, the grid's five copy commands, its "Go to row" and "Filter rows where
  // column = value", "Run SQL", the transaction, "Join a shared workspace…".
  EXPECT_EQ(provider.stats().documents, 23u);
}

// Each query must rank one of the editor's actions first; the editor resource itself carries
// exactly four actions, with run_at_caret at index 1 and explain_analyze at index 3.
TEST(DatabaseSearch, TheEditorsRunAndExplainCommandsAreFoundOnTheirOneResource) {
  auto state = std::make_shared<ActionResourceState>();
  ResourceWorkspace workspace = music_workspace();
  ASSERT_TRUE(refresh_action_resources(*state, workspace.input()).has_value());
  const DatabaseSearchProvider provider(state);
  // The editor's id depends only on the profile id, so it is the same for every case below.
  const std::string editor = hex_path_id("query-editor", {kIdA});

  const std::vector<std::pair<std::string, std::string>> cases = {
      {"run statement at caret", "run_at_caret"},
      {"caret", "run_at_caret"},
      {"run query", "run"},
      {"explain", "explain"},
      {"query plan", "explain"},
      {"explain analyze", "explain_analyze"},
  };
  for (const auto& [query, action] : cases) {
    const wexo_ui::SearchPage page = provider.query_page(query, std::nullopt, 10);
    ASSERT_FALSE(page.results.empty()) << query;
    const auto address = page.results[0].action_address();
    ASSERT_TRUE(address.has_value()) << query;
    EXPECT_EQ(address->resource_id, editor) << query;
    EXPECT_EQ(address->action_name, action) << query;
  }
  // lookup reads the same state the provider searches, so this checks the resource behind the
  // results above.
  const auto resource = state->lookup(editor);
  ASSERT_TRUE(resource.has_value());
  ASSERT_EQ(resource->actions.size(), 4u);
  EXPECT_EQ(resource->actions[1].name, "run_at_caret");
  EXPECT_EQ(resource->actions[3].name, "explain_analyze");
}

// "milliseconds" matches only one column, so exactly one result is expected; the column's single
// action browses the owning table rather than the column.
TEST(DatabaseSearch, AColumnResultBrowsesItsTable) {
  auto state = std::make_shared<ActionResourceState>();
  ResourceWorkspace workspace = music_workspace();
  ASSERT_TRUE(refresh_action_resources(*state, workspace.input()).has_value());
  const DatabaseSearchProvider provider(state);

  const wexo_ui::SearchPage page = provider.query_page("milliseconds", std::nullopt, 10);
  ASSERT_EQ(page.results.size(), 1u);
  const auto address = page.results[0].action_address();
  ASSERT_TRUE(address.has_value());
  const std::string column_id = hex_path_id("column", {kIdA, "main", "tracks", "milliseconds"});
  EXPECT_EQ(address->resource_id, column_id);
  EXPECT_EQ(address->action_name, "browse");

  const auto column = state->lookup(column_id);
  ASSERT_TRUE(column.has_value());
  ASSERT_EQ(column->actions.size(), 1u);
  // Encoding with no arguments yields BrowseTable JSON naming the connection id, schema "main" and
  // table "tracks".
  EXPECT_EQ(column->actions[0].encode({})->json,
            std::string(R"({"BrowseTable":{"connection_id":")") + kIdA +
                R"(","schema":"main","table":"tracks"}})");
}

// A page size of 2 with query "main" leaves more matches, so a next cursor is set and works before
// any rebuild.
TEST(DatabaseSearch, CursorsStopBeingCurrentAfterARebuild) {
  auto state = std::make_shared<ActionResourceState>();
  ResourceWorkspace workspace = music_workspace();
  ASSERT_TRUE(refresh_action_resources(*state, workspace.input()).has_value());
  const DatabaseSearchProvider provider(state);
  const wexo_ui::SearchPage first = provider.query_page("main", std::nullopt, 2);
  ASSERT_TRUE(first.next.has_value());
  EXPECT_TRUE(provider.cursor_is_current(*first.next));
  EXPECT_FALSE(provider.query_page("main", first.next, 2).results.empty());

  // Any change that makes the refresh rebuild the state is enough; renaming the profile is used
  // here.
  workspace.profiles[0].name = "Songs";
  ASSERT_TRUE(refresh_action_resources(*state, workspace.input()).has_value());
  // After the rebuild the old cursor is no longer current, and using it gives an empty page rather
  // than results from the new build.
  EXPECT_FALSE(provider.cursor_is_current(*first.next));
  EXPECT_TRUE(provider.query_page("main", first.next, 2).results.empty());
}

}  // namespace
}  // namespace db_client
