// Applying a table's pending changes: one transaction, every statement a prepared statement
// with its values bound by type (NULL, integers, doubles, text, binary).
#include <mysql.h>

#include <charconv>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine_mysql/detail/client.h"
#include "engine_mysql/mysql_connection.h"

namespace db_client {
namespace {

struct StatementCloser {
  void operator()(MYSQL_STMT* statement) const { mysql_stmt_close(statement); }
};
using StatementHandle = std::unique_ptr<MYSQL_STMT, StatementCloser>;

std::expected<void, std::string> run_command(MYSQL* connection, std::string_view sql) {
  if (mysql_real_query(connection, sql.data(), sql.size()) != 0) {
    return std::unexpected(mysql_detail::client_error(connection));
  }
  return {};
}

// The rows an UPDATE found, changed or not: the server counts only the rows it changed as
// affected, so a value set to what the row already holds would look like a missing row.
std::uint64_t matched_rows(MYSQL* connection, MYSQL_STMT* statement, EditKind kind) {
  const char* info = kind == EditKind::Update ? mysql_info(connection) : nullptr;
  constexpr std::string_view kMatched = "Rows matched: ";
  if (info != nullptr && std::string_view(info).starts_with(kMatched)) {
    const std::string_view rest = std::string_view(info).substr(kMatched.size());
    std::uint64_t count = 0;
    std::from_chars(rest.data(), rest.data() + rest.size(), count);
    return count;
  }
  return mysql_stmt_affected_rows(statement);
}

// The storage a bound value points into; it must outlive the execution.
struct BoundValue {
  std::int64_t integer = 0;
  double real = 0.0;
  std::string text;
  unsigned long length = 0;
};

// Statements prepared during one apply, by their text: the edits of many rows share a few
// texts, so each is prepared once and executed for every row.
using PreparedStatements = std::unordered_map<std::string, StatementHandle>;

std::expected<MYSQL_STMT*, std::string> prepared(MYSQL* connection, const std::string& sql,
                                                 PreparedStatements& statements) {
  if (const auto found = statements.find(sql); found != statements.end()) {
    return found->second.get();
  }
  StatementHandle statement(mysql_stmt_init(connection));
  if (!statement) {
    return std::unexpected(mysql_detail::client_error(connection));
  }
  if (mysql_stmt_prepare(statement.get(), sql.data(), sql.size()) != 0) {
    return std::unexpected(std::string(mysql_stmt_error(statement.get())));
  }
  return statements.emplace(sql, std::move(statement)).first->second.get();
}

std::expected<std::uint64_t, std::string> run_statement(MYSQL* connection,
                                                        const EditStatement& edit,
                                                        PreparedStatements& statements) {
  auto statement = prepared(connection, edit.sql, statements);
  if (!statement) {
    return std::unexpected(std::move(statement.error()));
  }
  std::vector<BoundValue> storage(edit.parameters.size());
  std::vector<MYSQL_BIND> binds(edit.parameters.size());
  for (std::size_t index = 0; index < edit.parameters.size(); ++index) {
    MYSQL_BIND& bind = binds[index];
    std::memset(&bind, 0, sizeof bind);
    BoundValue& value = storage[index];
    const CellValue& parameter = edit.parameters[index];
    if (std::holds_alternative<NullCell>(parameter)) {
      bind.buffer_type = MYSQL_TYPE_NULL;
    } else if (const auto* integer = std::get_if<std::int64_t>(&parameter)) {
      value.integer = *integer;
      bind.buffer_type = MYSQL_TYPE_LONGLONG;
      bind.buffer = &value.integer;
    } else if (const auto* real = std::get_if<double>(&parameter)) {
      value.real = *real;
      bind.buffer_type = MYSQL_TYPE_DOUBLE;
      bind.buffer = &value.real;
    } else {
      value.text = parameter_text(parameter).value_or(std::string());
      value.length = static_cast<unsigned long>(value.text.size());
      bind.buffer_type =
          std::holds_alternative<BytesCell>(parameter) ? MYSQL_TYPE_BLOB : MYSQL_TYPE_STRING;
      bind.buffer = value.text.data();
      bind.buffer_length = value.length;
      bind.length = &value.length;
    }
  }
  if ((!binds.empty() && mysql_stmt_bind_param(*statement, binds.data()) != 0) ||
      mysql_stmt_execute(*statement) != 0) {
    if (mysql_detail::connection_lost(connection)) {
      return std::unexpected(mysql_detail::client_error(connection));
    }
    return std::unexpected(std::string(mysql_stmt_error(*statement)));
  }
  return matched_rows(connection, *statement, edit.kind);
}

}  // namespace

std::expected<std::uint64_t, EditFailure> MysqlConnection::apply_edits(
    const std::vector<EditStatement>& statements) {
  MYSQL* connection = connection_.get();
  if (transaction_state() != TransactionState::Idle) {
    return std::unexpected(EditFailure{std::nullopt, std::string(kOwnTransactionNote)});
  }
  PreparedStatements prepared_statements;
  return apply_in_transaction(
      statements, "START TRANSACTION",
      [&](const char* sql) { return run_command(connection, sql); },
      [&](const EditStatement& statement) {
        return run_statement(connection, statement, prepared_statements);
      });
}

}  // namespace db_client
