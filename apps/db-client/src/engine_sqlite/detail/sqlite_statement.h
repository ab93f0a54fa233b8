// A prepared statement that finalizes itself, and the typed column reads the engine uses.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace db_client::detail {

class SqliteStatement {
 public:
  // Prepares the first statement of `sql`; `tail` receives what follows it. A text holding
  // only white space and comments gives a statement whose get() is null.
  static std::expected<SqliteStatement, std::string> prepare(sqlite3* db, std::string_view sql,
                                                             std::string_view* tail = nullptr);

  SqliteStatement(SqliteStatement&& other) noexcept;
  SqliteStatement& operator=(SqliteStatement&& other) noexcept;
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;
  ~SqliteStatement();

  // True for a row, false when done; the connection's message on failure.
  std::expected<bool, std::string> step();
  sqlite3_stmt* get() const { return statement_; }

 private:
  SqliteStatement(sqlite3* db, sqlite3_stmt* statement) : db_(db), statement_(statement) {}

  sqlite3* db_ = nullptr;
  sqlite3_stmt* statement_ = nullptr;
};

// Typed reads of the current row; a value of another storage class is an error naming the
// column.
std::expected<std::string, std::string> read_text(sqlite3_stmt* statement, int column);
std::expected<std::optional<std::string>, std::string> read_optional_text(sqlite3_stmt* statement,
                                                                          int column);
std::expected<std::int64_t, std::string> read_integer(sqlite3_stmt* statement, int column);

// The error of the first failed read among `reads`, if any.
template <typename... Reads>
std::optional<std::string> first_error(const Reads&... reads) {
  std::optional<std::string> error;
  ((error || reads.has_value() ? void() : void(error = reads.error())), ...);
  return error;
}

// `name` with every double quote doubled, inside double quotes.
std::string quote_identifier(std::string_view name);

}  // namespace db_client::detail
