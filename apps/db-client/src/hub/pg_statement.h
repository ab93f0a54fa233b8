// Running the hub's fixed statements over libpq: every value travels as a bound parameter
// (text form), results come back in binary form, failures are the server's text on one line.
#pragma once

#include <libpq-fe.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace db_client {

struct PgResultDeleter {
  void operator()(PGresult* result) const { PQclear(result); }
};
using PgResult = std::unique_ptr<PGresult, PgResultDeleter>;

// Runs fixed SQL text without parameters (one or more statements).
std::expected<void, std::string> run_script(PGconn* connection, const char* sql);
// The first column of the first row of a fixed query, as a boolean or a text.
std::expected<bool, std::string> query_bool(PGconn* connection, const char* sql);
std::expected<std::string, std::string> query_text(PGconn* connection, const char* sql);
// Runs `sql` with `parameters` bound in text form; rows in binary form.
std::expected<PgResult, std::string> run_bound(PGconn* connection, const char* sql,
                                               std::span<const std::string> parameters);

// Reading binary result cells.
std::vector<std::uint8_t> cell_bytes(const PGresult* result, int row, int column);
std::int64_t cell_int64(const PGresult* result, int row, int column);

// Lower-case hexadecimal of bytes, and a PostgreSQL array literal of plain elements (digits
// or hexadecimal: nothing that needs quoting).
std::string hex(std::span<const std::uint8_t> bytes);
std::string array_literal(std::span<const std::string> elements);

}  // namespace db_client
