/*
 * Wraps libpq's statement calls so each one returns either a value or a one-line error text.
 * checked takes ownership of every raw result and sorts success from failure. first_cell adds the
 * rule that there must be at least one row and one column. query_bool and query_text read that
 * first cell as text. run_bound sends its parameters as text and asks for the result in binary,
 * which cell_bytes and cell_int64 then decode.
 */
#include "hub/pg_statement.h"

#include <algorithm>

namespace db_client {
namespace {

// Uses the result's message when there is one and otherwise the connection's. It turns newlines
// into spaces, trims trailing spaces and drops libpq's "ERROR:  " prefix (8 characters). For
// example, "ERROR:  permission denied\n" becomes "permission denied".
std::string failure(PGconn* connection, const PGresult* result) {
  std::string text = result != nullptr ? PQresultErrorMessage(result) : "";
  if (text.empty()) {
    text = PQerrorMessage(connection);
  }
  std::replace(text.begin(), text.end(), '\n', ' ');
  while (!text.empty() && text.back() == ' ') {
    text.pop_back();
  }
  if (text.starts_with("ERROR:  ")) {
    text.erase(0, 8);
  }
  return text.empty() ? "the hub's server closed the connection" : text;
}

// The raw result is wrapped first, so it is freed on both the failure path and the success path. A
// null result counts as a fatal error.
std::expected<PgResult, std::string> checked(PGconn* connection, PGresult* raw) {
  PgResult result(raw);
  const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    return std::unexpected(failure(connection, result.get()));
  }
  return result;
}

// The query succeeding is not enough: a result with no rows or no columns is also an error.
std::expected<PgResult, std::string> first_cell(PGconn* connection, const char* sql) {
  auto result = checked(connection, PQexec(connection, sql));
  if (result && (PQntuples(result->get()) < 1 || PQnfields(result->get()) < 1)) {
    return std::unexpected(std::string("no answer to: ") + sql);
  }
  return result;
}

}  // namespace

std::expected<void, std::string> run_script(PGconn* connection, const char* sql) {
  auto result = checked(connection, PQexec(connection, sql));
  if (!result) {
    return std::unexpected(result.error());
  }
  return {};
}

std::expected<bool, std::string> query_bool(PGconn* connection, const char* sql) {
  auto result = first_cell(connection, sql);
  if (!result) {
    return std::unexpected(result.error());
  }
  // Only the exact text "t" (PostgreSQL's text form of true) gives true.
  return std::string_view(PQgetvalue(result->get(), 0, 0)) == "t";
}

std::expected<std::string, std::string> query_text(PGconn* connection, const char* sql) {
  auto result = first_cell(connection, sql);
  if (!result) {
    return std::unexpected(result.error());
  }
  return std::string(PQgetvalue(result->get(), 0, 0));
}

// The pointers in `values` point into `parameters`, which outlive the call. The null type, length
// and format arrays send every parameter as text and let the server infer its type, and the final
// 1 asks for binary results.
std::expected<PgResult, std::string> run_bound(PGconn* connection, const char* sql,
                                               std::span<const std::string> parameters) {
  std::vector<const char*> values;
  values.reserve(parameters.size());
  for (const std::string& parameter : parameters) {
    values.push_back(parameter.c_str());
  }
  return checked(connection, PQexecParams(connection, sql, static_cast<int>(values.size()), nullptr,
                                          values.data(), nullptr, nullptr, 1));
}

// The length comes from PQgetlength, because binary cells may contain zero bytes.
std::vector<std::uint8_t> cell_bytes(const PGresult* result, int row, int column) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(PQgetvalue(result, row, column));
  return {data, data + PQgetlength(result, row, column)};
}

// Reads the cell as a big-endian integer, as in PostgreSQL's binary int8. For example, the bytes
// 00 00 00 00 00 00 01 2C give 300.
std::int64_t cell_int64(const PGresult* result, int row, int column) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(PQgetvalue(result, row, column));
  std::uint64_t value = 0;
  for (int index = 0; index < 8 && index < PQgetlength(result, row, column); ++index) {
    value = (value << 8) | data[index];
  }
  return static_cast<std::int64_t>(value);
}

std::string hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) {
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
  }
  return out;
}

// For example, {"1","2"} gives "{1,2}" and no elements give "{}". Nothing is quoted.
std::string array_literal(std::span<const std::string> elements) {
  std::string out = "{";
  for (std::size_t index = 0; index < elements.size(); ++index) {
    out += (index == 0 ? "" : ",") + elements[index];
  }
  return out + "}";
}

}  // namespace db_client
