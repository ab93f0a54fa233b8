// Explain and Explain analyze: the engine's plan of the editor's statement at the caret, sent
// as the user's own statement behind the engine's EXPLAIN keyword, and its answer read into
// the plan view. Explain never runs the statement; Explain analyze does, so a destructive
// statement asks first, as running it would.
#include <algorithm>
#include <utility>

#include "app/db_client_app.h"
#include "model/sql_sections.h"
#include "model/statement_analysis.h"
#include <QClipboard>
#include <QGuiApplication>
#include "model/count_text.h"

namespace db_client {

// Checks run in a fixed order: a live connection, no query already running, a non-blank statement
// at the caret, then the engine accepting the EXPLAIN wrapping. Each refusal leaves its reason in
// the status and sends nothing.
void DbClientApp::request_explain(ExplainMode mode) {
  select_tab(WorkspaceTab::Query);
  const ConnectionProfile* profile = session_.active();
  if (profile == nullptr || !session_.connected) {
    session_.status = StatusError{"Connect to a database before asking for a plan"};
    return;
  }
  if (session_.running_query) {
    session_.status = StatusWorking{"A query is already running: Stop or Control+. cancels it"};
    return;
  }
  const std::string& text = editor_.code_editor().text();
  // caret_statement gives the byte offsets of the statement around the caret, and substr copies
  // just that span out of the whole editor text.
  const TextRange range = caret_statement();
  std::string statement = text.substr(range.begin, range.end - range.begin);
  if (is_blank_statement(statement)) {
    session_.status = StatusInformation{"Put the caret in a statement to see its plan"};
    return;
  }
  // The wrapped SQL is built here only to learn whether the engine refuses it, and then it is
  // dropped. start_explain builds it again when the request is actually sent.
  if (const auto refused = explain_statement(profile->engine, mode, statement); !refused) {
    session_.status = StatusError{refused.error()};
    return;
  }
  // The flash comes before the confirmation branch, so the user sees which statement the
  // confirmation card is asking about.
  editor_.code_editor().flash_range(range.begin, range.end);
  if (mode == ExplainMode::Analyze && requires_confirmation(statement)) {
    // Analysing runs the statement: the same question as running it.
    pending_confirmation_ = std::move(statement);
    pending_explain_ = true;
    settle_focus();
    return;
  }
  start_explain(mode, std::move(statement));
}

// This can run after a confirmation, so the active profile is looked up again, and the SQL is
// built with that profile's engine as it is now.
void DbClientApp::start_explain(ExplainMode mode, std::string statement) {
  const ConnectionProfile* profile = session_.active();
  if (profile == nullptr) {
    session_.status = StatusError{"No live connection"};
    return;
  }
  const Engine engine = profile->engine;
  auto sql = explain_statement(engine, mode, statement);
  if (!sql) {
    session_.status = StatusError{sql.error()};
    return;
  }
  // A request is recorded only when run_on_session accepts the SQL. Its id is
  // session_.last_query_id, read after the send, which is how apply_explained later matches the
  // reply.
  if (run_on_session(std::move(*sql))) {
    session_.status = StatusWorking{mode == ExplainMode::Plan ? "Asking for the plan…"
                                                               : "Running the statement for its plan…"};
    explain_request_ = ExplainRequest{session_.last_query_id, mode, engine, std::move(statement)};
  }
}

// Returns false for any reply that does not carry the pending explain's query id, so the caller
// can route that reply elsewhere. Returns true once the reply is consumed, even when it ends in an
// error.
bool DbClientApp::apply_explained(const SqlFinished& reply) {
  if (!explain_request_ || explain_request_->query_id != reply.query_id) {
    return false;
  }
  // The request is moved out and cleared before the reply is read, so every return path below
  // leaves no explain pending.
  ExplainRequest request = std::move(*explain_request_);
  explain_request_.reset();
  if (!reply.outcome) {
    session_.status = StatusError{"No plan: " + reply.outcome.error()};
    return true;
  }
  auto root = plan_from_result(request.engine, *reply.outcome);
  if (!root) {
    session_.status = StatusError{"The plan could not be read: " + root.error()};
    return true;
  }
  // The engine's raw plan text is kept next to the parsed tree, so the raw toggle and Copy can use
  // it without asking the server again.
  plan_view_.show(ShownPlan{request.mode, request.engine, std::move(request.statement),
                            std::move(*root), raw_plan_text(request.engine, *reply.outcome)});
  // counted picks "step" or "steps" from the step count. The mode decides both the leading word
  // and whether the status says the statement was run.
  session_.status = StatusInformation{
      std::string(request.mode == ExplainMode::Plan ? "Plan" : "Analysed plan") + " of " +
      counted(plan_view_.step_count(), "step", "steps") + "; the statement was " +
      (request.mode == ExplainMode::Plan ? "not run" : "run")};
  return true;
}

// The two explain ids work with no plan shown. Raw, Copy and Close need the plan view open.
// Unknown ids return false so other handlers can try them.
bool DbClientApp::perform_plan_action(std::string_view id) {
  if (id == "db.query.explain") {
    request_explain(ExplainMode::Plan);
    return true;
  }
  if (id == "db.query.explain-analyze") {
    request_explain(ExplainMode::Analyze);
    return true;
  }
  if (!plan_view_.is_open()) {
    return false;
  }
  if (id == kPlanRawAction) {
    plan_view_.toggle_raw();
    return true;
  }
  if (id == kPlanCopyAction) {
    QGuiApplication::clipboard()->setText(QString::fromStdString(plan_view_.plan()->raw));
    session_.status = StatusInformation{"The plan's text is on the clipboard"};
    return true;
  }
  if (id == kPlanCloseAction) {
    plan_view_.close();
    // The Plan focus stop is shown only while the view is open, so focus that was on it moves to
    // the editor instead of being dropped.
    if (focus_.stop == FocusStop::Plan) {
      set_focus({FocusStop::Editor, 0});
    }
    return true;
  }
  return false;
}

}  // namespace db_client
