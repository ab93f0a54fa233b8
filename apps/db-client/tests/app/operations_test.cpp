// Workspace operations: every refusal of the operations table, semantic actions, and the
// connection list changes in and out of the sample workspace.
#include <gtest/gtest.h>

#include "actions/db_dispatch.h"
#include "app_harness.h"
#include "doc/editor_text.h"
#include "doc/records.h"

namespace db_client {
namespace {

using testing::Harness;
namespace op = db_operation;

// A SQLite profile on a fresh in-memory database.
ConnectionProfile memory_profile(std::string name) {
  // SQLite treats ":memory:" as a fresh in-memory database, so the profile needs no file and no
  // host.
  ConnectionProfile profile = new_profile(std::move(name), Engine::Sqlite);
  profile.host.clear();
  profile.file_path = ":memory:";
  return profile;
}

TEST(OperationsTest, RefusalsNameWhatIsNoLongerCurrent) {
  auto workspace = testing::sample_workspace();
  const std::string active = workspace->active_id();
  const std::string inactive = workspace->session().profiles[1].id.to_string();
  // A random id matches none of the sample's profiles, so it is a well-formed id of a connection
  // that does not exist.
  const std::string unknown = ProfileId::random().to_string();
  const std::uint64_t generation = workspace->session().result_generation;

  struct Case {
    const char* what;
    DbClientOperation operation;
    std::string refusal;
  };
  // Each case is refused by a different check. A malformed or empty id fails first, before any
  // state is looked up. A ShowResult with the right generation is still refused for a profile that
  // is not active.
  const Case cases[] = {
      {"bad id", op::Connect{"not-a-uuid"}, "invalid database connection id"},
      {"bad id, run", op::RunQuery{"", "SELECT 1"}, "invalid database connection id"},
      {"focus inactive", op::FocusCatalog{inactive, "main"},
       "the catalog connection is no longer active"},
      {"focus missing schema", op::FocusCatalog{active, "nope"},
       "schema is no longer available in the active catalog"},
      {"show stale", op::ShowResult{active, generation + 1}, "the query result is no longer current"},
      {"show inactive", op::ShowResult{inactive, generation}, "the query result is no longer current"},
      {"history missing", op::RunHistory{active, generation + 7},
       "the local history entry is no longer available"},
      {"run inactive", op::RunQuery{inactive, "SELECT 1"},
       "the requested connection is no longer active"},
      {"connect unknown", op::Connect{unknown}, "connection is no longer available"},
      {"browse inactive", op::BrowseTable{inactive, "main", "tracks"},
       "the table's connection is no longer open"},
      {"browse schema", op::BrowseTable{active, "nope", "tracks"},
       "schema is no longer available in the active catalog"},
      {"browse table", op::BrowseTable{active, "main", "nope"},
       "table is no longer available in the active schema"},
      {"export stale", op::ExportCsv{active, generation + 1}, "the query result is no longer current"},
  };
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.what);
    const auto outcome = workspace->app().perform_operation(entry.operation);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error(), entry.refusal);
  }
  // The count is checked after every case, so it covers all thirteen refusals together.
  EXPECT_EQ(workspace->session().worker.outstanding(), 0u) << "a refusal sends nothing";
}

