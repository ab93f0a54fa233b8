/*
 * Maps each action and operation payload type to an ordered table of field codecs, and turns
 * DbAction and DbClientOperation values into tagged JSON and back through the shared encode_tagged
 * and decode_tagged helpers. Each payload_fields specialization builds its table once, in a
 * function-local static, and returns that same vector by reference on every later call. The encode
 * entry points wrap the helper so that a thrown exception ends the process with a fixed message.
 * The decode entry points instead return the reader's error text through std::expected.
 */
#include "actions/payload.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "actions/detail/struct_variant.h"

namespace db_client {
namespace actions_detail {

using namespace db_action;
using namespace db_operation;

// Field tables, in the order the fields are written.

template <>
const std::vector<FieldCodec<AddConnection>>& payload_fields<AddConnection>() {
  // Order here is the wire order: swapping two entries changes the key order of the JSON object
  // and which position each value is read from in the array form. The header's example error
  // expects 8 elements for AddConnection, which matches the eight entries listed before the later_
  // ones. port is the only entry among those eight that is not text.
  static const std::vector<FieldCodec<AddConnection>> kFields = {
      text_field("id", &AddConnection::id),
      text_field("name", &AddConnection::name),
      text_field("engine", &AddConnection::engine),
      text_field("host", &AddConnection::host),
      unsigned_field("port", &AddConnection::port, "u32"),
      text_field("database", &AddConnection::database),
      text_field("user", &AddConnection::user),
      text_field("file_path", &AddConnection::file_path),
      later_text_field("tls_mode", &AddConnection::tls_mode),
      later_text_field("tls_ca_file", &AddConnection::tls_ca_file),
      later_text_field("ssh_host", &AddConnection::ssh_host),
      later_field(unsigned_field("ssh_port", &AddConnection::ssh_port, "u32")),
      later_text_field("ssh_user", &AddConnection::ssh_user),
      later_text_field("ssh_auth", &AddConnection::ssh_auth),
  };
  // The static vector lives until program exit, so a caller may hold on to the returned reference.
  return kFields;
}

template <>
const std::vector<FieldCodec<RemoveConnection>>& payload_fields<RemoveConnection>() {
  // A one-entry table still gives an object under the tag, e.g. {"RemoveConnection":{"id":"…"}}.
  static const std::vector<FieldCodec<RemoveConnection>> kFields = {
      text_field("id", &RemoveConnection::id)};
  return kFields;
}

template <>
const std::vector<FieldCodec<RenameConnection>>& payload_fields<RenameConnection>() {
  static const std::vector<FieldCodec<RenameConnection>> kFields = {
      text_field("id", &RenameConnection::id),
      text_field("name", &RenameConnection::name),
  };
  return kFields;
}

template <>
const std::vector<FieldCodec<SaveQuery>>& payload_fields<SaveQuery>() {
  static const std::vector<FieldCodec<SaveQuery>> kFields = {
      text_field("id", &SaveQuery::id),
      text_field("name", &SaveQuery::name),
      text_field("sql", &SaveQuery::sql),
  };
  return kFields;
}

template <>
const std::vector<FieldCodec<RemoveQuery>>& payload_fields<RemoveQuery>() {
  static const std::vector<FieldCodec<RemoveQuery>> kFields = {text_field("id", &RemoveQuery::id)};
  return kFields;
}

template <>
const std::vector<FieldCodec<FocusCatalog>>& payload_fields<FocusCatalog>() {
  // schema is the only optional field in these tables; per the header, an absent value is written
  // as null.
  static const std::vector<FieldCodec<FocusCatalog>> kFields = {
      text_field("connection_id", &FocusCatalog::connection_id),
      optional_text_field("schema", &FocusCatalog::schema),
  };
  return kFields;
}

template <>
const std::vector<FieldCodec<ShowResult>>& payload_fields<ShowResult>() {
  // Generation counters and indexes use the "u64" name, while AddConnection's two ports use "u32".
  static const std::vector<FieldCodec<ShowResult>> kFields = {
      text_field("connection_id", &ShowResult::connection_id),
      unsigned_field("result_generation", &ShowResult::result_generation, "u64"),
  };
  return kFields;
}

template <>
const std::vector<FieldCodec<RunHistory>>& payload_fields<RunHistory>() {
  static const std::vector<FieldCodec<RunHistory>> kFields = {
      text_field("connection_id", &RunHistory::connection_id),
      unsigned_field("generation", &RunHistory::generation, "u64"),
  };
  return kFields;
}

template <>
const std::vector<FieldCodec<RunQuery>>& payload_fields<RunQuery>() {
  static const std::vector<FieldCodec<RunQuery>> kFields = {
      text_field("connection_id", &RunQuery::connection_id),
      text_field("sql", &RunQuery::sql),
  };
  return kFields;
}

template <>
const std::vector<FieldCodec<Connect>>& payload_fields<Connect>() {
  static const std::vector<FieldCodec<Connect>> kFields = {
      text_field("connection_id", &Connect::connection_id)};
  return kFields;
}

template <>
const std::vector<FieldCodec<BrowseTable>>& payload_fields<BrowseTable>() {
  static const std::vector<FieldCodec<BrowseTable>> kFields = {
      text_field("connection_id", &BrowseTable::connection_id),
      text_field("schema", &BrowseTable::schema),
      text_field("table", &BrowseTable::table),
  };
  return kFields;
}

template <>
const std::vector<FieldCodec<ExportCsv>>& payload_fields<ExportCsv>() {
  static const std::vector<FieldCodec<ExportCsv>> kFields = {
      text_field("connection_id", &ExportCsv::connection_id),
      unsigned_field("result_generation", &ExportCsv::result_generation, "u64"),
  };
  return kFields;
}

template <>
const std::vector<FieldCodec<RunEditor>>& payload_fields<RunEditor>() {
  static const std::vector<FieldCodec<RunEditor>> kFields = {
      text_field("connection_id", &RunEditor::connection_id)};
  return kFields;
}

template <>
const std::vector<FieldCodec<RunEditorAtCaret>>& payload_fields<RunEditorAtCaret>() {
  static const std::vector<FieldCodec<RunEditorAtCaret>> kFields = {
      text_field("connection_id", &RunEditorAtCaret::connection_id)};
  return kFields;
}

template <>
const std::vector<FieldCodec<ExplainEditor>>& payload_fields<ExplainEditor>() {
  static const std::vector<FieldCodec<ExplainEditor>> kFields = {
      text_field("connection_id", &ExplainEditor::connection_id)};
  return kFields;
}

template <>
const std::vector<FieldCodec<ExplainAnalyzeEditor>>& payload_fields<ExplainAnalyzeEditor>() {
  static const std::vector<FieldCodec<ExplainAnalyzeEditor>> kFields = {
      text_field("connection_id", &ExplainAnalyzeEditor::connection_id)};
  return kFields;
}

template <>
const std::vector<FieldCodec<CancelQuery>>& payload_fields<CancelQuery>() {
  static const std::vector<FieldCodec<CancelQuery>> kFields = {
      text_field("connection_id", &CancelQuery::connection_id)};
  return kFields;
}

template <>
const std::vector<FieldCodec<ShowWorkspaceProblem>>& payload_fields<ShowWorkspaceProblem>() {
  // The problem is picked by its position only, so the same index can name a different problem
  // once the list changes.
  static const std::vector<FieldCodec<ShowWorkspaceProblem>> kFields = {
      unsigned_field("index", &ShowWorkspaceProblem::index, "u64")};
  return kFields;
}

template <>
const std::vector<FieldCodec<CopySelection>>& payload_fields<CopySelection>() {
  static const std::vector<FieldCodec<CopySelection>> kFields = {
      text_field("connection_id", &CopySelection::connection_id),
      text_field("format", &CopySelection::format)};
  return kFields;
}

template <>
const std::vector<FieldCodec<ExportAllRows>>& payload_fields<ExportAllRows>() {
  static const std::vector<FieldCodec<ExportAllRows>> kFields = {
      text_field("connection_id", &ExportAllRows::connection_id),
      unsigned_field("result_generation", &ExportAllRows::result_generation, "u64"),
  };
  return kFields;
}

template <>
const std::vector<FieldCodec<GoToRow>>& payload_fields<GoToRow>() {
  // row is a text field, so the JSON carries it as a string rather than an integer.
  static const std::vector<FieldCodec<GoToRow>> kFields = {
      text_field("connection_id", &GoToRow::connection_id), text_field("row", &GoToRow::row)};
  return kFields;
}

template <>
const std::vector<FieldCodec<ShareWorkspace>>& payload_fields<ShareWorkspace>() {
  static const std::vector<FieldCodec<ShareWorkspace>> kFields = {
      text_field("connection_id", &ShareWorkspace::connection_id)};
  return kFields;
}

template <>
const std::vector<FieldCodec<JoinWorkspace>>& payload_fields<JoinWorkspace>() {
  static const std::vector<FieldCodec<JoinWorkspace>> kFields = {
      text_field("join_text", &JoinWorkspace::join_text)};
  return kFields;
}

template <>
const std::vector<FieldCodec<FilterByCell>>& payload_fields<FilterByCell>() {
  static const std::vector<FieldCodec<FilterByCell>> kFields = {
      text_field("connection_id", &FilterByCell::connection_id)};
  return kFields;
}

template <>
const std::vector<FieldCodec<ApplyPendingChanges>>& payload_fields<ApplyPendingChanges>() {
  static const std::vector<FieldCodec<ApplyPendingChanges>> kFields = {
      text_field("connection_id", &ApplyPendingChanges::connection_id)};
  return kFields;
}

template <>
const std::vector<FieldCodec<DiscardPendingChanges>>& payload_fields<DiscardPendingChanges>() {
  static const std::vector<FieldCodec<DiscardPendingChanges>> kFields = {
      text_field("connection_id", &DiscardPendingChanges::connection_id)};
  return kFields;
}

}  // namespace actions_detail

namespace {

// Encoding our payload types has no failing input (invalid UTF-8 is replaced), so only
// resource exhaustion can land here; the process cannot continue meaningfully then.
template <typename Variant>
std::string encode_or_end(const Variant& value, const char* fixed_message) {
  try {
    return actions_detail::encode_tagged(value);
  } catch (const std::exception&) {
    // Only the fixed message is printed, not the exception's what() text.
    std::fputs(fixed_message, stderr);
    std::fputc('\n', stderr);
    // abort does not return and does not run destructors or atexit handlers, so no value is needed
    // after the catch.
    std::abort();
  }
}

}  // namespace

std::string encode_db_action_json(const DbAction& action) {
  // The message differs per entry point, so the stderr line shows which of the two encodes failed.
  return encode_or_end(action, "DbAction is always serializable");
}

std::string encode_db_operation_json(const DbClientOperation& operation) {
  return encode_or_end(operation, "database operation payload is serializable");
}

wexo_actions::EncodedAction encode_db_action(const DbAction& action) {
  // Pairing the JSON with kDbActionType lets a receiver tell an action payload from an operation
  // payload before decoding.
  return {std::string(kDbActionType), encode_db_action_json(action)};
}

wexo_actions::EncodedAction encode_db_operation(const DbClientOperation& operation) {
  return {std::string(kDbOperationType), encode_db_operation_json(operation)};
}

std::expected<DbAction, std::string> decode_db_action(std::string_view json) {
  // The name given here is the one the reader puts in its messages, as in "struct variant
  // DbAction::AddConnection".
  return actions_detail::decode_tagged<DbAction>(json, "DbAction");
}

std::expected<DbClientOperation, std::string> decode_db_operation(std::string_view json) {
  return actions_detail::decode_tagged<DbClientOperation>(json, "DbClientOperation");
}

}  // namespace db_client
