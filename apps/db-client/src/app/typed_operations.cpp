// The typed operation "db_client.operation": begin (at once, or pending until the worker
// has answered everything it started), poll (with cancel), and the operation specs of the
// "database.workspace" resource.
#include <utility>

#include "actions/payload.h"
#include "actions/workspace_resource.h"
#include "app/db_client_app.h"
#include "doc/editor_text.h"

namespace db_client {

namespace {

// Runs db_client operations handed in as encoded payloads, and lets the caller poll them until
// they finish. begin_typed_operation decodes the payload and refuses it while a confirmation is
// pending. For background runs it also refuses while another typed operation or session work is
// busy. It then performs the operation and records a background run in pending_typed_operation_,
// which poll_typed_operation matches by invocation id. Polling drains worker replies and the CSV
// export and reports done or failed once nothing is busy, or else cancels the running query.
// typed_operation_specs describes the operations currently offered.
constexpr std::uint8_t kKindOther = 0;
constexpr std::uint8_t kKindConnectOrBrowse = 1;

// Classifies an operation as 1 for Connect or BrowseTable and 0 for anything else. The value rides
// along in every begin and poll result.
std::uint8_t kind_of(const DbClientOperation& operation) {
  return std::holds_alternative<db_operation::Connect>(operation) ||
                 std::holds_alternative<db_operation::BrowseTable>(operation)
             ? kKindConnectOrBrowse
             : kKindOther;
}

}  // namespace

wexo_actions::OperationBegin DbClientApp::begin_typed_operation(
    const wexo_actions::InvocationId& invocation, const wexo_actions::EncodedAction& payload,
    wexo_actions::Completion completion) {
  // Payloads of another type get NotHandled rather than a failure.
  if (payload.type_name != kDbOperationType) {
    return wexo_actions::OperationNotHandled{};
  }
  if (pending_confirmation_) {
    return wexo_actions::OperationFailed{std::string(kOperationRefusedConfirmation), std::nullopt,
                                         0};
  }
  std::expected<DbClientOperation, std::string> operation = decode_db_operation(payload.json);
  if (!operation) {
    return wexo_actions::OperationFailed{std::move(operation.error()), std::nullopt, 0};
  }
  // A cancel is for exactly the time something runs, and is over as soon as it is asked.
  const bool cancel = std::holds_alternative<db_operation::CancelQuery>(*operation);
  // Immediate runs and cancels skip the busy check, so at most one background operation is pending
  // at a time.
  if (completion == wexo_actions::Completion::Background && !cancel &&
      (pending_typed_operation_ || session_.busy())) {
    return wexo_actions::OperationFailed{std::string(kOperationRefusedBusy), std::nullopt, 0};
  }
  // Whatever runs now is another action: a menu left open would keep the keys.
  resize_menu_.close();
  const std::uint8_t kind = kind_of(*operation);
  // Performed synchronously. settle_focus runs whether or not the operation failed.
  const std::expected<void, std::string> performed = perform_operation(*operation);
  settle_focus();
  if (!performed) {
    return wexo_actions::OperationFailed{performed.error(), std::nullopt, kind};
  }
  // A cancel finishes at once even in the background because it is never recorded as pending. A
  // recorded run starts with an empty failure slot.
  if (completion == wexo_actions::Completion::Immediate || cancel) {
    return wexo_actions::OperationDone{kind};
  }
  pending_typed_operation_ = PendingTypedOperation{invocation, kind, std::nullopt};
  return wexo_actions::OperationInProgress{};
}

wexo_actions::OperationPoll DbClientApp::poll_typed_operation(
    const wexo_actions::InvocationId& invocation, bool cancel) {
  // Only the recorded invocation is answered; any other id, or no pending run, gives Foreign.
  if (!pending_typed_operation_ || pending_typed_operation_->invocation != invocation) {
    return wexo_actions::OperationForeign{};
  }
  const std::uint8_t kind = pending_typed_operation_->kind;
  if (cancel) {
    // False means nothing was running to cancel, and the pending entry is then kept. A successful
    // cancel drops it.
    if (!cancel_running_query()) {
      return wexo_actions::OperationFailed{
          "The requested query already completed; no newer query was cancelled",
          "db_client.cancel_not_active", kind};
    }
    pending_typed_operation_.reset();
    return wexo_actions::OperationCancelled{"Cancellation requested for this query", kind};
  }
  // Replies are drained before the busy check so they can update the session first.
  apply_worker_replies(session_.worker.poll_drain());
  poll_csv_export();
  if (session_.busy() || csv_export_) {
    return wexo_actions::OperationInProgress{};
  }
  // The failure is moved out before reset, because reset destroys the pending entry.
  std::optional<std::string> failure = std::move(pending_typed_operation_->failure);
  pending_typed_operation_.reset();
  if (failure) {
    return wexo_actions::OperationFailed{std::move(*failure), "db_client.operation_failed", kind};
  }
  return wexo_actions::OperationDone{kind};
}

// Run-SQL is always listed: it is marked destructive, and unavailable when not connected.
// Save-query is listed only when the editor holds text. It takes a name parameter that defaults to
// the default query name, and it uses the action payload type rather than the operation type.
std::vector<wexo_actions::OperationSpec> DbClientApp::typed_operation_specs() const {
  std::vector<wexo_actions::OperationSpec> specs;
  wexo_actions::OperationSpec query;
  query.name = kRunSqlAction;
  query.title = kRunSqlTitle;
  query.example = "SELECT …";
  query.payload_type = kDbOperationType;
  query.destructive = true;
  if (!session_.connected) {
    query.unavailable = wexo_actions::Unavailable{"not_connected", std::string(kNotConnectedText)};
  }
  specs.push_back(std::move(query));
  if (!read_editor_text(*document_).empty()) {
    wexo_actions::OperationSpec save;
    save.name = kSaveQueryAction;
    save.title = kSaveQueryTitle;
    save.payload_type = kDbActionType;
    save.parameter = wexo_actions::TextParameter{"name", std::string(kQueryNameLabel),
                                                 std::string(kDefaultQueryName)};
    specs.push_back(std::move(save));
  }
  return specs;
}

}  // namespace db_client
