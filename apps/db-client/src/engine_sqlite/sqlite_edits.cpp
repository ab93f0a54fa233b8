// Applying a table's pending changes: one transaction, every value bound with the
// sqlite3_bind_* call of its storage class.
#include <sqlite3.h>

#include <optional>
#include <string>

#include "engine_sqlite/detail/sqlite_statement.h"
#include "engine_sqlite/sqlite_connection.h"

namespace db_client {
namespace {

using detail::SqliteStatement;

// Runs a fixed command such as the transaction's BEGIN through sqlite3_exec, which needs no
// prepared statement or binding; on failure the error is the connection's current sqlite3_errmsg
// text.
std::expected<void, std::string> run_command(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
    return std::unexpected(std::string(sqlite3_errmsg(db)));
  }
  return {};
}

// Binds one parameter by the variant's alternative: int64, double, UTF-8 text and blob each use
// their own sqlite3_bind call, and every other alternative binds NULL. SQLITE_TRANSIENT makes
// SQLite copy the bytes during the call, so the local `kept` may be destroyed right after it.
int bind(sqlite3_stmt* statement, int position, const CellValue& value) {
  if (const auto* integer = std::get_if<std::int64_t>(&value)) {
    return sqlite3_bind_int64(statement, position, *integer);
  }
  if (const auto* real = std::get_if<double>(&value)) {
    return sqlite3_bind_double(statement, position, *real);
  }
  if (const auto* text = std::get_if<std::string>(&value)) {
    return sqlite3_bind_text64(statement, position, text->data(), text->size(), SQLITE_TRANSIENT,
                               SQLITE_UTF8);
  }
  if (const auto* bytes = std::get_if<BytesCell>(&value)) {
    // A BytesCell whose bytes pointer is null binds as an empty blob, not as NULL.
    const std::string kept = bytes->bytes() != nullptr ? *bytes->bytes() : std::string();
    return sqlite3_bind_blob64(statement, position, kept.data(), kept.size(), SQLITE_TRANSIENT);
  }
  return sqlite3_bind_null(statement, position);
}

std::expected<std::uint64_t, std::string> run_statement(sqlite3* db, const EditStatement& edit) {
  auto statement = SqliteStatement::prepare(db, edit.sql);
  if (!statement) {
    return std::unexpected(std::move(statement.error()));
  }
  for (std::size_t index = 0; index < edit.parameters.size(); ++index) {
    // SQLite numbers parameters from 1, so parameters[0] binds to ?1 and parameters[2] to ?3.
    if (bind(statement->get(), static_cast<int>(index) + 1, edit.parameters[index]) != SQLITE_OK) {
      return std::unexpected(std::string(sqlite3_errmsg(db)));
    }
  }
  auto stepped = statement->step();
  if (!stepped) {
    return std::unexpected(std::move(stepped.error()));
  }
  // sqlite3_changes64 counts the rows changed by the most recent INSERT, UPDATE or DELETE on this
  // connection, so it is read right after the step and before any other statement runs.
  return static_cast<std::uint64_t>(sqlite3_changes64(db));
}

}  // namespace

std::expected<std::uint64_t, EditFailure> SqliteConnection::apply_edits(
    const std::vector<EditStatement>& statements) {
  // Checked before BEGIN: while the user's own transaction is open, any state other than Idle is
  // refused without touching the database.
  if (transaction_state() != TransactionState::Idle) {
    return std::unexpected(EditFailure{std::nullopt, std::string(kOwnTransactionNote)});
  }
  return apply_in_transaction(
      statements, "BEGIN", [&](const char* sql) { return run_command(db_, sql); },
      [&](const EditStatement& statement) { return run_statement(db_, statement); });
}

}  // namespace db_client
