/*
 * Refreshes an ActionResourceState from a ResourceWorkspace's input and checks what it publishes.
 * The fixture has an active, connected SQLite profile A and a PostgreSQL profile B. The tests
 * check the resource ids in order, each resource's kind, label and actions down to the JSON
 * payload each action encodes, and the search catalog documents whose keys and action names point
 * back at those actions. Other tests change one input at a time and check which resources appear,
 * which actions each offers, and whether resource_key and search cursors stay current. Catalog and
 * per-connection resources are addressed by hex_path_id, while profiles, saved queries and
 * workspace problems use plain "kind:id" keys.
 */
#include "actions/action_resources.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actions/hex_path_id.h"
#include "doc/editor_text.h"
#include "resource_workspace.h"

namespace db_client {
namespace {

using testing_support::profile_with_id;
using testing_support::relation;
using testing_support::ResourceWorkspace;
using wexo_actions::ExecutionClass;

// Profile A's id: the active, connected SQLite profile of connected_workspace.
constexpr const char* kIdA = "0f8fad5b-d9cb-469f-a165-70867728950e";
// Profile B's id: the PostgreSQL profile, not connected and not active in the fixture.
constexpr const char* kIdB = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
constexpr const char* kQueryId = "16fd2706-8baf-433b-82eb-8c7fada847da";

// Profile A (SQLite in memory, database "main") active and connected with a two-relation
// catalog, a row result of generation 3, history entries of both profiles, one saved query.
ResourceWorkspace connected_workspace() {
  ResourceWorkspace workspace;
  ConnectionProfile a = profile_with_id("Music", Engine::Sqlite, kIdA);
  a.file_path = ":memory:";
  a.database = "main";
  a.connected = true;
  ConnectionProfile b = profile_with_id("Orders", Engine::Postgres, kIdB);
  b.host = "db";
  b.database = "shop";
  workspace.profiles = {a, b};
  workspace.connected = true;
  workspace.catalog.schemas.push_back(CatalogSchema{
      "main",
      {relation("tracks", {{"track_id", "INTEGER"}, {"name", "TEXT"}}),
       relation("top_tracks", {{"name", "TEXT"}}, /*is_view=*/true)}});
  workspace.query_result = testing_support::rows_result(2);
  workspace.result_generation = 3;
  // Generation 2 runs a DELETE, so its published "run" action is marked destructive in the table
  // below; generation 1 belongs to profile B and is not published while A is active.
  workspace.add_history(a.id, 2, "1 row \xC2\xB7 1.0 ms", "DELETE FROM tracks WHERE track_id = 1");
  workspace.add_history(b.id, 1, "4 rows \xC2\xB7 3.0 ms");
  // Generation 3 matches result_generation, the generation that also appears in the query-result
  // resource's id.
  workspace.add_history(a.id, 3, "2 rows \xC2\xB7 1.5 ms", "SELECT * FROM tracks LIMIT 2");
  workspace.save_query(kQueryId, "Top ten", "SELECT * FROM tracks LIMIT 10");
  return workspace;
}

// One action as the table expects it; `json` is the payload encoded with empty ActionArgs, so a
// parameterized action such as rename shows its empty default ("name":"").
struct ExpectedAction {
  std::string name;
  std::string label;
  ExecutionClass execution;
  bool destructive;
  std::string type_name;
  std::string json;  // payload built without arguments
};

struct ExpectedResource {
  std::string id;
  std::string kind;
  std::string label;
  std::vector<ExpectedAction> actions;
};

// Looks the resource up by id, then compares its actions in published order. Each action must
// encode without arguments, and a failed encode prints its error before the payload is compared.
void expect_resource(const ActionResourceState& state, const ExpectedResource& expected) {
  SCOPED_TRACE("resource " + expected.id);
  const auto resource = state.lookup(expected.id);
  ASSERT_TRUE(resource.has_value());
  EXPECT_EQ(resource->id, expected.id);
  EXPECT_EQ(resource->kind, expected.kind);
  EXPECT_EQ(resource->label, expected.label);
  // ASSERT, so the index loop below never reads past either list.
  ASSERT_EQ(resource->actions.size(), expected.actions.size());
  for (std::size_t index = 0; index < expected.actions.size(); ++index) {
    const auto& action = resource->actions[index];
    const ExpectedAction& want = expected.actions[index];
    SCOPED_TRACE("action " + want.name);
    EXPECT_EQ(action.name, want.name);
    EXPECT_EQ(action.label, want.label);
    EXPECT_EQ(action.execution, want.execution);
    EXPECT_EQ(action.destructive, want.destructive);
    const auto payload = action.encode(wexo_actions::ActionArgs{});
    ASSERT_TRUE(payload.has_value()) << payload.error();
    EXPECT_EQ(payload->type_name, want.type_name);
    EXPECT_EQ(payload->json, want.json);
  }
}

// In the table, kDoc is the payload type of the actions that change saved connections and saved
// queries (remove, rename), and kOp is the type of every other action.
constexpr const char* kOp = "db_client.operation";
constexpr const char* kDoc = "db_client.action";

// A std::string copy of kIdA, so ids and payloads can be built with + and raw string literals.
std::string id_a() { return kIdA; }

// The full publication for the fixture: every resource with all its actions, in the exact order
// given by `table`.
TEST(ActionResources, PublishesTheWholeTableForAnActiveConnection) {
  ResourceWorkspace workspace = connected_workspace();
  ActionResourceState state;
  ASSERT_TRUE(refresh_action_resources(state, workspace.input()).has_value());

  const std::string a = id_a();
  // The database and the schema are both named "main"; the different kind keeps their ids apart.
  const std::string database = hex_path_id("database", {a, "main"});
  const std::string schema = hex_path_id("schema", {a, "main"});
  const std::string tracks = hex_path_id("relation", {a, "main", "tracks"});
  const std::string track_id = hex_path_id("column", {a, "main", "tracks", "track_id"});
  const std::string track_name = hex_path_id("column", {a, "main", "tracks", "name"});
  const std::string top = hex_path_id("relation", {a, "main", "top_tracks"});
  const std::string top_name = hex_path_id("column", {a, "main", "top_tracks", "name"});
  // The result's id carries the result generation ("3"), so a new result is published as a new
  // resource.
  const std::string result = hex_path_id("query-result", {a, "3"});
  const std::string editor = hex_path_id("query-editor", {a});
  const std::string transaction = hex_path_id("transaction", {a});
  const std::string grid = hex_path_id("result-grid", {a});
  // Builds the five copy actions of the result grid, which differ only in format name and title;
  // for example copy("csv", "Copy as CSV") gives action "copy_csv" with format "csv" in its
  // CopySelection payload.
  const auto copy = [&](const char* format, const char* title) {
    return ExpectedAction{std::string("copy_") + format, title, ExecutionClass::Command, false, kOp,
                          R"({"CopySelection":{"connection_id":")" + a + R"(","format":")" +
                              format + R"("}})"};
  };
  const std::string history = hex_path_id("query-history", {a});
  const std::string entry_2 = hex_path_id("query-history-entry", {a, "2"});
  const std::string entry_3 = hex_path_id("query-history-entry", {a, "3"});
  // Saved queries are keyed by their plain id, not by a hex path.
  const std::string saved = std::string("saved-query:") + kQueryId;
  const std::string browse_tracks =
      R"({"BrowseTable":{"connection_id":")" + a + R"(","schema":"main","table":"tracks"}})";
  const std::string browse_top =
      R"({"BrowseTable":{"connection_id":")" + a + R"(","schema":"main","table":"top_tracks"}})";
  // A table and each of its columns carry the same browse action, which opens the table itself.
  const ExpectedAction browse_tracks_action{"browse", "Browse rows", ExecutionClass::Command,
                                            false, kOp, browse_tracks};

  // Order matters: the vector's order is compared with resource_ids() below. Only profile B, the
  // PostgreSQL one, offers share_workspace. B's history entry (generation 1) is absent, and the
  // history resource itself has no actions.
  const std::vector<ExpectedResource> table = {
      {std::string("connection:") + kIdA, "database.connection", "Music",
       {{"connect", "Connect", ExecutionClass::Command, false, kOp,
         R"({"Connect":{"connection_id":")" + a + R"("}})"},
        {"remove", "Remove saved connection", ExecutionClass::Command, true, kDoc,
         R"({"RemoveConnection":{"id":")" + a + R"("}})"},
        {"rename", "Rename", ExecutionClass::Command, false, kDoc,
         R"({"RenameConnection":{"id":")" + a + R"(","name":""}})"}}},
      {std::string("connection:") + kIdB, "database.connection", "Orders",
       {{"connect", "Connect", ExecutionClass::Command, false, kOp,
         std::string(R"({"Connect":{"connection_id":")") + kIdB + R"("}})"},
        {"remove", "Remove saved connection", ExecutionClass::Command, true, kDoc,
         std::string(R"({"RemoveConnection":{"id":")") + kIdB + R"("}})"},
        {"rename", "Rename", ExecutionClass::Command, false, kDoc,
         std::string(R"({"RenameConnection":{"id":")") + kIdB + R"(","name":""}})"},
        {"share_workspace", "Share this workspace through…", ExecutionClass::Command, false, kOp,
         std::string(R"({"ShareWorkspace":{"connection_id":")") + kIdB + R"("}})"}}},
      {database, "database.database", "main",
       {{"focus", "Show database", ExecutionClass::View, false, kOp,
         R"({"FocusCatalog":{"connection_id":")" + a + R"(","schema":null}})"}}},
      {schema, "database.schema", "main",
       {{"focus", "Show schema", ExecutionClass::View, false, kOp,
         R"({"FocusCatalog":{"connection_id":")" + a + R"(","schema":"main"}})"}}},
      {tracks, "database.table", "tracks", {browse_tracks_action}},
      {track_id, "database.column", "track_id", {browse_tracks_action}},
      {track_name, "database.column", "name", {browse_tracks_action}},
      {top, "database.view", "top_tracks",
       {{"browse", "Browse rows", ExecutionClass::Command, false, kOp, browse_top}}},
      {top_name, "database.column", "name",
       {{"browse", "Browse rows", ExecutionClass::Command, false, kOp, browse_top}}},
      {result, "database.query-result", "2 rows \xC2\xB7 1.5 ms",
       {{"show", "Show query result", ExecutionClass::View, false, kOp,
         R"({"ShowResult":{"connection_id":")" + a + R"(","result_generation":3}})"},
        {"export_csv", "Export CSV", ExecutionClass::Command, false, kOp,
         R"({"ExportCsv":{"connection_id":")" + a + R"(","result_generation":3}})"}}},
      {editor, "database.query-editor", "SQL editor",
       {{"run", "Run query", ExecutionClass::Command, false, kOp,
         R"({"RunEditor":{"connection_id":")" + a + R"("}})"},
        {"run_at_caret", "Run statement at caret", ExecutionClass::Command, false, kOp,
         R"({"RunEditorAtCaret":{"connection_id":")" + a + R"("}})"},
        {"explain", "Explain", ExecutionClass::Command, false, kOp,
         R"({"ExplainEditor":{"connection_id":")" + a + R"("}})"},
        {"explain_analyze", "Explain analyze", ExecutionClass::Command, false, kOp,
         R"({"ExplainAnalyzeEditor":{"connection_id":")" + a + R"("}})"}}},
      {grid, "database.result-grid", "Result grid",
       {copy("csv", "Copy as CSV"), copy("json", "Copy as JSON"),
        copy("sql_insert", "Copy as SQL INSERT"), copy("markdown", "Copy as Markdown"),
        copy("tsv_header", "Copy with column names"),
        {"go_to_row", "Go to row", ExecutionClass::Command, false, kOp,
         R"({"GoToRow":{"connection_id":")" + a + R"(","row":""}})"},
        {"filter_by_cell", "Filter rows where column = value", ExecutionClass::Command, false, kOp,
         R"({"FilterByCell":{"connection_id":")" + a + R"("}})"}}},
      {transaction, "database.transaction", "Transaction",
       {{"begin", "Begin transaction", ExecutionClass::Command, false, kOp,
         R"({"RunQuery":{"connection_id":")" + a + R"(","sql":"BEGIN"}})"},
        {"commit", "Commit transaction", ExecutionClass::Command, true, kOp,
         R"({"RunQuery":{"connection_id":")" + a + R"(","sql":"COMMIT"}})"},
        {"rollback", "Roll back transaction", ExecutionClass::Command, true, kOp,
         R"({"RunQuery":{"connection_id":")" + a + R"(","sql":"ROLLBACK"}})"}}},
      {history, "database.query-history", "Local query history", {}},
      // A "run" is marked destructive exactly when the SQL it runs is.
      {entry_2, "database.query-history-entry", "Query 2 \xC2\xB7 1 row \xC2\xB7 1.0 ms",
       {{"run", "Run historical query", ExecutionClass::Command, true, kOp,
         R"({"RunHistory":{"connection_id":")" + a + R"(","generation":2}})"}}},
      {entry_3, "database.query-history-entry", "Query 3 \xC2\xB7 2 rows \xC2\xB7 1.5 ms",
       {{"run", "Run historical query", ExecutionClass::Command, false, kOp,
         R"({"RunHistory":{"connection_id":")" + a + R"(","generation":3}})"}}},
      {saved, "database.saved-query", "Top ten",
       {{"run", "Run saved query", ExecutionClass::Command, false, kOp,
         R"({"RunQuery":{"connection_id":")" + a + R"(","sql":"SELECT * FROM tracks LIMIT 10"}})"},
        {"remove", "Remove saved query", ExecutionClass::Command, true, kDoc,
         std::string(R"({"RemoveQuery":{"id":")") + kQueryId + R"("}})"}}},
  };

  std::vector<std::string> expected_ids;
  for (const ExpectedResource& resource : table) {
    expected_ids.push_back(resource.id);
    expect_resource(state, resource);
  }
  // The whole published id list must equal the table's, so no extra resource slips in.
  EXPECT_EQ(state.resource_ids(), expected_ids);
  // "database" is used as a search key (the Run SQL and join entries below) but is not a resource.
  EXPECT_FALSE(state.lookup("database").has_value());
  EXPECT_FALSE(state.lookup("connection:nobody").has_value());
  EXPECT_EQ(state.source_label(), "Database");
  EXPECT_FALSE(state.last_refresh_error().has_value());
}

// A search document as expected: `action` is the action name that the entry's address resolves to
// on the resource named by `key`.
struct ExpectedEntry {
  std::string key;
  std::string title;
  std::optional<std::string> subtitle;
  std::optional<std::string> description;
  std::string search_text;
  std::string action;
};

// The search documents are checked in order. A resource may have several entries (the editor four,
// the grid seven, profile B two), some resources have none, and the "database" key carries entries
// without a resource.
TEST(ActionResources, SearchEntriesFollowTheTable) {
  ResourceWorkspace workspace = connected_workspace();
  ActionResourceState state;
  ASSERT_TRUE(refresh_action_resources(state, workspace.input()).has_value());
  const std::string a = id_a();
  const std::string tracks = hex_path_id("relation", {a, "main", "tracks"});
  const std::vector<ExpectedEntry> entries = {
      {std::string("connection:") + kIdA, "Music", "in-memory", std::nullopt, "Music in-memory",
       "connect"},
      {std::string("connection:") + kIdB, "Orders", "db:5432/shop", std::nullopt,
       "Orders db:5432/shop", "connect"},
      {std::string("connection:") + kIdB, "Share this workspace through… Orders", "db:5432/shop",
       "Collaborators on other machines join through this PostgreSQL server",
       "share workspace team hub collaborate Orders", "share_workspace"},
      {hex_path_id("database", {a, "main"}), "main", std::nullopt, "Active database", "main",
       "focus"},
      {hex_path_id("schema", {a, "main"}), "main", "Schema in main", std::nullopt, "main",
       "focus"},
      {tracks, "tracks", "main.tracks", std::nullopt, "main tracks Table", "browse"},
      {hex_path_id("column", {a, "main", "tracks", "track_id"}), "track_id",
       "main.tracks \xC2\xB7 INTEGER", std::nullopt, "main tracks track_id INTEGER", "browse"},
      {hex_path_id("column", {a, "main", "tracks", "name"}), "name", "main.tracks \xC2\xB7 TEXT",
       std::nullopt, "main tracks name TEXT", "browse"},
      {hex_path_id("relation", {a, "main", "top_tracks"}), "top_tracks", "main.top_tracks",
       std::nullopt, "main top_tracks View", "browse"},
      {hex_path_id("column", {a, "main", "top_tracks", "name"}), "name",
       "main.top_tracks \xC2\xB7 TEXT", std::nullopt, "main top_tracks name TEXT", "browse"},
      {hex_path_id("query-result", {a, "3"}), "Current query result", "2 rows \xC2\xB7 1.5 ms",
       std::nullopt, "query result 2 rows \xC2\xB7 1.5 ms", "show"},
      {hex_path_id("query-editor", {a}), "Run query", "Control+Enter", "The whole SQL editor",
       "run query execute sql editor", "run"},
      {hex_path_id("query-editor", {a}), "Run statement at caret", "Control+Shift+Enter",
       "The selection, or the statement around the caret",
       "run statement at caret current selection execute sql editor", "run_at_caret"},
      {hex_path_id("query-editor", {a}), "Explain", "Control+E",
       "The engine's plan, without running the statement",
       "explain query plan statement at caret cost", "explain"},
      {hex_path_id("query-editor", {a}), "Explain analyze", std::nullopt,
       "Runs the statement and shows its plan with what happened",
       "explain analyze query plan actual rows time statement at caret", "explain_analyze"},
      {hex_path_id("result-grid", {a}), "Copy as CSV", std::nullopt,
       "The selected cells of the shown grid", "copy selection cells rows csv comma", "copy_csv"},
      {hex_path_id("result-grid", {a}), "Copy as JSON", std::nullopt,
       "The selected cells of the shown grid", "copy selection cells rows json objects",
       "copy_json"},
      {hex_path_id("result-grid", {a}), "Copy as SQL INSERT", std::nullopt,
       "The selected cells of the shown grid", "copy selection cells rows sql insert statements",
       "copy_sql_insert"},
      {hex_path_id("result-grid", {a}), "Copy as Markdown", std::nullopt,
       "The selected cells of the shown grid", "copy selection cells rows markdown table",
       "copy_markdown"},
      {hex_path_id("result-grid", {a}), "Copy with column names", std::nullopt,
       "The selected cells of the shown grid", "copy selection cells rows header names tab",
       "copy_tsv_header"},
      {hex_path_id("result-grid", {a}), "Go to row", "Control+G", "A row of the Data tab's table",
       "go to row number jump data table page", "go_to_row"},
      {hex_path_id("result-grid", {a}), "Filter rows where column = value", std::nullopt,
       "The Data tab keeps the rows holding the active cell's value",
       "filter rows where column equals value cell data table", "filter_by_cell"},
      {"database", "Run SQL", std::nullopt, "Asks for the SQL to run",
       "run sql statement query execute", "query"},
      {hex_path_id("transaction", {a}), "Transaction", std::nullopt, "Active database",
       "transaction begin commit rollback", "begin"},
      {hex_path_id("query-history-entry", {a, "2"}), "Query 2 \xC2\xB7 1 row \xC2\xB7 1.0 ms",
       std::nullopt, "Local only \xE2\x80\x94 never shared with collaborators",
       "query 2 1 row \xC2\xB7 1.0 ms", "run"},
      {hex_path_id("query-history-entry", {a, "3"}), "Query 3 \xC2\xB7 2 rows \xC2\xB7 1.5 ms",
       std::nullopt, "Local only \xE2\x80\x94 never shared with collaborators",
       "query 3 2 rows \xC2\xB7 1.5 ms", "run"},
      {"database", "Join a shared workspace…", std::nullopt,
       "Paste the join text a collaborator gave you",
       "join shared workspace team hub postgresql collaborate", "join_workspace"},
      {std::string("saved-query:") + kQueryId, "Top ten", std::nullopt,
       "Collaborative saved query", "Top ten", "run"},
  };
  const wexo_ui::SearchCatalog catalog = state.search_catalog();
  // Equal counts: the catalog holds exactly these documents and no more.
  ASSERT_EQ(catalog.document_count(), entries.size());
  for (std::size_t number = 0; number < entries.size(); ++number) {
    const ExpectedEntry& want = entries[number];
    const wexo_ui::SearchDocument& document = catalog.document(number);
    SCOPED_TRACE(want.key);
    EXPECT_EQ(document.key, want.key);
    EXPECT_EQ(document.search_text, want.search_text);
    EXPECT_EQ(document.entry.title, want.title);
    EXPECT_EQ(document.entry.subtitle, want.subtitle);
    EXPECT_EQ(document.entry.description, want.description);
    EXPECT_EQ(document.entry.category, "Database");
    // The address is derived from the document's key and entry, so each entry must resolve to the
    // resource and action it names.
    const auto address =
        wexo_ui::SearchResult{document.key, document.entry}.action_address();
    ASSERT_TRUE(address.has_value()) << address.error();
    EXPECT_EQ(address->resource_id, want.key);
    EXPECT_EQ(address->action_name, want.action);
  }
}

// `change` is a plain function pointer; the capture-less lambdas in the cases convert to it.
struct PresenceCase {
  const char* name;
  void (*change)(ResourceWorkspace&);
  std::vector<std::string> expected_kinds;  // in table order
};

// Uses lookup(id)-> unchecked: every id that resource_ids lists is expected to resolve.
std::vector<std::string> published_kinds(const ActionResourceState& state) {
  std::vector<std::string> kinds;
  for (const std::string& id : state.resource_ids()) {
    kinds.push_back(state.lookup(id)->kind);
  }
  return kinds;
}

// When disconnected, or when the active index names no profile, only profiles and saved queries
// are published. When connected, the database, editor, grid, transaction and history resources
// stay even with no result and an empty catalog. In that case no schema, relation, column or
// query-result resource appears.
TEST(ActionResources, WhatIsPublishedFollowsTheConnection) {
  const std::vector<PresenceCase> cases = {
      {"disconnected: profiles and saved queries only",
       [](ResourceWorkspace& workspace) { workspace.connected = false; },
       {"database.connection", "database.connection", "database.saved-query"}},
      {"no active profile",
       [](ResourceWorkspace& workspace) { workspace.active_profile = 5; },
       {"database.connection", "database.connection", "database.saved-query"}},
      {"no result, empty catalog",
       [](ResourceWorkspace& workspace) {
         workspace.query_result.reset();
         workspace.catalog = Catalog{};
       },
       {"database.connection", "database.connection", "database.database", "database.query-editor",
        "database.result-grid", "database.transaction",
        "database.query-history", "database.query-history-entry", "database.query-history-entry",
        "database.saved-query"}},
      {"profile B active: A's history is not published",
       [](ResourceWorkspace& workspace) {
         // With B active, its own history entry (generation 1) is the only one published.
         workspace.active_profile = 1;
         workspace.query_result.reset();
         workspace.catalog = Catalog{};
       },
       {"database.connection", "database.connection", "database.database", "database.query-editor",
        "database.result-grid", "database.transaction",
        "database.query-history", "database.query-history-entry", "database.saved-query"}},
  };
  for (const PresenceCase& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    ResourceWorkspace workspace = connected_workspace();
    test_case.change(workspace);
    ActionResourceState state;
    ASSERT_TRUE(refresh_action_resources(state, workspace.input()).has_value());
    EXPECT_EQ(published_kinds(state), test_case.expected_kinds);
  }
}

// value() throws if the id is not published, which fails the test with an exception.
std::vector<std::string> action_names(const ActionResourceState& state, const std::string& id) {
  std::vector<std::string> names;
  const ActionResource resource = state.lookup(id).value();
  for (const auto& action : resource.actions) {
    names.push_back(action.name);
  }
  return names;
}

// With connection mutations off, profile A keeps only "connect", while the saved query still
// offers both run and remove.
TEST(ActionResources, FixtureModeOffersOnlyConnectOnProfiles) {
  ResourceWorkspace workspace = connected_workspace();
  workspace.connection_mutations = false;
  ActionResourceState state;
  ASSERT_TRUE(refresh_action_resources(state, workspace.input()).has_value());
  EXPECT_EQ(action_names(state, std::string("connection:") + kIdA),
            std::vector<std::string>{"connect"});
  EXPECT_EQ(action_names(state, std::string("saved-query:") + kQueryId),
            (std::vector<std::string>{"run", "remove"}));
}

// A result without rows is labelled by rows affected and offers only "show": there is nothing to
// export.
TEST(ActionResources, UpdateResultsCannotBeExported) {
  ResourceWorkspace workspace = connected_workspace();
  workspace.query_result = testing_support::update_result(4);
  ActionResourceState state;
  ASSERT_TRUE(refresh_action_resources(state, workspace.input()).has_value());
  const auto result = state.lookup(hex_path_id("query-result", {kIdA, "3"}));
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->label, "4 rows affected \xC2\xB7 2.0 ms");
  EXPECT_EQ(action_names(state, result->id), std::vector<std::string>{"show"});
}

// Each path segment is spelled as lowercase hex of its bytes, segments joined by "/": "ab" gives
// 6162, an empty segment leaves "//", and the bytes of "/" and "#" are hexed too, so no name can
// add a separator.
TEST(ActionResources, IdsSpellNamesInHexadecimal) {
  EXPECT_EQ(hex_path_id("schema", {"ab", "c"}), "schema/6162/63");
  EXPECT_EQ(hex_path_id("x", {"", "\xC3\xA9/#"}), "x//c3a92f23");

  ResourceWorkspace workspace = connected_workspace();
  // Renaming the schema changes its resource id, while its label shows the new name as written.
  workspace.catalog.schemas[0].name = "public";
  ActionResourceState state;
  ASSERT_TRUE(refresh_action_resources(state, workspace.input()).has_value());
  const std::string expected = std::string("schema/") +
                               "30663866616435622d643963622d343639662d613136352d373038363737323839353065" +
                               "/7075626c6963";
  ASSERT_TRUE(state.lookup(expected).has_value());
  EXPECT_EQ(state.lookup(expected)->label, "public");
}

TEST(ActionResources, RenameBuildsItsPayloadFromTheArgument) {
  ResourceWorkspace workspace = connected_workspace();
  ActionResourceState state;
  ASSERT_TRUE(refresh_action_resources(state, workspace.input()).has_value());
  const auto profile = state.lookup(std::string("connection:") + kIdA);
  ASSERT_TRUE(profile.has_value());
  // Rename is the third action of an editable profile (connect, remove, rename).
  const auto& rename = profile->actions.at(2);
  ASSERT_TRUE(rename.parameter.has_value());
  EXPECT_EQ(rename.parameter->name, "value");
  EXPECT_EQ(rename.parameter->label, "Connection name");

  // The "value" argument becomes the payload's name; without it the name is encoded as "".
  const auto named = rename.encode(wexo_actions::ActionArgs{}.with_text("value", "Songs"));
  ASSERT_TRUE(named.has_value());
  EXPECT_EQ(named->json, std::string(R"({"RenameConnection":{"id":")") + kIdA +
                             R"(","name":"Songs"}})");
  const auto unnamed = rename.encode(wexo_actions::ActionArgs{});
  ASSERT_TRUE(unnamed.has_value());
  EXPECT_EQ(unnamed->json, std::string(R"({"RenameConnection":{"id":")") + kIdA +
                               R"(","name":""}})");
}

