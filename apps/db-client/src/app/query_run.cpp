// The life of one statement: the destructive-statement confirmation in front of it, its
// identity, the single-run rule, cancellation, and the folding of its reply.
#include <algorithm>
#include <utility>

#include "actions/shortcut_text.h"
#include "app/db_client_app.h"
#include "model/sql_sections.h"
#include "model/query_result.h"
#include "model/statement_analysis.h"

namespace db_client {

void DbClientApp::request_run() {
  select_tab(WorkspaceTab::Query);
  const std::string& text = editor_.code_editor().text();
  // Engines refuse several statements at once; say at once what runs one of them instead.
  if (const std::size_t statements = statement_count(text); statements > 1) {
    session_.status = StatusInformation{"The editor holds " + std::to_string(statements) +
                                        " statements: " + std::string(kShortcutModifier) +
                                        "+Shift+Enter runs the one at the caret"};
    return;
  }
  request_run_text(text);
}

TextRange DbClientApp::caret_statement() const {
  const wexo_ui::CodeEditor& editor = editor_.code_editor();
  const std::size_t caret = editor.caret();
  const std::size_t anchor = editor.anchor();
  const TextRange selection{std::min(anchor, caret), std::max(anchor, caret)};
  return selection.empty() ? statement_at(editor.text(), caret).value_or(TextRange{caret, caret})
                           : selection;
}

void DbClientApp::request_run_at_caret() {
  select_tab(WorkspaceTab::Query);
  const std::string& text = editor_.code_editor().text();
  const TextRange range = caret_statement();
  editor_.code_editor().flash_range(range.begin, range.end);
  request_run_text(text.substr(range.begin, range.end - range.begin));
}

void DbClientApp::request_run_text(std::string sql) {
  if (session_.running_query) {
    // Said as work in progress, not as a failure: the running statement is fine.
    session_.status = StatusWorking{"A query is already running: Stop or Control+. cancels it"};
    return;
  }
  if (requires_confirmation(sql)) {
    pending_confirmation_ = std::move(sql);
    pending_explain_ = false;
    return;
  }
  run_sql(std::move(sql));
}

void DbClientApp::confirm_pending() {
  if (!pending_confirmation_) {
    return;
  }
  std::string sql = std::move(*pending_confirmation_);
  pending_confirmation_.reset();
  if (table_editing_.confirming_apply) {
    if (auto applied = apply_pending_changes(); !applied) {
      session_.status = StatusError{applied.error()};
    }
    return;
  }
  if (std::exchange(pending_explain_, false)) {
    start_explain(ExplainMode::Analyze, std::move(sql));
    return;
  }
  run_sql(std::move(sql));
}

void DbClientApp::dismiss_pending() {
  pending_confirmation_.reset();
  table_editing_.confirming_apply = false;
  after_apply_.reset();
  pending_explain_ = false;
  settle_focus();
}

void DbClientApp::set_pending_confirmation(std::string sql) {
  pending_confirmation_ = std::move(sql);
  pending_explain_ = false;
  settle_focus();
}

void DbClientApp::run_sql(std::string sql) {
  const ConnectionProfile* profile = session_.active();
  if (profile == nullptr) {
    session_.status = StatusError{"Connect to a database before running SQL"};
    return;
  }
  const auto outcome =
      perform_operation(db_operation::RunQuery{profile->id.to_string(), std::move(sql)});
  if (!outcome) {
    session_.status = StatusError{outcome.error()};
  }
}

// The success path of RunQuery and RunHistory; a refusal is also the error status.
std::expected<void, std::string> DbClientApp::run_on_session(std::string sql) {
  const auto refuse = [this](std::string text) -> std::expected<void, std::string> {
    session_.status = StatusError{text};
    return std::unexpected(std::move(text));
  };
  const ConnectionProfile* profile = session_.active();
  if (profile == nullptr) {
    return refuse("No live connection");
  }
  if (session_.running_query) {
    return refuse("A query is already running");
  }
  if (session_.last_query_id + 1 == 0) {
    return refuse("Query identity space exhausted; restart Database Client");
  }
  session_.status = StatusWorking{"Running…"};
  const std::uint64_t query_id = ++session_.last_query_id;
  session_.running_query = QueryRef{profile->id, query_id};
  session_.execute_sql(std::move(sql), profile->id, query_id);
  return {};
}

bool DbClientApp::cancel_running_query() {
  if (!session_.running_query) {
    return false;
  }
  const QueryRef running = *session_.running_query;
  if (!session_.worker.cancel(running.connection_id, running.query_id)) {
    return false;
  }
  session_.cancel_request = running;
  session_.status = StatusWorking{"Cancelling query…"};
  return true;
}

void DbClientApp::request_cancel() {
  if (cancel_rows_export()) {
    return;
  }
  if (!session_.running_query) {
    session_.status = StatusInformation{"No query is running"};
    return;
  }
  // A refused cancel means the statement has just finished: its reply is on the way.
  static_cast<void>(cancel_running_query());
}

void DbClientApp::press_run_button() {
  if (session_.running_query) {
    request_cancel();
  } else {
    request_run();
  }
}

void DbClientApp::apply_sql_finished(SqlFinished reply) {
  if (reply.query_id <= session_.connect_query_floor) {
    // Sent before the latest connect: whatever it holds belongs to a connection that is gone.
    return;
  }
  session_.apply_statement_state(reply);
  const QueryRef finished{reply.connection_id, reply.query_id};
  const ConnectionProfile* active = session_.active();
  const bool for_active = active != nullptr && active->id == reply.connection_id;
  const auto sent = session_.sent_sql.find(reply.query_id);
  std::string sql = sent != session_.sent_sql.end() ? std::move(sent->second) : std::string();
  if (sent != session_.sent_sql.end()) {
    session_.sent_sql.erase(sent);
  }

  if (session_.cancel_request == finished) {
    if (explain_request_ && explain_request_->query_id == reply.query_id) {
      explain_request_.reset();
    }
    session_.cancel_request.reset();
    if (session_.running_query == finished) {
      session_.running_query.reset();
    }
    if (for_active) {
      // The engine says how the statement ended; a statement that finished before the
      // interrupt reached it is dropped all the same, as the user asked.
      session_.status = StatusInformation{reply.outcome
                                              ? std::string("Query stopped; its result was dropped")
                                              : "Query stopped: " + reply.outcome.error()};
    }
    return;
  }
  if (session_.running_query == finished) {
    session_.running_query.reset();
  }
  if (!for_active) {
    return;
  }
  if (apply_explained(reply)) {
    return;
  }
  if (!reply.outcome) {
    session_.status = StatusError{std::move(reply.outcome.error())};
    return;
  }

  // A result in the grid's place: the plan it covered is put away.
  plan_view_.close();
  std::string summary = result_summary(*reply.outcome);
  session_.status = StatusInformation{summary};
  session_.query_result = std::move(*reply.outcome);
  ++session_.result_generation;

  if (sql.empty()) {
    // Nothing to run again: a history entry without its statement would send an empty one.
    return;
  }
  if (session_.recent_queries.size() >= kMaxRecentQueries) {
    session_.recent_queries.erase(session_.recent_queries.begin());
  }
  session_.recent_queries.push_back(RecentQuery{std::move(sql), std::move(summary),
                                                reply.connection_id, session_.result_generation});
}

}  // namespace db_client
