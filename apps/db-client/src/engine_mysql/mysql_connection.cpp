/*
 * MysqlConnection wraps one Connector/C connection. open connects through connect_client, records
 * the server's thread id and keeps a KnownForeignKeys store that open_sibling shares with the new
 * connection. run streams a statement's result with mysql_use_result, converts each cell by column
 * type and hands fetch and convert callbacks to collect_rows; stream_rows passes raw cells to a
 * RowSink instead. When reading stops early on a statement that only reads, a KILL QUERY sent over
 * a second connection ends it. Once rows have been read, both methods free the result and drain
 * further result sets, so the connection can take the next statement.
 */
#include "engine_mysql/mysql_connection.h"


#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include "engine_mysql/detail/catalog_loader.h"
#include "engine_mysql/detail/client.h"
#include "engine_mysql/detail/early_stop.h"
#include "engine_mysql/text_cell.h"

namespace db_client {
namespace {

// One streamed row: the client library's cell pointers and their lengths, valid until the
// next fetch.
struct RawRow {
  MYSQL_ROW cells = nullptr;
  unsigned long* lengths = nullptr;
};

// A CALL answers with its result sets and a final status; whatever follows the first result
// must be read off the connection before it takes the next statement.
void discard_further_results(MYSQL* connection) {
  // A nonzero mysql_next_result (no further result, or an error) ends the loop; otherwise each
  // further result is taken and freed at once by the handle, which reads its rows off the
  // connection.
  while (mysql_more_results(connection)) {
    if (mysql_next_result(connection) != 0) {
      return;
    }
    mysql_detail::ResultHandle ignored(mysql_use_result(connection));
  }
}

// A string column of the binary character set (BINARY, VARBINARY, the BLOBs); numbers and
// dates report that character set too, and stay text.
bool is_binary_string(const MYSQL_FIELD& field) {
  constexpr unsigned kBinaryCharset = 63;
  if (field.charsetnr != kBinaryCharset) {
    return false;
  }
  // The character set alone does not decide: an INT column that reports the binary set reaches the
  // default case and stays text.
  switch (field.type) {
    case MYSQL_TYPE_STRING:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
      return true;
    default:
      return false;
  }
}

}  // namespace

void MysqlConnection::Closer::operator()(st_mysql* connection) const {
  mysql_close(connection);
}

// connection_id is the server's thread id for this session; the cancel handle and the early stop
// name it in KILL QUERY.
MysqlConnection::MysqlConnection(std::unique_ptr<st_mysql, Closer> connection, MysqlOptions options,
                                 std::uint64_t connection_id,
                                 std::shared_ptr<mysql_detail::KnownForeignKeys> foreign_keys)
    : connection_(std::move(connection)),
      options_(std::move(options)),
      connection_id_(connection_id),
      foreign_keys_(std::move(foreign_keys)) {}

std::expected<MysqlConnection, std::string> MysqlConnection::open(const ConnectionProfile& profile,
                                                                  const StopConnecting& stop) {
  // A connection opened from a profile starts its own foreign-key store; only siblings share it.
  return open(MysqlOptions::from_profile(profile),
              std::make_shared<mysql_detail::KnownForeignKeys>(), stop);
}

std::expected<MysqlConnection, std::string> MysqlConnection::open(
    MysqlOptions options, std::shared_ptr<mysql_detail::KnownForeignKeys> foreign_keys,
    const StopConnecting& stop) {
  auto client = mysql_detail::connect_client(options, stop);
  if (!client) {
    return std::unexpected(std::move(client.error()));
  }
  std::uint64_t connection_id = mysql_thread_id(client->get());
  // release moves ownership from the ClientHandle into this class's own pointer, so mysql_close
  // runs once, through Closer.
  return MysqlConnection(std::unique_ptr<st_mysql, Closer>(client->release()), std::move(options),
                         connection_id, std::move(foreign_keys));
}

int MysqlConnection::socket_descriptor() const {
  return static_cast<int>(mysql_get_socket(connection_.get()));
}

std::expected<MysqlConnection, std::string> MysqlConnection::open_sibling() const {
  // The sibling reuses the same options and the same foreign-key store, and it connects with no
  // stop callback.
  return open(options_, foreign_keys_, {});
}

bool MysqlConnection::connection_lost() const {
  return mysql_detail::connection_lost(connection_.get());
}

bool MysqlConnection::encrypted() const {
  return mysql_get_ssl_cipher(connection_.get()) != nullptr;
}

std::expected<QueryResult, std::string> MysqlConnection::run(std::string_view sql) {
  std::string_view statement = trim_statement(sql);
  // A statement that trims to nothing never reaches the server.
  if (statement.empty()) {
    return empty_result();
  }
  MYSQL* connection = connection_.get();
  ElapsedTimer timer;
  QueryResult result;
  if (mysql_real_query(connection, statement.data(), statement.size()) != 0) {
    return std::unexpected(mysql_detail::client_error(connection));
  }
  mysql_detail::ResultHandle rows(mysql_use_result(connection));
  // A null result with a nonzero field count is a failure; with zero, the statement returned no
  // rows (an UPDATE, for example).
  if (!rows) {
    if (mysql_field_count(connection) != 0) {
      return std::unexpected(mysql_detail::client_error(connection));
    }
    my_ulonglong affected = mysql_affected_rows(connection);
    // mysql_affected_rows gives (my_ulonglong)-1 when there is no count; that is reported as 0.
    result.affected_rows = affected == static_cast<my_ulonglong>(-1) ? 0 : affected;
    discard_further_results(connection);
    result.elapsed_ms = timer.elapsed_ms();
    return result;
  }

  unsigned column_count = mysql_num_fields(rows.get());
  MYSQL_FIELD* fields = mysql_fetch_fields(rows.get());
  std::vector<MysqlTypeCode> type_codes;
  result.columns.reserve(column_count);
  type_codes.reserve(column_count);
  for (unsigned column = 0; column < column_count; ++column) {
    result.columns.emplace_back(fields[column].name, fields[column].name_length);
    type_codes.push_back(fields[column].type);
  }
  // BIT values and strings of the binary character set are bytes, whatever they spell.
  const auto convert_cell = [&](unsigned column,
                                std::optional<std::string_view> value) -> CellValue {
    // BIT is checked first and rendered using the column's declared length; binary strings are
    // kept as raw bytes.
    if (value && fields[column].type == MYSQL_TYPE_BIT) {
      return mysql_bit_text(*value, fields[column].length);
    }
    if (value && is_binary_string(fields[column])) {
      return kept_bytes(std::string(*value));
    }
    return mysql_text_cell(type_codes[column], value);
  };
  result.returned_rows = true;

  auto fetch_next = [&]() -> std::expected<std::optional<RawRow>, std::string> {
    MYSQL_ROW cells = mysql_fetch_row(rows.get());
    // A null row with errno 0 is the end of the result; a nonzero errno means the stream failed
    // partway.
    if (cells == nullptr) {
      if (mysql_errno(connection) != 0) {
        return std::unexpected(mysql_detail::client_error(connection));
      }
      return std::nullopt;
    }
    return RawRow{cells, mysql_fetch_lengths(rows.get())};
  };
  auto convert = [&](const RawRow& raw) -> std::expected<ResultRow, std::string> {
    ResultRow row;
    row.reserve(column_count);
    for (unsigned column = 0; column < column_count; ++column) {
      std::optional<std::string_view> value;
      if (raw.cells[column] != nullptr) {
        value.emplace(raw.cells[column], raw.lengths[column]);
      }
      row.push_back(convert_cell(column, value));
    }
    return row;
  };
  auto read = collect_rows(result, fetch_next, convert);
  // The kill is sent only when the read succeeded and left the result marked truncated; a failed
  // read frees the result as it is.
  if (read && result.truncated && mysql_detail::stopping_early_is_safe(statement)) {
    // Freeing a streamed result reads it to its end, which for a large result takes as long
    // as the whole query. Stopping the statement first leaves only the rows already in
    // flight. If the KILL arrives after the statement has ended, the server drops it when
    // the next statement starts.
    mysql_detail::kill_query(options_, connection_id_);
  }
  // The result must be freed before discard_further_results, because the next result cannot be
  // fetched while this one is still open.
  rows.reset();
  discard_further_results(connection);
  if (!read) {
    return std::unexpected(std::move(read.error()));
  }
  result.elapsed_ms = timer.elapsed_ms();
  return result;
}

std::expected<void, std::string> MysqlConnection::stream_rows(std::string_view sql, RowSink& sink) {
  const std::string_view statement = trim_statement(sql);
  MYSQL* connection = connection_.get();
  if (mysql_real_query(connection, statement.data(), statement.size()) != 0) {
    return std::unexpected(mysql_detail::client_error(connection));
  }
  mysql_detail::ResultHandle rows(mysql_use_result(connection));
  if (!rows) {
    const bool failed = mysql_field_count(connection) != 0;
    // The error text is taken before draining, since discard_further_results may replace the
    // connection's last error.
    std::string failure = failed ? mysql_detail::client_error(connection) : "";
    discard_further_results(connection);
    return std::unexpected(failed ? std::move(failure) : std::string(kNoRowsToStream));
  }
  const unsigned column_count = mysql_num_fields(rows.get());
  const MYSQL_FIELD* described = mysql_fetch_fields(rows.get());
  std::vector<std::string> columns;
  std::vector<FieldKind> kinds;
  for (unsigned column = 0; column < column_count; ++column) {
    columns.emplace_back(described[column].name, described[column].name_length);
    // IS_NUM counts BIT as numeric; excluding it here sends BIT bytes as text.
    kinds.push_back(IS_NUM(described[column].type) && described[column].type != MYSQL_TYPE_BIT
                        ? FieldKind::Number
                        : FieldKind::Text);
  }
  // The field vector is reused for every row; each field points into the library's row buffer,
  // which the next fetch replaces, so the sink must copy what it keeps.
  std::vector<StreamedField> fields(column_count);
  // A sink that refuses the columns stops the stream before any row is fetched; the kill check
  // below still applies.
  bool stopped = !sink.begin(columns);
  std::expected<void, std::string> outcome;
  while (!stopped) {
    MYSQL_ROW cells = mysql_fetch_row(rows.get());
    if (cells == nullptr) {
      if (mysql_errno(connection) != 0) {
        outcome = std::unexpected(mysql_detail::client_error(connection));
      }
      break;
    }
    const unsigned long* lengths = mysql_fetch_lengths(rows.get());
    for (unsigned column = 0; column < column_count; ++column) {
      fields[column] = cells[column] == nullptr
                           ? StreamedField{}
                           : StreamedField{kinds[column], {cells[column], lengths[column]}};
    }
    stopped = !sink.row(fields);
  }
  // stopped stays false when the loop ends at the last row or on a fetch error, so only a sink
  // that asked to stop leads to a kill.
  if (stopped && mysql_detail::stopping_early_is_safe(statement)) {
    // Freeing a streamed result reads it to its end: stop the statement first.
    mysql_detail::kill_query(options_, connection_id_);
  }
  rows.reset();
  discard_further_results(connection);
  return outcome;
}

std::expected<Catalog, std::string> MysqlConnection::load_catalog_structure() {
  return mysql_detail::load_catalog_structure(connection_.get(), *foreign_keys_);
}

void MysqlConnection::load_row_counts(Catalog& catalog, const StopCounting& stop) {
  mysql_detail::load_row_counts(connection_.get(), catalog, stop, *foreign_keys_);
}

std::expected<Catalog, std::string> MysqlConnection::load_catalog() {
  return mysql_detail::load_catalog(connection_.get(), *foreign_keys_);
}

TransactionState MysqlConnection::transaction_state() const {
  unsigned int status = 0;
  // If the server status cannot be read, the connection is reported as Idle.
  if (mariadb_get_infov(connection_.get(), MARIADB_CONNECTION_SERVER_STATUS, &status) != 0) {
    return TransactionState::Idle;
  }
  return (status & SERVER_STATUS_IN_TRANS) != 0 ? TransactionState::InTransaction
                                                : TransactionState::Idle;
}

std::string MysqlConnection::current_database() const {
  const char* database = nullptr;
  if (mariadb_get_infov(connection_.get(), MARIADB_CONNECTION_SCHEMA, &database) != 0 ||
      database == nullptr) {
    return {};
  }
  return database;
}

void MysqlConnection::select_database(const std::string& database) {
  // An empty name or the current database skips the round trip; a failure of mysql_select_db is
  // ignored.
  if (!database.empty() && database != current_database()) {
    (void)mysql_select_db(connection_.get(), database.c_str());
  }
}

MysqlCancelHandle MysqlConnection::cancel_handle() const {
  return MysqlCancelHandle{options_, connection_id_};
}

void MysqlCancelHandle::fire() const {
  (void)mysql_detail::kill_query(options, connection_id);
  // kill_query uses the client library on the calling thread; mysql_thread_end releases that
  // thread's library state afterwards.
  mysql_thread_end();
}

}  // namespace db_client