// A saved query's run action targets the active profile index even while disconnected. With
// active_profile 1 it carries B's id; with 2, which names no profile, connection_id is empty, yet
// the query is still published.
TEST(ActionResources, SavedQueriesRunOnTheActiveIndexEvenWhenDisconnected) {
  ResourceWorkspace workspace = connected_workspace();
  workspace.connected = false;
  workspace.active_profile = 1;
  ActionResourceState state;
  ASSERT_TRUE(refresh_action_resources(state, workspace.input()).has_value());
  const auto run = state.lookup(std::string("saved-query:") + kQueryId)->actions.at(0);
  EXPECT_EQ(run.encode({})->json, std::string(R"({"RunQuery":{"connection_id":")") + kIdB +
                                      R"(","sql":"SELECT * FROM tracks LIMIT 10"}})");

  workspace.active_profile = 2;
  ASSERT_TRUE(refresh_action_resources(state, workspace.input()).has_value());
  const auto orphan = state.lookup(std::string("saved-query:") + kQueryId)->actions.at(0);
  EXPECT_EQ(orphan.encode({})->json,
            R"({"RunQuery":{"connection_id":"","sql":"SELECT * FROM tracks LIMIT 10"}})");
}

TEST(ActionResources, RebuildsOnlyWhenSomethingPublishedChanged) {
  ResourceWorkspace workspace = connected_workspace();
  ActionResourceState state;
  ASSERT_TRUE(refresh_action_resources(state, workspace.input()).has_value());
  const auto key = state.resource_key();
  // A page size of 1 with many entries matching "main" leaves a next cursor to test for staleness.
  const auto cursor = state.search_catalog().query_page("main", std::nullopt, 1).next;
  ASSERT_TRUE(cursor.has_value());

  // An unchanged frame, and a catalog reloaded with the same content, rebuild nothing.
  ASSERT_TRUE(refresh_action_resources(state, workspace.input()).has_value());
  // A row count alone does not change what is published, so the key and the cursor survive.
  workspace.catalog.schemas[0].tables[0].row_count = 12;
  ASSERT_TRUE(refresh_action_resources(state, workspace.input()).has_value());
  EXPECT_EQ(state.resource_key(), key);
  EXPECT_TRUE(state.search_catalog().cursor_is_current(*cursor));

  // One typed character changes the document heads: one rebuild.
  write_editor_text(workspace.document, "S");
  ASSERT_TRUE(refresh_action_resources(state, workspace.input()).has_value());
  EXPECT_NE(state.resource_key(), key);
  EXPECT_FALSE(state.search_catalog().cursor_is_current(*cursor));
  // A cursor taken after the rebuild stays current across the following unchanged refresh.
  const auto cursor_after = state.search_catalog().query_page("main", std::nullopt, 1).next;
  ASSERT_TRUE(refresh_action_resources(state, workspace.input()).has_value());
  EXPECT_TRUE(state.search_catalog().cursor_is_current(*cursor_after));
}