TEST(OperationsTest, RefusalsThatDependOnTheConnectionState) {
  auto workspace = testing::sample_workspace();
  const std::string active = workspace->active_id();

  // An INSERT gives a result with no rows, which the CSV export refuses.
  workspace->app().run_sql("INSERT INTO genres(name) VALUES ('Polka')");
  workspace->pump();
  const std::uint64_t insert_generation = workspace->session().result_generation;
  const auto export_insert =
      workspace->app().perform_operation(op::ExportCsv{active, insert_generation});
  ASSERT_FALSE(export_insert.has_value());
  EXPECT_EQ(export_insert.error(), "only row-returning query results can be exported as CSV");

  // A profile whose connection failed is active but not connected.
  ConnectionProfile broken = memory_profile("Broken");
  // A path under a folder that does not exist makes the connection fail while the profile stays
  // saved.
  broken.file_path = "/nonexistent-folder/for/sure/db.sqlite";
  // Saving makes the new profile active even though its connection fails, as the asserts below
  // show.
  workspace->app().save_connection(broken);
  workspace->pump();
  ASSERT_EQ(workspace->session().active()->id, broken.id);
  ASSERT_FALSE(workspace->session().connected);
  const std::string broken_id = broken.id.to_string();

  // On an active but unconnected profile, running SQL, exporting and browsing each give a
  // state-specific refusal rather than an invalid-id error.
  const auto run = workspace->app().perform_operation(op::RunQuery{broken_id, "SELECT 1"});
  ASSERT_FALSE(run.has_value());
  EXPECT_EQ(run.error(), "connect to this database before running SQL");
  const auto export_none = workspace->app().perform_operation(
      op::ExportCsv{broken_id, workspace->session().result_generation});
  ASSERT_FALSE(export_none.has_value());
  EXPECT_EQ(export_none.error(), "there is no query result to export");
  const auto browse =
      workspace->app().perform_operation(op::BrowseTable{broken_id, "main", "tracks"});
  ASSERT_FALSE(browse.has_value());
  EXPECT_EQ(browse.error(), "the table's connection is no longer open");
}

TEST(OperationsTest, ShowResultAfterTheActiveProfileChanged) {
  auto workspace = testing::sample_workspace();
  const std::string sample = workspace->active_id();
  const std::uint64_t generation = workspace->session().result_generation;
  // The same ShowResult succeeds while the sample is still the active profile.
  EXPECT_TRUE(workspace->app().perform_operation(op::ShowResult{sample, generation}).has_value());

  // Saving a new profile makes it active, which makes the sample's result stale for the same
  // generation.
  workspace->app().save_connection(memory_profile("Scratch"));
  workspace->pump();
  const auto shown = workspace->app().perform_operation(op::ShowResult{sample, generation});
  ASSERT_FALSE(shown.has_value());
  EXPECT_EQ(shown.error(), "the query result is no longer current");
}

TEST(OperationsTest, SuccessfulOperationsChangeTheWorkspace) {
  auto workspace = testing::sample_workspace();
  DbClientApp& app = workspace->app();
  const std::string sample = workspace->active_id();

  // Browsing selects the table, and after the worker's reply is pumped the session holds a page at
  // offset 0.
  ASSERT_TRUE(app.perform_operation(op::BrowseTable{sample, "main", "invoices"}).has_value());
  workspace->pump();
  EXPECT_EQ(workspace->session().selected_table, (TableRef{"main", "invoices"}));
  ASSERT_TRUE(workspace->session().table_page.has_value());
  EXPECT_EQ(workspace->session().page_offset, 0u);

  // Focusing a schema expands it in the tree, and focusing with no schema is also accepted.
  ASSERT_TRUE(app.perform_operation(op::FocusCatalog{sample, "main"}).has_value());
  EXPECT_TRUE(app.tree().is_schema_expanded("main"));
  EXPECT_TRUE(app.perform_operation(op::FocusCatalog{sample, std::nullopt}).has_value());
}

