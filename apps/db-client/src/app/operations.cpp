// Workspace operations: each names its target by identity and is refused with a fixed text
// when that target is no longer what the caller saw. Also the two connection changes of the
// connection list (save from the dialog, remove).
#include <type_traits>
#include <utility>
#include <variant>

#include "actions/db_dispatch.h"
#include "app/db_client_app.h"
#include "model/catalog.h"

namespace db_client {

namespace {

// Refusal texts shared by several operations, so the same stale target reads the same wherever it
// is caught.
constexpr std::string_view kInvalidConnectionId = "invalid database connection id";
constexpr std::string_view kResultNotCurrent = "the query result is no longer current";
constexpr std::string_view kSchemaGone = "schema is no longer available in the active catalog";

std::unexpected<std::string> refuse(std::string_view text) {
  return std::unexpected(std::string(text));
}

// The connection an operation names; none for the workspace's own (its problems).
const std::string* connection_id_of(const DbClientOperation& operation) {
  // The requires-expression picks up any operation type with a connection_id member, so a new
  // operation with that field is checked at entry without further code.
  return std::visit(
      [](const auto& variant) -> const std::string* {
        if constexpr (requires { variant.connection_id; }) {
          return &variant.connection_id;
        } else {
          return nullptr;
        }
      },
      operation);
}

}  // namespace

// False when no profile is active or the text does not parse as an id; otherwise it compares the
// parsed id with the active profile's id.
bool DbClientApp::is_active(std::string_view connection_id) const {
  const ConnectionProfile* profile = session_.active();
  const std::optional<ProfileId> parsed = ProfileId::parse(connection_id);
  return profile != nullptr && parsed && profile->id == *parsed;
}

// Two checks happen before dispatch. A named connection id must parse, or the operation gets the
// shared refusal, and whether it names the active profile is worked out once. Each branch then
// checks the rest of its target. Operations with no connection id see active as false, and their
// branches do not read it.
std::expected<void, std::string> DbClientApp::perform_operation(const DbClientOperation& operation) {
  const std::string* connection_id = connection_id_of(operation);
  if (connection_id != nullptr && !ProfileId::parse(*connection_id)) {
    return refuse(kInvalidConnectionId);
  }
  const bool active = connection_id != nullptr && is_active(*connection_id);
  return std::visit(
      [this, active](const auto& op) -> std::expected<void, std::string> {
        using Op = std::decay_t<decltype(op)>;
        if constexpr (std::is_same_v<Op, db_operation::ShowWorkspaceProblem>) {
          return show_workspace_problem(op.index);
        } else if constexpr (std::is_same_v<Op, db_operation::ShareWorkspace>) {
          // The parse at entry already succeeded for this id, so the optional holds a value.
          // Sharing does not require the connection to be active.
          return share_workspace(*ProfileId::parse(op.connection_id));
        } else if constexpr (std::is_same_v<Op, db_operation::JoinWorkspace>) {
          return join_workspace(op.join_text);
        } else if constexpr (std::is_same_v<Op, db_operation::FocusCatalog>) {
          if (!active) {
            return refuse("the catalog connection is no longer active");
          }
          // Expanded only when collapsed, because toggling an expanded schema would collapse it.
          // With no schema, the operation only confirms that the connection is active.
          if (op.schema) {
            if (find_schema(session_.catalog, *op.schema) == nullptr) {
              return refuse(kSchemaGone);
            }
            if (!tree_.is_schema_expanded(*op.schema)) {
              tree_.toggle_schema(*op.schema);
            }
          }
          return {};
        } else if constexpr (std::is_same_v<Op, db_operation::ShowResult>) {
          // This is only a check: a result generation that differs from the session's, say 4
          // against 5, means the caller saw an older result.
          if (!active || session_.result_generation != op.result_generation ||
              !session_.query_result) {
            return refuse(kResultNotCurrent);
          }
          return {};
        } else if constexpr (std::is_same_v<Op, db_operation::RunHistory>) {
          // Found by connection and generation. A missing entry is reported before an inactive or
          // closed connection, and only the stored SQL runs.
          const ProfileId id = *ProfileId::parse(op.connection_id);
          const RecentQuery* entry = nullptr;
          for (const RecentQuery& recent : session_.recent_queries) {
            if (recent.connection_id == id && recent.result_generation == op.generation) {
              entry = &recent;
              break;
            }
          }
          if (entry == nullptr) {
            return refuse("the local history entry is no longer available");
          }
          if (!active || !session_.connected) {
            return refuse("the history entry's connection is no longer open");
          }
          return run_on_session(entry->sql);
        } else if constexpr (std::is_same_v<Op, db_operation::RunQuery>) {
          if (!active) {
            return refuse("the requested connection is no longer active");
          }
          if (!session_.connected) {
            return refuse("connect to this database before running SQL");
          }
          return run_on_session(op.sql);
        } else if constexpr (std::is_same_v<Op, db_operation::Connect>) {
          // Connect does not need the named profile to be active. When ask_before_leaving holds
          // the move, because the card is shown or an apply is running, this call is refused and
          // the connect follows later through leave_for.
          const ProfileId id = *ProfileId::parse(op.connection_id);
          if (ask_before_leaving(ConnectProfile{id})) {
            return std::unexpected(pending_changes_title() + ": apply or discard them first");
          }
          // The index passed on is the profile's current position in the list.
          for (std::size_t index = 0; index < session_.profiles.size(); ++index) {
            if (session_.profiles[index].id == id) {
              connect_profile(index);
              return {};
            }
          }
          return refuse("connection is no longer available");
        } else if constexpr (std::is_same_v<Op, db_operation::BrowseTable>) {
          if (!active || !session_.connected) {
            return refuse("the table's connection is no longer open");
          }
          return browse_table(op.schema, op.table);
        } else if constexpr (std::is_same_v<Op, db_operation::CopySelection>) {
          // The format is read first, but an inactive connection is reported before an unknown
          // format name.
          const std::optional<CopyFormat> format = copy_format_named(op.format);
          if (!active || !format) {
            return refuse(!active ? "the connection is no longer active" : "unknown copy format");
          }
          return copy_grid_selection(*format);
        } else if constexpr (std::is_same_v<Op, db_operation::GoToRow>) {
          if (!active) {
            return refuse("the connection is no longer active");
          }
          return go_to_data_row(op.row);
        } else if constexpr (std::is_same_v<Op, db_operation::ApplyPendingChanges>) {
          if (!active) {
            return refuse("the connection is no longer active");
          }
          return apply_pending_changes();
        } else if constexpr (std::is_same_v<Op, db_operation::DiscardPendingChanges>) {
          if (!active) {
            return refuse("the connection is no longer active");
          }
          return discard_pending_changes();
        } else if constexpr (std::is_same_v<Op, db_operation::FilterByCell>) {
          if (!active) {
            return refuse("the connection is no longer active");
          }
          return filter_by_active_cell();
        } else if constexpr (std::is_same_v<Op, db_operation::CancelQuery>) {
          if (!active) {
            return refuse("the requested connection is no longer active");
          }
          // With nothing running, the request is refused rather than ignored.
          if (!session_.running_query) {
            return refuse("no query is running");
          }
          request_cancel();
          return {};
        } else if constexpr (std::is_same_v<Op, db_operation::RunEditor> ||
                             std::is_same_v<Op, db_operation::RunEditorAtCaret>) {
          if (!active) {
            return refuse("the requested connection is no longer active");
          }
          if (!session_.connected) {
            return refuse("connect to this database before running SQL");
          }
          // One branch serves both run operations; the type decides at compile time which request
          // is made.
          if constexpr (std::is_same_v<Op, db_operation::RunEditor>) {
            request_run();
          } else {
            request_run_at_caret();
          }
          return {};
        } else if constexpr (std::is_same_v<Op, db_operation::ExplainEditor> ||
                             std::is_same_v<Op, db_operation::ExplainAnalyzeEditor>) {
          if (!active) {
            return refuse("the requested connection is no longer active");
          }
          if (!session_.connected) {
            return refuse("connect to this database before asking for a plan");
          }
          // The two explain operations differ only in the mode passed.
          request_explain(std::is_same_v<Op, db_operation::ExplainEditor> ? ExplainMode::Plan
                                                                         : ExplainMode::Analyze);
          return {};
        } else if constexpr (std::is_same_v<Op, db_operation::ExportAllRows>) {
          // Unlike ExportCsv, a single text covers both a stale generation and a missing result.
          if (!active || session_.result_generation != op.result_generation ||
              !session_.query_result) {
            return refuse(kResultNotCurrent);
          }
          if (!session_.connected) {
            return refuse("connect to this database before exporting");
          }
          // The export reads the shown tab's result: the query result is shown first.
          select_tab(WorkspaceTab::Query);
          return begin_all_rows_export();
        } else {
          // Every other alternative is handled above, so this assertion fails to compile if a new
          // operation type joins the variant without its own branch.
          static_assert(std::is_same_v<Op, db_operation::ExportCsv>);
          if (!active || session_.result_generation != op.result_generation) {
            return refuse(kResultNotCurrent);
          }
          // ExportCsv separates three refusals: a stale or inactive result, no result at all, and
          // a result not marked as returning rows.
          if (!session_.query_result) {
            return refuse("there is no query result to export");
          }
          if (!session_.query_result->returned_rows) {
            return refuse("only row-returning query results can be exported as CSV");
          }
          return begin_csv_export();
        }
      },
      operation);
}

// The checks run schema, then table, then pending changes, which fixes the text given when several
// fail. When keeps_pending_table reports true, the browse is refused outright and no card is
// shown.
std::expected<void, std::string> DbClientApp::browse_table(std::string schema, std::string table) {
  if (find_schema(session_.catalog, schema) == nullptr) {
    return refuse(kSchemaGone);
  }
  if (find_relation(session_.catalog, schema, table) == nullptr) {
    return refuse("table is no longer available in the active schema");
  }
  if (keeps_pending_table(schema, table)) {
    return std::unexpected(pending_changes_title() + ": apply or discard them first");
  }
  // "Browse rows" is asked for to see them: the rows show on the data tab.
  session_.selected_tab = WorkspaceTab::Data;
  session_.select_table(std::move(schema), std::move(table));
  return {};
}

// Credentials are remembered before either path. In fixture mode the profile is appended, made
// active and connected in place. Otherwise the change goes through the document, and the new
// profile is remembered by id for selection.
void DbClientApp::save_connection(ConnectionProfile profile) {
  session_.remember_password(profile.id, profile.password);
  if (profile.ssh) {
    session_.remember_ssh(profile.id, profile.ssh->key_file, profile.ssh->secret);
  }
  if (fixture_mode_) {
    session_.profiles.push_back(std::move(profile));
    // The new profile is last, so its index is the size minus one.
    session_.active_profile = session_.profiles.size() - 1;
    // The reply is folded by a later frame: a server that does not answer must never hold
    // the window for the connect timeout.
    session_.connect();
    return;
  }
  const ProfileId id = profile.id;
  dispatch_document_action(add_connection_action(profile));
  pending_connection_selection_ = id;
}

void DbClientApp::remove_connection(std::size_t index) {
  // Out-of-range indexes are ignored, and sample profiles can be removed only in fixture mode. The
  // stored password is forgotten on both paths below.
  if (index >= session_.profiles.size() || (!fixture_mode_ && session_.profiles[index].is_sample)) {
    return;
  }
  forget_password(session_.profiles[index].id);
  if (fixture_mode_) {
    // Taken before the erase, since the indexes shift afterwards.
    const bool removing_active = index == session_.active_profile;
    session_.profiles.erase(session_.profiles.begin() + static_cast<std::ptrdiff_t>(index));
    // Worked cases for profiles A, B, C. Active 2 (C), remove 0: active becomes 1, still C. Active
    // 2, remove 2: active clamps to 1 (B). Active 1, remove 1: active stays 1 and now names C,
    // which is why the shown state is cleared below. Removing the only profile leaves 0.
    if (index < session_.active_profile) {
      // The active profile moved up one place; it stays the active one.
      --session_.active_profile;
    } else if (session_.active_profile >= session_.profiles.size()) {
      session_.active_profile = session_.profiles.empty() ? 0 : session_.profiles.size() - 1;
    }
    if (removing_active) {
      // What was shown belongs to the removed profile's connection, never to the profile
      // that takes its place.
      session_.connected = false;
      session_.query_result.reset();
      session_.table_page.reset();
      session_.install_catalog(Catalog{});
      // Every remaining profile is marked disconnected, not just the one now at the active index.
      for (ConnectionProfile& profile : session_.profiles) {
        profile.connected = false;
      }
    }
    return;
  }
  // Outside fixture mode the list is not edited here; the removal is dispatched to the document by
  // id.
  dispatch_document_action(remove_connection_action(session_.profiles[index].id));
}

void DbClientApp::dispatch_document_action(const DbAction& action) {
  // A failure has been logged by the action host; the document is unchanged and the next
  // frame shows the list as it is.
  static_cast<void>(dispatch_db_action(*action_host_, *document_, action));
}

}  // namespace db_client
