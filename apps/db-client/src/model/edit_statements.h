// The statements that apply a table's pending changes: DELETE, UPDATE and INSERT with
// placeholders only. Names are quoted for the engine; values travel as bound parameters and
// are never written into the SQL text.
//
// Every UPDATE and DELETE finds its row by the row identity's original values, and every
// UPDATE also compares the original values of the columns it changes (NULL-safe), so a row
// that another session changed or deleted since it was read matches no row: the engine then
// fails with kRowChangedNote and rolls the whole list back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/connection_profile.h"
#include "model/pending_changes.h"
#include "model/row_identity.h"

namespace db_client {

inline constexpr std::string_view kRowChangedNote =
    "row changed since it was read: reload to see the current values";
inline constexpr std::string_view kOwnTransactionNote =
    "your own transaction is open on this connection: commit or roll it back first, then apply "
    "the pending changes";

// The table the statements change, as the rows' cells are laid out.
struct EditTarget {
  Engine engine = Engine::Sqlite;
  std::string schema;
  std::string table;
  std::vector<std::string> columns;       // the rows' columns, in cell order
  std::vector<std::string> column_types;  // each column's declared type; "" when unknown
  RowIdentity identity;                   // its columns are among `columns`
};

enum class EditKind : std::uint8_t { Delete, Update, Insert };

struct EditStatement {
  EditKind kind = EditKind::Update;
  std::string sql;                    // placeholders $1, $2, … on PostgreSQL, ? elsewhere
  std::vector<CellValue> parameters;  // in placeholder order
  std::string row_label;              // "row 12" (in the table's read order), "new row 1"
  friend bool operator==(const EditStatement&, const EditStatement&) = default;
};

// Why applying a list failed; nothing of it was applied.
struct EditFailure {
  std::optional<std::size_t> statement;  // the failing statement's index; none: before any
  std::string message;                   // "<row label>: <why>" for a statement's failure
  friend bool operator==(const EditFailure&, const EditFailure&) = default;
};

// The statements for `changes`: deletes, then updates, then inserts, each group in row order.
// Fails when a row's identity cannot be read from its cells (a key column missing from the
// target's columns, or a binary key whose bytes were not kept).
std::expected<std::vector<EditStatement>, std::string> edit_statements(
    const EditTarget& target, const PendingChanges& changes);

// What Review shows: each statement on its line, then its parameters as the engine's
// literals on a comment line ("-- $1 = 'x', $2 = NULL" or "-- 1: 'x', 2: NULL").
std::string review_text(const std::vector<EditStatement>& statements, Engine engine);

// The failure of statement `index`: "<row label>: <why>".
EditFailure statement_failure(const std::vector<EditStatement>& statements, std::size_t index,
                              std::string_view why);

// Runs `statements` in one transaction: `command(sql)` runs `begin`, "COMMIT" and "ROLLBACK"
// (-> std::expected<void, std::string>), `run(statement)` one statement with its parameters
// bound (-> std::expected<std::uint64_t, std::string>: the rows it matched). The first
// failure, or an UPDATE or DELETE matching other than one row (kRowChangedNote), rolls back
// and is answered; else the number of statements run.
template <typename Command, typename Run>
std::expected<std::uint64_t, EditFailure> apply_in_transaction(
    const std::vector<EditStatement>& statements, const char* begin, Command&& command, Run&& run) {
  if (auto begun = command(begin); !begun) {
    return std::unexpected(EditFailure{std::nullopt, std::move(begun.error())});
  }
  for (std::size_t index = 0; index < statements.size(); ++index) {
    auto matched = run(statements[index]);
    std::optional<EditFailure> failure;
    if (!matched) {
      failure = statement_failure(statements, index, matched.error());
    } else if (statements[index].kind != EditKind::Insert && *matched != 1) {
      failure = statement_failure(statements, index, kRowChangedNote);
    }
    if (failure) {
      (void)command("ROLLBACK");
      return std::unexpected(std::move(*failure));
    }
  }
  // A deferred constraint fails at the COMMIT; the ROLLBACK then ends what is left.
  if (auto committed = command("COMMIT"); !committed) {
    (void)command("ROLLBACK");
    return std::unexpected(EditFailure{std::nullopt, std::move(committed.error())});
  }
  return statements.size();
}

// A parameter as text for an engine's text protocol: integers in decimal, floats as the
// shortest text that reads back as the same double, text as is, a binary value's kept bytes;
// none for NULL.
std::optional<std::string> parameter_text(const CellValue& value);

}  // namespace db_client