struct KeyChangeCase {
  const char* name;
  void (*change)(ResourceWorkspace&);
};

// Each problem found in the folder's files is an entry of its own, found by "workspace
// problems", titled by what happened with the file beside it; choosing it shows it whole.
TEST(ActionResources, WorkspaceProblemsAreListedInTheSearch) {
  // Each problem string becomes its own resource "workspace-problem:<index>", labelled with the
  // whole text, plus a search entry found by the words "workspace problems".
  ResourceWorkspace workspace = connected_workspace();
  workspace.workspace_problems = {
      "0a1b.log: damaged record passed over (bad checksum); the records after it were read",
      "0a1b.snapshot: older copy found; kept what was read before"};
  ActionResourceState state;
  ASSERT_TRUE(refresh_action_resources(state, workspace.input()).has_value());
  const wexo_ui::SearchPage page =
      state.search_catalog().query_page("workspace problems", std::nullopt, 10);
  ASSERT_EQ(page.results.size(), 2u);
  for (const wexo_ui::SearchResult& result : page.results) {
    SCOPED_TRACE(result.key);
    // Exactly two results were asserted, so any key other than index 0's is the second problem.
    const std::size_t index = result.key == "workspace-problem:0" ? 0 : 1;
    const std::string& problem = workspace.workspace_problems[index];
    EXPECT_EQ(result.entry.description, "Workspace problems");
    ASSERT_TRUE(result.entry.subtitle.has_value());
    // The entry splits the problem text, and subtitle, ": " and title joined give the whole text
    // back.
    EXPECT_EQ(*result.entry.subtitle + ": " + result.entry.title, problem);
    expect_resource(state, {"workspace-problem:" + std::to_string(index),
                            "database.workspace-problem", problem,
                            {{"show", "Show workspace problem", ExecutionClass::Command, false, kOp,
                              R"({"ShowWorkspaceProblem":{"index":)" + std::to_string(index) +
                                  "}}"}}});
  }
}

