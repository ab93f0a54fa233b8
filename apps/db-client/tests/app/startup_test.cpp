// Start-up modes: the launch factory's precedence, the width rule, the demonstration's
// environment variables, and the plain start's first frame on the workspace's own document
// (the start-up across program runs is tests/sync/plain_start_test.cpp).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "app_harness.h"
#include "doc/editor_text.h"
#include "doc/records.h"

namespace db_client {
namespace {

using testing::Harness;

// Only the flags and the starting width are set; every other LaunchArgs field keeps its default.
wexo_ui::LaunchArgs args_with(std::vector<std::string> flags,
                              std::optional<std::uint32_t> width = std::nullopt) {
  wexo_ui::LaunchArgs args;
  args.flags = std::move(flags);
  args.initial_width = width;
  return args;
}

// g_environment is what the stub reader hands to the launch factory, and g_environment_reads
// counts the calls, so a test can show whether a mode read the environment at all: zero for a
// plain start and for --empty, one for --demo.
FixtureEnvironment g_environment;
int g_environment_reads = 0;
FixtureEnvironment read_test_environment() {
  ++g_environment_reads;
  return g_environment;
}

// Both globals are reset before build_workspace runs, because the factory may read the environment
// while it builds.
std::unique_ptr<Harness> launch(std::vector<std::string> flags, FixtureEnvironment environment = {},
                                std::optional<std::uint32_t> width = std::nullopt) {
  g_environment = std::move(environment);
  g_environment_reads = 0;
  return std::make_unique<Harness>(
      build_workspace(args_with(std::move(flags), width), &read_test_environment));
}

// A workspace folder and an installation state folder of the test's own, removed after it;
// XDG_STATE_HOME points at the latter meanwhile, so no test touches the user's state.
class ScratchFolders {
 public:
  // The path is unique for each process id and test name; any leftover folder is removed first,
  // and setenv with 1 replaces any existing XDG_STATE_HOME.
  ScratchFolders()
      : root_(std::filesystem::temp_directory_path() /
              ("db-client-startup-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
    std::filesystem::remove_all(root_);
    ::setenv("XDG_STATE_HOME", (root_ / "state").c_str(), 1);
  }
  // The variable is unset before the folder is deleted, so no later code is pointed at a path that
  // no longer exists.
  ~ScratchFolders() {
    ::unsetenv("XDG_STATE_HOME");
    std::filesystem::remove_all(root_);
  }
  // Only a path: this class does not create the folder.
  std::filesystem::path workspace() const { return root_ / "workspace"; }

 private:
  std::filesystem::path root_;
};

// A workspace built by the launch factory for `flags` on `document`, after exactly one frame
// sync: what the first frame shows.
struct FirstFrame {
  // test_application() is called only for its effect, and its result is discarded; then the app is
  // built, attached to this document and registry, and synced for exactly one frame.
  FirstFrame(std::vector<std::string> flags, const ScratchFolders& folders,
             crdt::Document start_document = crdt::Document())
      : document(std::move(start_document)) {
    static_cast<void>(wexo_ui::testing::test_application());
    wexo_ui::LaunchArgs args = args_with(std::move(flags));
    args.workspace = folders.workspace();
    app = build_workspace(args, &read_test_environment);
    app->attach_framework(&document, registry);
    app->frame_sync();
  }
  // Profile names in the session's order, so comparisons also check that order.
  std::vector<std::string> profile_names() const {
    std::vector<std::string> names;
    for (const ConnectionProfile& profile : app->session().profiles) {
      names.push_back(profile.name);
    }
    return names;
  }