TEST(OperationsTest, SemanticActions) {
  auto workspace = testing::sample_workspace();
  DbClientApp& app = workspace->app();
  const wexo_ui::SemanticValue none;

  EXPECT_FALSE(app.perform_semantic_action("db.table:maintracks", none)) << "no NUL separator";
  // The explicit lengths keep the embedded NUL, which the const char* constructor would stop at:
  // "db.table:" 9 + "main" 4 + NUL 1 + "nope" 4 = 18, and with "tracks" it is 20.
  EXPECT_FALSE(app.perform_semantic_action(std::string("db.table:main\0nope", 18), none));
  EXPECT_TRUE(app.perform_semantic_action(std::string("db.table:main\0tracks", 20), none));
  workspace->pump();
  EXPECT_EQ(workspace->session().selected_table, (TableRef{"main", "tracks"}));
  EXPECT_TRUE(workspace->session().table_page.has_value());

  // db.schema toggles the schema's expansion. The sample starts with main expanded, so the first
  // call collapses it. An unknown schema is refused.
  EXPECT_TRUE(app.perform_semantic_action("db.schema:main", none));
  EXPECT_FALSE(app.tree().is_schema_expanded("main"));
  EXPECT_TRUE(app.perform_semantic_action("db.schema:main", none));
  EXPECT_TRUE(app.tree().is_schema_expanded("main"));
  EXPECT_FALSE(app.perform_semantic_action("db.schema:nope", none));

  EXPECT_TRUE(app.perform_semantic_action("db.tab:structure", none));
  EXPECT_EQ(workspace->session().selected_tab, WorkspaceTab::Structure);
  // Opening the snippets menu switches to the Query tab that holds it.
  EXPECT_TRUE(app.perform_semantic_action("db.query.snippets", none));
  EXPECT_TRUE(app.snippets_menu_open());
  EXPECT_EQ(workspace->session().selected_tab, WorkspaceTab::Query) << "the menu's own tab shows";
  EXPECT_TRUE(app.perform_semantic_action("db.tab:data", none));
  EXPECT_FALSE(app.snippets_menu_open()) << "a hidden menu closes";
  EXPECT_FALSE(app.perform_semantic_action("db.query.run", std::string("SELECT 1")))
      << "a value the action does not take";
  EXPECT_FALSE(app.perform_semantic_action("db.unknown", none));

  // db.editor.sql replaces the editor text and also writes it to the shared document.
  EXPECT_TRUE(app.perform_semantic_action("db.editor.sql", std::string("SELECT 42;")));
  EXPECT_EQ(app.editor().text(), "SELECT 42;");
  EXPECT_EQ(read_editor_text(workspace->document()), "SELECT 42;");

  const std::string analytics = workspace->session().profiles[1].id.to_string();
  EXPECT_FALSE(app.perform_semantic_action("db.connection:" + ProfileId::random().to_string(), none));
  // Removing the second profile by id leaves two of the sample's three.
  EXPECT_TRUE(app.perform_semantic_action("db.connection.remove:" + analytics, none));
  EXPECT_EQ(workspace->session().profiles.size(), 2u);

  EXPECT_TRUE(app.perform_semantic_action("db.new-connection", none));
  ASSERT_TRUE(app.dialog().is_open());
  // While the new-connection dialog is open, other actions are refused until db.modal.cancel
  // closes it.
  EXPECT_FALSE(app.perform_semantic_action("db.tab:query", none)) << "the dialog is modal";
  EXPECT_TRUE(app.perform_semantic_action("db.modal.cancel", none));
  EXPECT_FALSE(app.dialog().is_open());
}

TEST(OperationsTest, SidebarToggleFollowsTheWindowClass) {
  auto workspace = testing::sample_workspace();
  DbClientApp& app = workspace->app();
  // At 1280 the sidebar is docked, so the first toggle sets a Closed override and the second sets
  // Open.
  app.set_sidebar_for_width(1280);
  EXPECT_TRUE(app.perform_semantic_action("db.sidebar.toggle", {}));
  EXPECT_EQ(app.sidebar().open, SidebarOverride::Closed);
  EXPECT_TRUE(app.perform_semantic_action("db.sidebar.toggle", {}));
  EXPECT_EQ(app.sidebar().open, SidebarOverride::Open);
}

TEST(OperationsTest, RemovingProfilesInTheSampleWorkspace) {
  auto workspace = testing::sample_workspace();
  DbClientApp& app = workspace->app();
  DbSession& session = workspace->session();

  // Removing a profile above the active one keeps the same profile active.
  app.save_connection(memory_profile("Scratch"));
  workspace->pump();
  ASSERT_EQ(session.active_profile, 3u);
  // Removing index 1 shifts Scratch down to index 2, and it stays active and connected.
  app.remove_connection(1);
  EXPECT_EQ(session.active()->name, "Scratch");
  EXPECT_TRUE(session.connected);

  // Removing the active profile never leaves its connection shown under another name.
  app.remove_connection(2);
  EXPECT_EQ(session.active_profile, 1u);
  EXPECT_FALSE(session.connected);
  EXPECT_FALSE(session.query_result.has_value());
  EXPECT_TRUE(session.catalog.schemas.empty());

  // The remaining profiles are removed one by one; an empty list leaves active_profile at 0.
  app.remove_connection(1);
  app.remove_connection(0);
  app.remove_connection(0);
  EXPECT_TRUE(session.profiles.empty());
  EXPECT_EQ(session.active_profile, 0u);
}