// Only a result cut short offers to export every row, from its own search entry as well.
TEST(ActionResources, AResultCutShortOffersToExportEveryRow) {
  // Only when the result is truncated are "export_all" and its search entry added; before that,
  // the search for "export all rows" must find nothing.
  ResourceWorkspace workspace = connected_workspace();
  const std::string result = hex_path_id("query-result", {kIdA, "3"});
  ActionResourceState state;
  ASSERT_TRUE(refresh_action_resources(state, workspace.input()).has_value());
  EXPECT_EQ(action_names(state, result), (std::vector<std::string>{"show", "export_csv"}));
  EXPECT_TRUE(state.search_catalog().query_page("export all rows", std::nullopt, 10).results.empty());

  // The flag is flipped on the same workspace and state, so the refresh must notice it.
  workspace.query_result->truncated = true;
  ASSERT_TRUE(refresh_action_resources(state, workspace.input()).has_value());
  EXPECT_EQ(action_names(state, result),
            (std::vector<std::string>{"show", "export_csv", "export_all"}));
  const auto found = state.search_catalog().query_page("export all rows", std::nullopt, 10);
  ASSERT_FALSE(found.results.empty());
  EXPECT_EQ(found.results.front().entry.title, "Export all rows to CSV");
  const auto address = found.results.front().action_address();
  ASSERT_TRUE(address.has_value()) << address.error();
  EXPECT_EQ(address->resource_id, result);
  EXPECT_EQ(address->action_name, "export_all");
}

