// Applying a table's pending changes: one transaction, every value a text parameter of
// PQexecParams (the server gives it the type of the column it is assigned to or compared
// with), binary values as binary parameters.
#include <libpq-fe.h>

#include <charconv>
#include <optional>
#include <string>
#include <vector>

#include "engine_pg/detail/pg_handles.h"
#include "engine_pg/pg_connection.h"

namespace db_client {
namespace {

using pg_detail::result_error;
using pg_detail::ResultHandle;

std::expected<void, std::string> run_command(PGconn* connection, const char* sql) {
  ResultHandle result(PQexec(connection, sql));
  if (PQresultStatus(result.get()) != PGRES_COMMAND_OK) {
    return std::unexpected(result_error(connection, result.get()));
  }
  return {};
}

// The rows the statement changed, from its command tag.
std::uint64_t changed_rows(const PGresult* result) {
  const std::string_view tuples = PQcmdTuples(const_cast<PGresult*>(result));
  std::uint64_t count = 0;
  std::from_chars(tuples.data(), tuples.data() + tuples.size(), count);
  return count;
}

std::expected<std::uint64_t, std::string> run_edit(PGconn* connection,
                                                   const EditStatement& statement) {
  std::vector<std::optional<std::string>> texts;
  texts.reserve(statement.parameters.size());
  std::vector<const char*> values;
  std::vector<int> lengths;
  std::vector<int> formats;
  for (const CellValue& parameter : statement.parameters) {
    texts.push_back(parameter_text(parameter));
    values.push_back(texts.back() ? texts.back()->c_str() : nullptr);
    lengths.push_back(texts.back() ? static_cast<int>(texts.back()->size()) : 0);
    formats.push_back(std::holds_alternative<BytesCell>(parameter) ? 1 : 0);
  }
  ResultHandle result(PQexecParams(connection, statement.sql.c_str(),
                                   static_cast<int>(values.size()), nullptr, values.data(),
                                   lengths.data(), formats.data(), 0));
  if (PQresultStatus(result.get()) != PGRES_COMMAND_OK) {
    return std::unexpected(result_error(connection, result.get()));
  }
  return changed_rows(result.get());
}

}  // namespace

std::expected<std::uint64_t, EditFailure> PgConnection::apply_edits(
    const std::vector<EditStatement>& statements) {
  PGconn* connection = connection_.get();
  if (PQtransactionStatus(connection) != PQTRANS_IDLE) {
    return std::unexpected(EditFailure{std::nullopt, std::string(kOwnTransactionNote)});
  }
  return apply_in_transaction(
      statements, "BEGIN", [&](const char* sql) { return run_command(connection, sql); },
      [&](const EditStatement& statement) { return run_edit(connection, statement); });
}

}  // namespace db_client
