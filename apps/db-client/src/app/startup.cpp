/*
 * Builds the application's root workspace for each way of launching: empty; the user's own
 * workspace with its last-connection memory; or a demonstration sample shaped by environment
 * variables and flags. build_workspace chooses among them from the launch flags. Outside
 * demonstrations it also joins the hub named by --join, or the one remembered for the workspace
 * folder, and attaches that folder. take_join_argument strips --join and its text from argv.
 * make_startup_record hands the factories, the ready hook that attaches the shared document and
 * action registry, and the window settings to the launcher.
 */
#include "app/startup.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <utility>

#include "actions/db_dispatch.h"
#include "app/system_keyring.h"
#include "model/utf8.h"

namespace db_client {

namespace {

constexpr double kDefaultWidth = 1280.0;
constexpr double kDefaultHeight = 800.0;
// Names both the system keyring entries and the persistence folders.
constexpr std::string_view kApplicationId = "so.wexo.db-client";
// The flags that start the demonstration workspace; the last three also shape it.
constexpr std::array<std::string_view, 4> kDemonstrationFlags = {"--demo", "--status", "--connect",
                                                                 "--confirm"};

std::optional<std::string> environment_text(const char* name) {
  const char* value = std::getenv(name);
  // An unset variable and one that is not valid UTF-8 both read as absent; the flags below test
  // only presence.
  if (value == nullptr || !is_valid_utf8(value)) {
    return std::nullopt;
  }
  return std::string(value);
}

ConnectionProfile server_profile(std::string name, Engine engine, std::string host,
                                 std::string database, std::string user) {
  ConnectionProfile profile = new_profile(std::move(name), engine);
  profile.host = std::move(host);
  profile.database = std::move(database);
  profile.user = std::move(user);
  return profile;
}

// "host port database user password" as a PostgreSQL profile; missing words stay empty.
ConnectionProfile postgres_profile(const std::string& words) {
  std::istringstream read(words);
  std::string host;
  std::string port;
  std::string database;
  std::string user;
  std::string password;
  // Words are read at whitespace. For example, "localhost 5432 app alice secret" fills all five
  // fields.
  read >> host >> port >> database >> user >> password;
  ConnectionProfile profile =
      server_profile("Test · postgres", Engine::Postgres, std::move(host), std::move(database),
                     std::move(user));
  profile.password = std::move(password);
  std::uint16_t number = 0;
  // An empty, non-numeric or out-of-range port leaves the port new_profile gave.
  if (std::from_chars(port.data(), port.data() + port.size(), number).ec == std::errc()) {
    profile.port = number;
  }
  return profile;
}

}  // namespace

FixtureEnvironment FixtureEnvironment::from_process() {
  return FixtureEnvironment{.table = environment_text("DB_CLIENT_TABLE"),
                            .tab = environment_text("DB_CLIENT_TAB"),
                            .modal = environment_text("DB_CLIENT_MODAL").has_value(),
                            .error = environment_text("DB_CLIENT_ERROR").has_value(),
                            .confirm = environment_text("DB_CLIENT_CONFIRM").has_value(),
                            .query = environment_text("DB_CLIENT_QUERY"),
                            .postgres = environment_text("DB_CLIENT_POSTGRES")};
}

std::unique_ptr<DbClientApp> build_empty_workspace() {
  // No profiles at all; the keyring is the system one under the application id.
  auto app = std::make_unique<DbClientApp>(DbSession(), false);
  app->use_keyring(std::make_unique<SystemKeyring>(std::string(kApplicationId)));
  return app;
}

std::unique_ptr<DbClientApp> build_own_workspace(std::optional<LastConnectionMemory> memory) {
  auto app = build_empty_workspace();
  app->list_installation_sample(std::move(memory));
  return app;
}

std::unique_ptr<DbClientApp> build_sample_workspace(const FixtureEnvironment& environment) {
  DbSession session;
  session.profiles.push_back(environment.postgres ? postgres_profile(*environment.postgres)
                                                  : sample_profile());
  session.active_profile = 0;
  // The sample profile is connected before the app is built. The two further profiles are added
  // only after the query runs, so only the first is connected.
  session.connect();
  auto app = std::make_unique<DbClientApp>(std::move(session), true);
  app->drain_worker_blocking();
  const std::string query = environment.query.value_or(std::string(kSampleQuery));
  // A given query goes through the editor's semantic action, as typed text would, and is recorded
  // as the start query. Either way the query, or the sample one, is run.
  if (environment.query) {
    app->perform_semantic_action("db.editor.sql", query);
    app->start_with_query(query);
  }
  app->run_sql(query);
  app->drain_worker_blocking();

  DbSession& live = app->session();
  live.profiles.push_back(server_profile("Analytics · prod", Engine::Postgres,
                                         "analytics.db.example.com", "analytics", "reader"));
  live.profiles.push_back(server_profile("Shop · staging", Engine::Mysql,
                                         "shop-staging.db.example.com", "shop", "app"));
  if (environment.table) {
    live.select_table_by_name(*environment.table);
  }
  // Data reloads its page; chart goes through its tab action, plan and plan-analyze through
  // request_explain. Any other value selects Query.
  if (environment.tab) {
    if (*environment.tab == "data") {
      live.selected_tab = WorkspaceTab::Data;
      live.load_table_page();
    } else if (*environment.tab == "structure") {
      live.selected_tab = WorkspaceTab::Structure;
    } else if (*environment.tab == "chart") {
      app->perform_semantic_action("db.tab:chart", {});
    } else if (*environment.tab == "plan") {
      app->request_explain(ExplainMode::Plan);
    } else if (*environment.tab == "plan-analyze") {
      app->request_explain(ExplainMode::Analyze);
    } else {
      live.selected_tab = WorkspaceTab::Query;
    }
  }
  app->drain_worker_blocking();

  // The dialog, error status and confirmation are applied last, after the worker is drained, so
  // they sit on top of the finished sample.
  if (environment.modal) {
    app->open_connection_dialog();
  }
  if (environment.error) {
    live.status = StatusError{"Connection refused — retry when the server is reachable"};
  }
  if (environment.confirm) {
    app->set_pending_confirmation("DELETE FROM tracks");
  }
  return app;
}

// Removes each "--join TEXT" pair from argv in place, compacting the other arguments after argv[0]
// and setting argv[argc] to null; with several, the last text wins. For example, "prog --join J
// --demo" leaves argc 2 and argv {prog, --demo}. A --join without text exits with status 2.
std::optional<std::string> take_join_argument(int& argc, char** argv) {
  std::optional<std::string> join;
  int kept = 1;
  for (int index = 1; index < argc; ++index) {
    if (std::string_view(argv[index]) == "--join") {
      if (index + 1 >= argc) {
        std::fputs("--join needs a join text: postgresql://USER@HOST:PORT/DATABASE?workspace=ID\n",
                   stderr);
        std::exit(2);
      }
      join = argv[++index];
      continue;
    }
    argv[kept++] = argv[index];
  }
  argc = kept;
  argv[argc] = nullptr;
  return join;
}

namespace {

// The hub the workspace folder is shared through: the one `join` names (remembered for the
// folder from now on), else the one remembered.
std::optional<HubAddress> workspace_hub(const std::filesystem::path& folder,
                                        const std::optional<std::string>& join) {
  if (!join) {
    // Without --join, the hub remembered for the folder is used; an unknown folder has none.
    return folder.empty() ? std::nullopt : remembered_hub(folder);
  }
  auto address = parse_join_text(*join);
  // Unreadable join text ends the process with status 2. A failure to remember the hub only prints
  // a warning, and the hub is still joined.
  if (!address) {
    std::fprintf(stderr, "--join: %s\n", address.error().c_str());
    std::exit(2);
  }
  if (!folder.empty()) {
    std::error_code error;
    // The folder is created so the hub can be remembered in it; an error here surfaces through
    // remember_hub.
    std::filesystem::create_directories(folder, error);
    if (auto remembered = remember_hub(folder, *address); !remembered) {
      std::fprintf(stderr, "--join: %s\n", remembered.error().c_str());
    }
  }
  return std::move(*address);
}

}  // namespace

std::unique_ptr<DbClientApp> build_workspace(const wexo_ui::LaunchArgs& args,
                                             FixtureEnvironment (*read_environment)(),
                                             const std::optional<std::string>& join) {
  const double width = args.initial_width ? static_cast<double>(*args.initial_width) : kDefaultWidth;
  std::unique_ptr<DbClientApp> app;
  const bool demonstration = std::ranges::any_of(
      kDemonstrationFlags, [&args](std::string_view flag) { return args.has(flag); });
  // --empty is checked first, so it wins over any demonstration flag.
  if (args.has("--empty")) {
    app = build_empty_workspace();
  } else if (!demonstration) {
    const wexo_ui::persist::OpenRequest request{std::string(kApplicationId), args.workspace};
    const std::filesystem::path state = wexo_ui::persist::installation_folder(request);
    const std::filesystem::path folder = wexo_ui::persist::workspace_folder(request);
    app = build_own_workspace(LastConnectionMemory::open(state, folder));
  } else {
    app = build_sample_workspace(read_environment());
    // Only one of these applies, in this order, when several are given.
    if (args.has("--status")) {
      app->set_status_demonstration();
    } else if (args.has("--connect")) {
      app->open_connection_dialog();
    } else if (args.has("--confirm")) {
      app->set_pending_confirmation("DROP TABLE albums;");
    }
  }
  // Demonstration workspaces never join a hub or use a workspace folder. Joining waits for the
  // first frame.
  if (!demonstration) {
    const wexo_ui::persist::OpenRequest request{std::string(kApplicationId), args.workspace};
    const std::filesystem::path folder = wexo_ui::persist::workspace_folder(request);
    if (auto hub = workspace_hub(folder, join)) {
      app->join_hub_on_first_frame(std::move(*hub));
    }
    app->use_workspace_folder(folder);
  }
  // Without an initial width the default width decides whether the sidebar shows.
  app->set_sidebar_for_width(width);
  return app;
}

wexo_ui::launch::StartupRecord make_startup_record(std::optional<std::string> join) {
  wexo_ui::launch::StartupRecord record;
  record.application_id = std::string(kApplicationId);
  // --join is not listed because take_join_argument has already removed it from argv.
  record.recognised_flags = {"--empty", "--demo", "--status", "--connect", "--confirm"};
  record.plain_factory = [] { return build_empty_workspace(); };
  // The join text is moved into the factory and passed to every launch it builds.
  record.launch_factory = [join = std::move(join)](const wexo_ui::LaunchArgs& args) {
    return build_workspace(args, &FixtureEnvironment::from_process, join);
  };
  record.ready = [](wexo_ui::App& app) {
    // The root is always the workspace the factories above built.
    auto& workspace = static_cast<DbClientApp&>(app.root());
    workspace.attach_framework(app.shared_document(), app.action_registry_mut());
    app.set_window_title("Database Client");
  };
  record.default_size = [] { return wexo_ui::Size{kDefaultWidth, kDefaultHeight}; };
  record.persistence_opener = wexo_ui::persist::open;
  record.switches = {.follow_desktop_theme = true,
                     .start_maximized = false,
                     .accessibility = true,
                     .quit_on_close = true};
  return record;
}

}  // namespace db_client