// While a query runs, the editor appends "cancel" after its four other actions.
TEST(ActionResources, CancelIsOfferedWhileAQueryRuns) {
  ResourceWorkspace workspace = connected_workspace();
  workspace.query_running = true;
  ActionResourceState state;
  ASSERT_TRUE(refresh_action_resources(state, workspace.input()).has_value());
  const std::string a = id_a();
  expect_resource(state, {hex_path_id("query-editor", {a}), "database.query-editor", "SQL editor",
                          {{"run", "Run query", ExecutionClass::Command, false, kOp,
                            R"({"RunEditor":{"connection_id":")" + a + R"("}})"},
                           {"run_at_caret", "Run statement at caret", ExecutionClass::Command,
                            false, kOp, R"({"RunEditorAtCaret":{"connection_id":")" + a + R"("}})"},
                           {"explain", "Explain", ExecutionClass::Command, false, kOp,
                            R"({"ExplainEditor":{"connection_id":")" + a + R"("}})"},
                           {"explain_analyze", "Explain analyze", ExecutionClass::Command, false,
                            kOp, R"({"ExplainAnalyzeEditor":{"connection_id":")" + a + R"("}})"},
                           {"cancel", "Cancel running query", ExecutionClass::Command, false, kOp,
                            R"({"CancelQuery":{"connection_id":")" + a + R"("}})"}}});
}