TEST(OperationsTest, SavingInTheSampleWorkspaceNeverWaitsForTheServer) {
  auto workspace = testing::sample_workspace();
  ConnectionProfile closed_port = new_profile("Nobody home", Engine::Postgres);
  closed_port.host = "127.0.0.1";
  closed_port.port = 1;  // nothing listens on port 1 here
  closed_port.database = "postgres";
  // Saving returns at once with a Working status and one job outstanding on the worker, rather
  // than blocking on the closed port.
  workspace->app().save_connection(closed_port);

  EXPECT_EQ(workspace->session().status, Status{StatusWorking{"Connecting to Nobody home…"}});
  EXPECT_EQ(workspace->session().worker.outstanding(), 1u);
  EXPECT_TRUE(workspace->app().needs_another_frame()) << "frames keep running while it connects";
  // Pumping waits for the failed connect, which ends in an error while the profile stays saved.
  workspace->pump();
  EXPECT_TRUE(std::holds_alternative<StatusError>(workspace->session().status));
  EXPECT_EQ(workspace->session().profiles.size(), 4u);
  EXPECT_FALSE(workspace->session().connected);
}

TEST(OperationsTest, SharedDocumentProfilesAndPendingSelection) {
  auto workspace = testing::empty_workspace();
  DbClientApp& app = workspace->app();

  // The profile is added to another replica's document first; ours learns of it later.
  crdt::Document elsewhere;
  wexo_actions::ActionRegistry registry;
  // Attaching to the other document sends the save there; the app remembers the id it should
  // select once the profile appears.
  app.attach_framework(&elsewhere, registry);
  ConnectionProfile scratch = memory_profile("Scratch");
  scratch.password = "s3cret-password";
  app.save_connection(scratch);
  ASSERT_EQ(app.pending_connection_selection(), scratch.id);
  // Reattaching to our own document, which does not yet have the profile.
  app.attach_framework(&workspace->document(), workspace->registry());

  // Frames run before the merge neither add the profile nor drop the pending selection.
  workspace->one_frame();
  workspace->one_frame();
  EXPECT_TRUE(workspace->session().profiles.empty());
  EXPECT_EQ(app.pending_connection_selection(), scratch.id) << "still waiting for the profile";

  // Only the changes our document lacks since its heads are merged in from the other replica.
  ASSERT_TRUE(workspace->document()
                  .apply_changes(elsewhere.changes_since(workspace->document().heads()))
                  .has_value());
  // Once the profile arrives, the pending selection is used up: the profile becomes active and
  // connected, and its password is readable in the session.
  workspace->pump();
  ASSERT_EQ(workspace->session().profiles.size(), 1u);
  EXPECT_FALSE(app.pending_connection_selection().has_value());
  EXPECT_EQ(workspace->session().active()->id, scratch.id);
  EXPECT_TRUE(workspace->session().connected);
  EXPECT_EQ(workspace->session().profiles[0].password, "s3cret-password");

  // Removal goes through the document too.
  EXPECT_TRUE(app.perform_semantic_action("db.connection.remove:" + scratch.id.to_string(), {}));
  workspace->pump();
  EXPECT_TRUE(workspace->session().profiles.empty());
  EXPECT_FALSE(workspace->session().connected);

  // The saved document bytes, taken after removal, do not contain the password text.
  const std::vector<std::uint8_t> saved = workspace->document().save();
  const std::string bytes(saved.begin(), saved.end());
  EXPECT_EQ(bytes.find("s3cret-password"), std::string::npos);
}

}  // namespace
}  // namespace db_client
