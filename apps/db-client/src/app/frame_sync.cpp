// The frame sync: once per frame, before layout, fold in what changed elsewhere. The order
// is fixed: pending requests, the first frame's connection and seed, worker replies (and the
// Data tab's window following them), the keyring's answers, the shared document's profiles
// and pending selection, the editor text binding, then the active connection remembered for
// the next start.
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "app/db_client_app.h"
#include "doc/editor_text.h"
#include "doc/records.h"

namespace db_client {

namespace {

// The failure a reply reports for the user's own request, if it reports one.
std::optional<std::string> reply_failure(const WorkerReply& reply) {
  if (const auto* failed = std::get_if<ConnectionFailed>(&reply)) {
    return failed->error;
  }
  if (const auto* finished = std::get_if<SqlFinished>(&reply); finished && !finished->outcome) {
    return finished->outcome.error();
  }
  if (const auto* page = std::get_if<TablePageLoaded>(&reply); page && !page->outcome) {
    return page->outcome.error();
  }
  return std::nullopt;
}

}  // namespace

void DbClientApp::frame_sync() {
  // First: a member joining takes the team's document before anything writes to it.
  fold_hub();
  apply_height_commands();
  if (std::exchange(open_dialog_requested_, false)) {
    open_connection_dialog();
  }

  if (!first_frame_done_) {
    const bool shows_sample_query = installation_sample_ ? open_last_connection() : fixture_mode_;
    // Only a workspace nobody ever typed in gets the sample query: an editor a collaborator
    // emptied stays empty.
    if (shows_sample_query && !editor_text_ever_held(*document_)) {
      write_editor_text(*document_, started_query_.empty() ? kSampleQuery : started_query_);
    }
    first_frame_done_ = true;
  }

  apply_worker_replies(session_.worker.poll_drain());
  follow_edited_table();
  refresh_shown_rows();
  check_cell_edit();
  follow_table_window();
  fold_keyring();
  poll_csv_export();
  poll_chart_export();
  show_export_progress();
  dialog_.take_browse_answer();

  if (!fixture_mode_) {
    follow_document();
  }

  editor_.bind(*document_);
  if (snippets_menu_.is_open()) {
    // Saved and removed queries of collaborators show while the menu is open.
    snippets_menu_.set_saved(read_saved_queries(*document_));
  }

  refresh_resources();
  remember_active_connection();
  settle_focus();
}

void DbClientApp::refresh_resources() {
  std::vector<HistoryEntryInput> history;
  history.reserve(session_.recent_queries.size());
  for (const RecentQuery& entry : session_.recent_queries) {
    history.push_back({entry.connection_id, entry.result_generation, entry.summary, entry.sql});
  }
  const TableEditing& editing = table_editing_;
  const std::string pending_changes =
      editing.changes.empty() || editing.applying != 0 ? std::string() : pending_changes_title();
  const ActionResourceInput input{
      .document = document_,
      .profiles = session_.profiles,
      .active_profile = session_.active_profile,
      .connected = session_.connected,
      .catalog = &session_.catalog,
      .query_result = session_.query_result ? &*session_.query_result : nullptr,
      .result_generation = session_.result_generation,
      .query_running = session_.running_query.has_value(),
      .pending_changes = pending_changes,
      .recent_queries = history,
      .connection_mutations = !fixture_mode_,
      .workspace_problems = workspace_problems_};
  if (auto refreshed = refresh_action_resources(*action_resources_, input); !refreshed) {
    session_.status = StatusError{std::move(refreshed.error())};
  }
}

void DbClientApp::follow_document() {
  session_.sync_profiles(listed_profiles());
  if (!pending_connection_selection_) {
    return;
  }
  for (std::size_t index = 0; index < session_.profiles.size(); ++index) {
    if (session_.profiles[index].id == *pending_connection_selection_) {
      session_.active_profile = index;
      session_.connect();
      pending_connection_selection_.reset();
      return;
    }
  }
}

void DbClientApp::apply_worker_replies(std::vector<WorkerReply> replies) {
  for (WorkerReply& reply : replies) {
    session_.note_reply(reply);
    const std::optional<std::string> failure = reply_failure(reply);
    std::visit(
        [this](auto&& message) {
          using Message = std::decay_t<decltype(message)>;
          if constexpr (std::is_same_v<Message, ConnectionOpened>) {
            session_.apply_connection_opened(std::move(message));
          } else if constexpr (std::is_same_v<Message, ConnectionFailed>) {
            distrust_keyring_password(message);
            session_.apply_connection_failed(std::move(message));
          } else if constexpr (std::is_same_v<Message, SqlFinished>) {
            apply_sql_finished(std::move(message));
          } else if constexpr (std::is_same_v<Message, TablePageLoaded>) {
            session_.apply_table_page_loaded(std::move(message));
          } else if constexpr (std::is_same_v<Message, RowsExported>) {
            apply_rows_exported(std::move(message));
          } else if constexpr (std::is_same_v<Message, TableRowsCounted>) {
            session_.apply_table_rows_counted(std::move(message));
          } else if constexpr (std::is_same_v<Message, TableEditsApplied>) {
            apply_table_edits_applied(std::move(message));
          } else {
            static_assert(std::is_same_v<Message, CatalogLoaded>);
            session_.apply_catalog_loaded(std::move(message));
          }
        },
        std::move(reply));
    // A pending typed operation is judged by the replies that come while it waits: a failure
    // that reached the status is its own; an error shown from before it began is not.
    const auto* error = std::get_if<StatusError>(&session_.status);
    if (pending_typed_operation_ && failure && error != nullptr && error->text == *failure) {
      pending_typed_operation_->failure = failure;
    }
  }
}

}  // namespace db_client