// The resource appears only once `pending_changes` is set and takes that text as its label. Apply
// is not destructive; discard, which drops the edits, is.
TEST(ActionResources, ApplyAndDiscardAreOfferedWhileChangesArePending) {
  ResourceWorkspace workspace = connected_workspace();
  ActionResourceState state;
  ASSERT_TRUE(refresh_action_resources(state, workspace.input()).has_value());
  const std::string a = id_a();
  const std::string id = hex_path_id("pending-changes", {a});
  EXPECT_FALSE(state.lookup(id).has_value());
  workspace.pending_changes = "2 pending changes on main.tracks";
  ASSERT_TRUE(refresh_action_resources(state, workspace.input()).has_value());
  expect_resource(state,
                  {id,
                   "database.pending-changes",
                   "2 pending changes on main.tracks",
                   {{"apply", "Apply pending changes", ExecutionClass::Command, false, kOp,
                     R"({"ApplyPendingChanges":{"connection_id":")" + a + R"("}})"},
                    {"discard", "Discard pending changes", ExecutionClass::Command, true, kOp,
                     R"({"DiscardPendingChanges":{"connection_id":")" + a + R"("}})"}}});
}

// Each case starts from a fresh workspace and changes one published input alone; the resource key
// must then differ, so no input the publication reads is left out of the key.
TEST(ActionResources, EveryPublishedInputChangesTheKey) {
  const std::vector<KeyChangeCase> cases = {
      {"disconnect", [](ResourceWorkspace& w) { w.connected = false; }},
      {"active profile", [](ResourceWorkspace& w) { w.active_profile = 1; }},
      {"profile name", [](ResourceWorkspace& w) { w.profiles[1].name = "Shop"; }},
      {"profile subtitle", [](ResourceWorkspace& w) { w.profiles[1].port = 6543; }},
      // A SQLite profile's subtitle does not show its database name, which labels the
      // active database's resource.
      {"active database name", [](ResourceWorkspace& w) { w.profiles[0].database = "music"; }},
      {"profile connected", [](ResourceWorkspace& w) { w.profiles[1].connected = true; }},
      {"column type", [](ResourceWorkspace& w) {
         w.catalog.schemas[0].tables[0].columns[0].type_name = "BIGINT";
       }},
      {"relation kind", [](ResourceWorkspace& w) { w.catalog.schemas[0].tables[0].is_view = true; }},
      {"saved query", [](ResourceWorkspace& w) { w.save_query(kQueryId, "Top 10", "SELECT 1"); }},
      {"result generation", [](ResourceWorkspace& w) { w.result_generation = 4; }},
      {"result gone", [](ResourceWorkspace& w) { w.query_result.reset(); }},
      {"query running", [](ResourceWorkspace& w) { w.query_running = true; }},
      {"pending changes", [](ResourceWorkspace& w) { w.pending_changes = "1 pending change"; }},
      {"history", [](ResourceWorkspace& w) { w.add_history(w.profiles[0].id, 4, "x"); }},
      {"mutations", [](ResourceWorkspace& w) { w.connection_mutations = false; }},
      {"workspace problem", [](ResourceWorkspace& w) { w.workspace_problems.push_back("a: b"); }},
  };
  for (const KeyChangeCase& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    ResourceWorkspace workspace = connected_workspace();
    ActionResourceState state;
    ASSERT_TRUE(refresh_action_resources(state, workspace.input()).has_value());
    // The key after the first refresh is the baseline that each single change is compared against.
    const auto key = state.resource_key();
    test_case.change(workspace);
    ASSERT_TRUE(refresh_action_resources(state, workspace.input()).has_value());
    EXPECT_NE(state.resource_key(), key);
  }
}

}  // namespace
}  // namespace db_client
