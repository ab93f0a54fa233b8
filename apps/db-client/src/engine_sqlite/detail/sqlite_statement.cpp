/*
 * Wraps one sqlite3_stmt with single ownership. prepare compiles the first statement and reports
 * where the rest of the text starts. Moves hand the handle over, and the destructor finalizes it.
 * step maps SQLite's codes to row, done or the connection's message. The typed reads check the
 * storage class before reading, so a mismatch becomes a message naming the column.
 */
#include "engine_sqlite/detail/sqlite_statement.h"

#include <climits>
#include <utility>

namespace db_client::detail {
namespace {

// Any type code other than the four listed is reported as "NULL".
const char* storage_class_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "INTEGER";
    case SQLITE_FLOAT:
      return "REAL";
    case SQLITE_TEXT:
      return "TEXT";
    case SQLITE_BLOB:
      return "BLOB";
    default:
      return "NULL";
  }
}

// For example: Unexpected NULL value in column "id" (expected INTEGER). A null column name is
// shown as "?".
std::string wrong_type(sqlite3_stmt* statement, int column, const char* wanted) {
  const char* name = sqlite3_column_name(statement, column);
  return std::string("Unexpected ") + storage_class_name(sqlite3_column_type(statement, column)) +
         " value in column \"" + (name != nullptr ? name : "?") + "\" (expected " + wanted + ")";
}

}  // namespace

std::expected<SqliteStatement, std::string> SqliteStatement::prepare(sqlite3* db,
                                                                     std::string_view sql,
                                                                     std::string_view* tail) {
  // sqlite3_prepare_v2 takes an int length, so a longer text could not be passed whole.
  if (sql.size() > static_cast<std::size_t>(INT_MAX)) {
    return std::unexpected(std::string("SQL text is too long"));
  }
  sqlite3_stmt* statement = nullptr;
  const char* rest = nullptr;
  const int code =
      sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &statement, &rest);
  if (code != SQLITE_OK) {
    // On failure the handle is normally null, and finalizing null does nothing.
    sqlite3_finalize(statement);
    return std::unexpected(std::string(sqlite3_errmsg(db)));
  }
  if (tail != nullptr) {
    *tail = sql.substr(static_cast<std::size_t>(rest - sql.data()));
  }
  // The statement is null when the text held no statement.
  return SqliteStatement(db, statement);
}

// The source is left with a null statement, so its destructor finalizes nothing.
SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : db_(other.db_), statement_(std::exchange(other.statement_, nullptr)) {}

// The self check stops a self-move from finalizing the statement it keeps. Otherwise the current
// statement is finalized before the other's is taken.
SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(statement_);
    db_ = other.db_;
    statement_ = std::exchange(other.statement_, nullptr);
  }
  return *this;
}

SqliteStatement::~SqliteStatement() {
  sqlite3_finalize(statement_);
}

std::expected<bool, std::string> SqliteStatement::step() {
  // Every other code, such as busy, interrupted or error, becomes a failure carrying the
  // connection's current message.
  const int code = sqlite3_step(statement_);
  if (code == SQLITE_ROW) {
    return true;
  }
  if (code == SQLITE_DONE) {
    return false;
  }
  return std::unexpected(std::string(sqlite3_errmsg(db_)));
}

std::expected<std::string, std::string> read_text(sqlite3_stmt* statement, int column) {
  if (sqlite3_column_type(statement, column) != SQLITE_TEXT) {
    return std::unexpected(wrong_type(statement, column, "TEXT"));
  }
  // The text is fetched before its byte count, so the length matches that conversion. Taking the
  // size from the count keeps embedded NUL bytes.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}

std::expected<std::optional<std::string>, std::string> read_optional_text(sqlite3_stmt* statement,
                                                                          int column) {
  // NULL becomes an empty optional, and any other value must be TEXT.
  if (sqlite3_column_type(statement, column) == SQLITE_NULL) {
    return std::optional<std::string>();
  }
  return read_text(statement, column);
}

std::expected<std::int64_t, std::string> read_integer(sqlite3_stmt* statement, int column) {
  // No conversion is done, so a REAL, or TEXT holding digits, is an error.
  if (sqlite3_column_type(statement, column) != SQLITE_INTEGER) {
    return std::unexpected(wrong_type(statement, column, "INTEGER"));
  }
  return sqlite3_column_int64(statement, column);
}

// For example, a"b becomes "a""b".
std::string quote_identifier(std::string_view name) {
  std::string quoted = "\"";
  for (const char character : name) {
    if (character == '"') {
      quoted.push_back('"');
    }
    quoted.push_back(character);
  }
  quoted.push_back('"');
  return quoted;
}

}  // namespace db_client::detail
