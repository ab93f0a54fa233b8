// The workspace's own resource "database" (kind "database.workspace"): "Run SQL" on the
// active connection, and "Save current query", which saves the editor's text under a name
// as a collaborative saved query. The workspace answers its lookup itself; the search
// entries that find its two actions are published with the other resources.
#pragma once

#include <string_view>

#include "actions/action_resources.h"

namespace db_client {

inline constexpr std::string_view kWorkspaceResourceId = "database";
inline constexpr std::string_view kWorkspaceResourceKind = "database.workspace";
inline constexpr std::string_view kRunSqlAction = "query";
inline constexpr std::string_view kRunSqlTitle = "Run SQL";
inline constexpr std::string_view kSaveQueryAction = "save_query";
inline constexpr std::string_view kSaveQueryTitle = "Save current query";
inline constexpr std::string_view kQueryNameLabel = "Query name";
// The name a saved query gets when none (or only blanks) is given.
inline constexpr std::string_view kDefaultQueryName = "Saved query";
// The command that streams every row of a result cut short to a CSV file.
inline constexpr std::string_view kExportAllRowsTitle = "Export all rows to CSV";
// The result grid's action that asks for a row number of the Data tab (Control+G).
inline constexpr std::string_view kGoToRowAction = "go_to_row";
// What each workspace problem's command-search entry says it is.
inline constexpr std::string_view kWorkspaceProblemsTitle = "Workspace problems";
// Sharing the workspace through a PostgreSQL server (a connection's action) and joining one.
inline constexpr std::string_view kShareWorkspaceTitle = "Share this workspace through…";
inline constexpr std::string_view kJoinWorkspaceAction = "join_workspace";
inline constexpr std::string_view kJoinWorkspaceTitle = "Join a shared workspace…";
inline constexpr std::string_view kJoinTextLabel = "Join text (postgresql://…?workspace=…)";
inline constexpr std::string_view kNotConnectedText = "Open a saved connection before running SQL";

struct WorkspaceResourceInput {
  std::string_view active_id;  // the active profile's id text; empty when none is active
  bool connected = false;
  std::string_view editor_text;
};

// "query" (asks for the SQL; while not connected its payload fails with kNotConnectedText)
// and, while the editor holds text, "save_query" (asks for the name, starting from
// kDefaultQueryName; each invocation saves a new query with a fresh id), and "join_workspace"
// (asks for the join text).
ActionResource workspace_resource(const WorkspaceResourceInput& input);

}  // namespace db_client
