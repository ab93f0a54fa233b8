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

void DbClientApp::request_run_at_caret() {
  const std::string& text = editor_.code_editor().text();
  const std::size_t caret = editor_.code_editor().caret();
  const std::size_t anchor = editor_.code_editor().anchor();
  TextRange range{std::min(anchor, caret), std::max(anchor, caret)};
  if (range.empty()) {
    range = statement_at(text, caret).value_or(TextRange{caret, caret});
  }
  editor_.code_editor().flash_range(range.begin, range.end);
  request_run_text(text.substr(range.begin, range.end - range.begin));
}

void DbClientApp::request_run_text(std::string sql) {
  if (requires_confirmation(sql)) {
    pending_confirmation_ = std::move(sql);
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
  run_sql(std::move(sql));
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

// The success path of RunQuery and RunHistory.
void DbClientApp::run_on_session(std::string sql) {
  const ConnectionProfile* profile = session_.active();
  if (profile == nullptr) {
    session_.status = StatusError{"No live connection"};
    return;
  }
  session_.status = StatusWorking{"Running…"};
  if (session_.running_query) {
    session_.status = StatusError{"A query is already running"};
    return;
  }
  if (session_.last_query_id + 1 == 0) {
    session_.status = StatusError{"Query identity space exhausted; restart Database Client"};
    return;
  }
  const std::uint64_t query_id = ++session_.last_query_id;
  session_.running_query = QueryRef{profile->id, query_id};
  session_.last_run_sql = sql;
  session_.worker.send(ExecuteSql{std::move(sql), profile->id, query_id});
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

void DbClientApp::apply_sql_finished(SqlFinished reply) {
  const QueryRef finished{reply.connection_id, reply.query_id};
  const ConnectionProfile* active = session_.active();
  const bool for_active = active != nullptr && active->id == reply.connection_id;

  if (session_.cancel_request == finished) {
    session_.cancel_request.reset();
    if (session_.running_query == finished) {
      session_.running_query.reset();
    }
    if (for_active) {
      session_.status = StatusIdle{};
    }
    return;
  }
  if (session_.running_query == finished) {
    session_.running_query.reset();
  }
  if (!for_active) {
    return;
  }
  if (!reply.outcome) {
    session_.status = StatusError{std::move(reply.outcome.error())};
    return;
  }

  std::string summary = result_summary(*reply.outcome);
  session_.status = StatusInformation{summary};
  session_.query_result = std::move(*reply.outcome);
  ++session_.result_generation;

  if (session_.recent_queries.size() >= kMaxRecentQueries) {
    session_.recent_queries.erase(session_.recent_queries.begin());
  }
  session_.recent_queries.push_back(RecentQuery{std::exchange(session_.last_run_sql, {}),
                                                std::move(summary), reply.connection_id,
                                                session_.result_generation});
}

}  // namespace db_client