  // Members are destroyed in reverse order, so `app` goes first, before the document and registry
  // it was attached to.
  wexo_actions::ActionRegistry registry;
  crdt::Document document;
  std::unique_ptr<DbClientApp> app;
};

TEST(StartupTest, PlainStartOfAFreshWorkspaceShowsTheSampleOnItsFirstFrame) {
  ScratchFolders folders;
  FirstFrame first({}, folders);
  const DbSession& session = first.app->session();

  // A plain start is not fixture mode, yet it already shows the connected sample profile with a
  // result on its first frame.
  EXPECT_FALSE(first.app->fixture_mode());
  EXPECT_EQ(first.profile_names(), std::vector<std::string>{"Sample · chinook"});
  EXPECT_TRUE(session.profiles[0].is_sample);
  EXPECT_TRUE(session.connected);
  ASSERT_TRUE(session.query_result.has_value());
  EXPECT_FALSE(session.query_result->rows.empty());
  EXPECT_EQ(session.query_result->columns[0], "album");
  EXPECT_EQ(read_editor_text(first.document), kSampleQuery);
  // The sample belongs to this installation: the shared document never lists it.
  EXPECT_FALSE(connections_list(first.document).has_value());
  // A plain start builds its workspace without reading the environment.
  EXPECT_EQ(g_environment_reads, 0);
}

TEST(StartupTest, DemonstrationProfilesOnlyWithDemoAndTheFlagsThatImplyIt) {
  const std::vector<std::string> demonstration = {"Sample · chinook", "Analytics · prod",
                                                  "Shop · staging"};
  struct Case {
    std::vector<std::string> flags;
    std::vector<std::string> names;
  };
  // "--demo" combined with "--empty" leaves no profiles; fixture mode holds exactly for the cases
  // that list the three demonstration profiles.
  const Case cases[] = {
      {{}, {"Sample · chinook"}},      {{"--demo"}, demonstration},
      {{"--status"}, demonstration},   {{"--connect"}, demonstration},
      {{"--confirm"}, demonstration},  {{"--demo", "--empty"}, {}},
  };
  for (const Case& entry : cases) {
    // Each case is labelled by its first flag, or "plain" when it has none.
    SCOPED_TRACE(entry.flags.empty() ? "plain" : entry.flags.front());
    ScratchFolders folders;
    FirstFrame first(entry.flags, folders);
    EXPECT_EQ(first.profile_names(), entry.names);
    EXPECT_EQ(first.app->fixture_mode(), entry.names == demonstration);
  }
}

TEST(StartupTest, AnEditorEmptiedInAUsedWorkspaceIsNeverSeeded) {
  for (const std::vector<std::string>& flags :
       {std::vector<std::string>{}, std::vector<std::string>{"--demo"}}) {
    SCOPED_TRACE(flags.empty() ? "plain" : flags.front());
    ScratchFolders folders;
    crdt::Document used;
    // Writing text and then clearing it leaves a document that has been used, so the empty editor
    // is kept rather than seeded with kSampleQuery, while a query result is still present.
    write_editor_text(used, "SELECT 1;");
    write_editor_text(used, "");
    FirstFrame first(flags, folders, std::move(used));
    EXPECT_TRUE(first.app->session().query_result.has_value()) << "the sample still shows";
    EXPECT_EQ(read_editor_text(first.document), "");
    EXPECT_EQ(first.app->editor().text(), "");
  }
}

TEST(StartupTest, DemonstrationShowsTheConnectedSampleWithItsResult) {
  auto workspace = launch({"--demo"});
  const DbSession& session = workspace->session();

  ASSERT_EQ(session.profiles.size(), 3u);
  EXPECT_EQ(session.profiles[0].name, "Sample · chinook");
  EXPECT_EQ(session.profiles[1].name, "Analytics · prod");
  EXPECT_EQ(session.profiles[2].name, "Shop · staging");
  EXPECT_EQ(session.profiles[1].engine, Engine::Postgres);
  EXPECT_EQ(session.profiles[1].port, 5432);
  EXPECT_EQ(session.profiles[2].engine, Engine::Mysql);
  EXPECT_EQ(session.profiles[2].port, 3306);
  EXPECT_EQ(session.active_profile, 0u);
  EXPECT_TRUE(session.connected);
  EXPECT_TRUE(session.profiles[0].connected);
  EXPECT_FALSE(session.profiles[1].connected);

  ASSERT_TRUE(session.query_result.has_value());
  EXPECT_TRUE(session.query_result->returned_rows);
  EXPECT_FALSE(session.query_result->rows.empty());
  ASSERT_EQ(session.query_result->columns.size(), 4u);
  EXPECT_EQ(session.query_result->columns[0], "album");
  // Generation 1 means exactly one run happened during start-up: the sample query.
  EXPECT_EQ(session.result_generation, 1u);
  EXPECT_EQ(session.status,
            Status{StatusInformation{result_summary(*session.query_result)}});
  // The summary begins with the row count, for example "N rows · " when N rows came back.
  EXPECT_TRUE(result_summary(*session.query_result).starts_with(
      std::to_string(session.query_result->rows.size()) + " rows · "));

  EXPECT_EQ(read_editor_text(workspace->document()), kSampleQuery);
  EXPECT_EQ(workspace->app().editor().text(), kSampleQuery);
  // The length of kSampleQuery is fixed at 158 characters.
  EXPECT_EQ(kSampleQuery.size(), 158u);
  EXPECT_EQ(g_environment_reads, 1);
  // Start-up leaves no further frame pending.
  EXPECT_FALSE(workspace->app().needs_another_frame());
}

TEST(StartupTest, EmptyWinsOverEveryOtherModeAndIgnoresTheEnvironment) {
  // Every environment field is set here, yet --empty must ignore them all and read the environment
  // zero times.
  auto workspace = launch({"--status", "--empty", "--connect"},
                          {.table = "tracks", .tab = "data", .modal = true, .error = true,
                           .confirm = true});
  EXPECT_TRUE(workspace->session().profiles.empty());
  EXPECT_FALSE(workspace->app().fixture_mode());
  EXPECT_FALSE(workspace->app().status_demonstration());
  EXPECT_FALSE(workspace->app().dialog().is_open());
  EXPECT_FALSE(workspace->app().pending_confirmation().has_value());
  EXPECT_EQ(workspace->session().status, Status{StatusIdle{}});
  EXPECT_EQ(g_environment_reads, 0);
}

// With the confirm variable set, --status wins over --confirm and --connect opens the dialog, and
// in both cases "DELETE FROM tracks" is pending; --confirm alone leaves "DROP TABLE albums;"
// pending.
TEST(StartupTest, ModesInTheirPrecedence) {
  struct Case {
    std::vector<std::string> flags;
    bool status_demonstration;
    bool dialog_open;
    std::optional<std::string> confirmation;
  };
  const Case cases[] = {
      {{"--confirm", "--status"}, true, false, std::nullopt},
      {{"--confirm", "--connect"}, false, true, std::nullopt},
      {{"--confirm"}, false, false, "DROP TABLE albums;"},
  };
  for (const Case& entry : cases) {
    auto workspace = launch(entry.flags, {.confirm = true});
    // The trace shows the first flag, then the second flag or an empty string.
    SCOPED_TRACE(entry.flags.front() + " " + (entry.flags.size() > 1 ? entry.flags[1] : ""));
    EXPECT_EQ(workspace->app().status_demonstration(), entry.status_demonstration);
    EXPECT_EQ(workspace->app().dialog().is_open(), entry.dialog_open);
    const std::optional<std::string> expected =
        entry.confirmation ? entry.confirmation : std::optional<std::string>("DELETE FROM tracks");
    EXPECT_EQ(workspace->app().pending_confirmation(), expected);
  }
}

TEST(StartupTest, SidebarOpensFrom820Wide) {
  // The threshold is 820: at 819 the sidebar starts closed with a reveal of 0.0, and at 820 it
  // starts open with a reveal of 1.0.
  for (const auto& [width, open] : {std::pair{819u, false}, std::pair{820u, true}}) {
    auto workspace = launch({"--demo"}, {}, width);
    SCOPED_TRACE(width);
    EXPECT_EQ(workspace->app().sidebar().open,
              open ? SidebarOverride::Open : SidebarOverride::Closed);
    EXPECT_EQ(workspace->app().sidebar_reveal(), open ? 1.0 : 0.0);
  }
  // --empty also starts with the sidebar closed at 819.
  auto empty = launch({"--empty"}, {}, 819u);
  EXPECT_EQ(empty->app().sidebar().open, SidebarOverride::Closed);
}

TEST(StartupTest, EnvironmentShapesTheSampleWorkspace) {
  struct Case {
    FixtureEnvironment environment;
    WorkspaceTab tab;
    bool page_loaded;
  };
  // Tab names match case-sensitively, so "Data" falls back to the Query tab; an unknown table
  // keeps the catalog's first table selected and loads no page.
  const Case cases[] = {
      {{.table = "tracks", .tab = "data"}, WorkspaceTab::Data, true},
      {{.table = "tracks", .tab = "Data"}, WorkspaceTab::Query, true},
      {{.table = "tracks", .tab = "structure"}, WorkspaceTab::Structure, true},
      {{.table = "no_such_table", .tab = "other"}, WorkspaceTab::Query, false},
  };
  for (const Case& entry : cases) {
    auto workspace = launch({"--demo"}, entry.environment);
    const DbSession& session = workspace->session();
    // Every case sets both table and tab, so both optionals can be dereferenced.
    SCOPED_TRACE(*entry.environment.table + " / " + *entry.environment.tab);
    EXPECT_EQ(session.selected_tab, entry.tab);
    if (entry.environment.table == "tracks") {
      ASSERT_TRUE(session.selected_table.has_value());
      EXPECT_EQ(session.selected_table->table, "tracks");
    } else {
      ASSERT_TRUE(session.selected_table.has_value()) << "the catalog's first table stays selected";
      EXPECT_NE(session.selected_table->table, "no_such_table");
    }
    EXPECT_EQ(session.table_page.has_value(), entry.page_loaded);
  }

  // The modal, error and confirm variables together open the dialog, set the connection error
  // status and leave "DELETE FROM tracks" pending.
  auto flagged = launch({"--demo"}, {.modal = true, .error = true, .confirm = true});
  EXPECT_TRUE(flagged->app().dialog().is_open());
  EXPECT_EQ(flagged->session().status,
            Status{StatusError{"Connection refused — retry when the server is reachable"}});
  EXPECT_EQ(flagged->app().pending_confirmation(), "DELETE FROM tracks");
}

}  // namespace
}  // namespace db_client
