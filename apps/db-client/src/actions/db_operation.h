// Workspace operations as typed payloads: each names its target by identity (connection id
// text, result or history generation) so a stale invocation can be refused.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace db_client {

namespace db_operation {

struct FocusCatalog {
  static constexpr std::string_view kVariantName = "FocusCatalog";
  std::string connection_id;
  std::optional<std::string> schema;
  friend bool operator==(const FocusCatalog&, const FocusCatalog&) = default;
};

struct ShowResult {
  static constexpr std::string_view kVariantName = "ShowResult";
  std::string connection_id;
  std::uint64_t result_generation = 0;
  friend bool operator==(const ShowResult&, const ShowResult&) = default;
};

struct RunHistory {
  static constexpr std::string_view kVariantName = "RunHistory";
  std::string connection_id;
  std::uint64_t generation = 0;
  friend bool operator==(const RunHistory&, const RunHistory&) = default;
};

struct RunQuery {
  static constexpr std::string_view kVariantName = "RunQuery";
  std::string connection_id;
  std::string sql;
  friend bool operator==(const RunQuery&, const RunQuery&) = default;
};

struct Connect {
  static constexpr std::string_view kVariantName = "Connect";
  std::string connection_id;
  friend bool operator==(const Connect&, const Connect&) = default;
};

struct BrowseTable {
  static constexpr std::string_view kVariantName = "BrowseTable";
  std::string connection_id;
  std::string schema;
  std::string table;
  friend bool operator==(const BrowseTable&, const BrowseTable&) = default;
};

struct ExportCsv {
  static constexpr std::string_view kVariantName = "ExportCsv";
  std::string connection_id;
  std::uint64_t result_generation = 0;
  friend bool operator==(const ExportCsv&, const ExportCsv&) = default;
};

// What Control+Enter does: runs the query editor's text (asking first when it is
// destructive).
struct RunEditor {
  static constexpr std::string_view kVariantName = "RunEditor";
  std::string connection_id;
  friend bool operator==(const RunEditor&, const RunEditor&) = default;
};

// What Control+Shift+Enter does: runs the editor's selection, or the statement at its caret.
struct RunEditorAtCaret {
  static constexpr std::string_view kVariantName = "RunEditorAtCaret";
  std::string connection_id;
  friend bool operator==(const RunEditorAtCaret&, const RunEditorAtCaret&) = default;
};

// What Control+E does: the engine's plan of the editor's selection, or of the statement at its
// caret, without running it.
struct ExplainEditor {
  static constexpr std::string_view kVariantName = "ExplainEditor";
  std::string connection_id;
  friend bool operator==(const ExplainEditor&, const ExplainEditor&) = default;
};

// The plan with what happened: the engine runs the statement (asking first when it is
// destructive).
struct ExplainAnalyzeEditor {
  static constexpr std::string_view kVariantName = "ExplainAnalyzeEditor";
  std::string connection_id;
  friend bool operator==(const ExplainAnalyzeEditor&, const ExplainAnalyzeEditor&) = default;
};

// What Control+. does: asks the engine to stop the running statement.
struct CancelQuery {
  static constexpr std::string_view kVariantName = "CancelQuery";
  std::string connection_id;
  friend bool operator==(const CancelQuery&, const CancelQuery&) = default;
};

// Shows one problem found in the workspace folder's files (a command-search entry per
// problem); `index` counts from the first problem found since the window opened.
struct ShowWorkspaceProblem {
  static constexpr std::string_view kVariantName = "ShowWorkspaceProblem";
  std::uint64_t index = 0;
  friend bool operator==(const ShowWorkspaceProblem&, const ShowWorkspaceProblem&) = default;
};

// Runs the statement of a query result cut short again and streams every row of it to a CSV
// file (a statement that changes data is not run again: its loaded rows are written).
struct ExportAllRows {
  static constexpr std::string_view kVariantName = "ExportAllRows";
  std::string connection_id;
  std::uint64_t result_generation = 0;
  friend bool operator==(const ExportAllRows&, const ExportAllRows&) = default;
};

// Copies the shown grid's selection to the clipboard; `format` is one of "tsv",
// "tsv_header", "csv", "json", "sql_insert", "markdown".
struct CopySelection {
  static constexpr std::string_view kVariantName = "CopySelection";
  std::string connection_id;
  std::string format;
  friend bool operator==(const CopySelection&, const CopySelection&) = default;
};

// The Data tab shows the row numbered `row` (the text the user typed: a whole number from 1;
// anything else is refused with a message saying so).
struct GoToRow {
  static constexpr std::string_view kVariantName = "GoToRow";
  std::string connection_id;
  std::string row;
  friend bool operator==(const GoToRow&, const GoToRow&) = default;
};

// The Data tab keeps the rows whose column of the active cell equals its value.
struct FilterByCell {
  static constexpr std::string_view kVariantName = "FilterByCell";
  std::string connection_id;
  friend bool operator==(const FilterByCell&, const FilterByCell&) = default;
};

// The Data tab's pending changes run in one transaction (deleting rows asks first), or are
// dropped.
struct ApplyPendingChanges {
  static constexpr std::string_view kVariantName = "ApplyPendingChanges";
  std::string connection_id;
  friend bool operator==(const ApplyPendingChanges&, const ApplyPendingChanges&) = default;
};

struct DiscardPendingChanges {
  static constexpr std::string_view kVariantName = "DiscardPendingChanges";
  std::string connection_id;
  friend bool operator==(const DiscardPendingChanges&, const DiscardPendingChanges&) = default;
};

// Shares the workspace through the PostgreSQL server of a profile (its hub): a new workspace
// id there, and the join text others paste to join it.
struct ShareWorkspace {
  static constexpr std::string_view kVariantName = "ShareWorkspace";
  std::string connection_id;
  friend bool operator==(const ShareWorkspace&, const ShareWorkspace&) = default;
};

// Joins the workspace a join text names (postgresql://USER@HOST:PORT/DATABASE?workspace=ID).
struct JoinWorkspace {
  static constexpr std::string_view kVariantName = "JoinWorkspace";
  std::string join_text;
  friend bool operator==(const JoinWorkspace&, const JoinWorkspace&) = default;
};

}  // namespace db_operation

// Alternatives in declaration order; the order is the variant index and never changes.
using DbClientOperation =
    std::variant<db_operation::FocusCatalog, db_operation::ShowResult, db_operation::RunHistory,
                 db_operation::RunQuery, db_operation::Connect, db_operation::BrowseTable,
                 db_operation::ExportCsv, db_operation::RunEditor, db_operation::RunEditorAtCaret,
                 db_operation::CancelQuery, db_operation::ShowWorkspaceProblem,
                 db_operation::CopySelection, db_operation::ExportAllRows, db_operation::GoToRow,
                 db_operation::FilterByCell, db_operation::ExplainEditor,
                 db_operation::ExplainAnalyzeEditor, db_operation::ApplyPendingChanges,
                 db_operation::DiscardPendingChanges, db_operation::ShareWorkspace,
                 db_operation::JoinWorkspace>;

// "FocusCatalog", "ShowResult", ...: the single key of the encoded object.
std::string_view variant_name(const DbClientOperation& operation);

}  // namespace db_client
