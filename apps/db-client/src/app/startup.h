// Start-up: the record handed to the framework's launcher, the launch factory with its modes,
// and the workspace builders. First given wins: "--empty" (the shared document only), then
// the demonstration ("--demo", implied by "--status", "--connect" and "--confirm"), else the
// plain start (the shared document with the installation's sample beside it).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/db_client_app.h"
#include "framework/ui/launch.h"

namespace db_client {

// The DB_CLIENT_ variables that shape the sample workspace. A variable counts as set when it
// is present and its value is valid UTF-8; only TABLE and TAB use their values.
struct FixtureEnvironment {
  std::optional<std::string> table = std::nullopt;  // DB_CLIENT_TABLE: select the first table of this name
  // DB_CLIENT_TAB: "data", "structure", "chart", "plan" (the query tab showing the plan of the
  // query), "plan-analyze" (the plan of the query run), else the query tab
  std::optional<std::string> tab = std::nullopt;
  bool modal = false;                // DB_CLIENT_MODAL: open the connection dialog
  bool error = false;                // DB_CLIENT_ERROR: show a connection error
  bool confirm = false;              // DB_CLIENT_CONFIRM: park "DELETE FROM tracks"
  std::optional<std::string> query = std::nullopt;  // DB_CLIENT_QUERY: run instead of the sample's
  // DB_CLIENT_POSTGRES: "host port database user password", a PostgreSQL server connected
  // instead of the sample database (for pictures of a server's plan)
  std::optional<std::string> postgres = std::nullopt;

  // Reads the process environment.
  static FixtureEnvironment from_process();
};

// An empty workspace: no profiles, not connected, the worker running; its profiles and
// editor text come from the shared document, their passwords may be remembered in the
// system keyring.
std::unique_ptr<DbClientApp> build_empty_workspace();

// The demonstration workspace: the in-memory chinook database connected with the sample
// query's result in place, two further (unconnected) profiles, shaped by `environment`; its
// profiles stay in memory. Blocks until the sample connection and query have answered (the
// database is in memory).
std::unique_ptr<DbClientApp> build_sample_workspace(const FixtureEnvironment& environment);

// The plain start: the shared document's profiles after the installation's sample; the first
// frame opens the connection `memory` recalls for the workspace (see
// DbClientApp::list_installation_sample).
std::unique_ptr<DbClientApp> build_own_workspace(std::optional<LastConnectionMemory> memory);

// Takes "--join TEXT" out of the arguments (the launcher knows only flags without values):
// the join text, or none when it is not given. "--join" as the last argument ends the
// program with a message.
std::optional<std::string> take_join_argument(int& argc, char** argv);

// The launch factory. `read_environment` is called at most once, and only when the
// demonstration workspace is built. The plain start remembers its last connection in the
// installation's state folder ($XDG_STATE_HOME/so.wexo.db-client), under the workspace
// folder the arguments name. A workspace folder shared through a hub (hub_sharing.h) joins
// it again; `join` (a join text) joins that hub and remembers it for the folder, or ends the
// program with the reason when it does not parse.
std::unique_ptr<DbClientApp> build_workspace(const wexo_ui::LaunchArgs& args,
                                             FixtureEnvironment (*read_environment)(),
                                             const std::optional<std::string>& join = std::nullopt);

// Everything the launcher needs to run Database Client; `join` as for build_workspace.
wexo_ui::launch::StartupRecord make_startup_record(std::optional<std::string> join = std::nullopt);

}  // namespace db_client
