#include "engine_mysql/detail/client.h"

#include <mutex>

namespace db_client::mysql_detail {
namespace {

// mysql_init initialises the library on first use, which is not thread-safe; the cancel
// thread may be the first to connect, so initialise once, explicitly.
void init_library_once() {
  static std::once_flag once;
  std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
}

const char* or_null(const std::string& text) {
  return text.empty() ? nullptr : text.c_str();
}

}  // namespace

void ClientCloser::operator()(MYSQL* connection) const {
  mysql_close(connection);
}

void ResultCloser::operator()(MYSQL_RES* result) const {
  mysql_free_result(result);
}

std::string client_error(MYSQL* connection) {
  return mysql_error(connection);
}

std::expected<ClientHandle, std::string> connect_client(const MysqlOptions& options) {
  init_library_once();
  ClientHandle connection(mysql_init(nullptr));
  if (!connection) {
    return std::unexpected("MySQL client library could not allocate a connection");
  }
  MYSQL* raw = connection.get();
  // The C library takes "localhost" to mean its Unix socket; a profile names a host and a
  // port, so the connection goes over TCP whatever the host is.
  unsigned protocol = MYSQL_PROTOCOL_TCP;
  unsigned connect_timeout = kMysqlConnectTimeoutSeconds;
  // Profiles carry no CA, so the certificate cannot be verified; TLS still keeps the
  // password exchange and the data off the wire in clear. A server without TLS is used
  // unencrypted: the request falls back rather than failing.
  my_bool verify_certificate = 0;
  mysql_optionsv(raw, MYSQL_OPT_PROTOCOL, &protocol);
  mysql_optionsv(raw, MYSQL_OPT_CONNECT_TIMEOUT, &connect_timeout);
  mysql_optionsv(raw, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  mysql_ssl_set(raw, nullptr, nullptr, nullptr, nullptr, nullptr);
  mysql_optionsv(raw, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &verify_certificate);
  if (mysql_real_connect(raw, options.host.c_str(), or_null(options.user),
                         or_null(options.password), or_null(options.database), options.port,
                         nullptr, 0) == nullptr) {
    return std::unexpected(client_error(raw));
  }
  return connection;
}

bool kill_query(const MysqlOptions& options, std::uint64_t connection_id) {
  auto connection = connect_client(options);
  if (!connection) {
    return false;
  }
  std::string statement = "KILL QUERY " + std::to_string(connection_id);
  return mysql_real_query(connection->get(), statement.data(), statement.size()) == 0;
}

std::expected<std::vector<TextRow>, std::string> query_rows(MYSQL* connection,
                                                            std::string_view sql) {
  if (mysql_real_query(connection, sql.data(), sql.size()) != 0) {
    return std::unexpected(client_error(connection));
  }
  ResultHandle result(mysql_store_result(connection));
  std::vector<TextRow> rows;
  if (!result) {
    if (mysql_field_count(connection) != 0) {
      return std::unexpected(client_error(connection));
    }
    return rows;
  }
  unsigned column_count = mysql_num_fields(result.get());
  rows.reserve(mysql_num_rows(result.get()));
  while (MYSQL_ROW raw_row = mysql_fetch_row(result.get())) {
    unsigned long* lengths = mysql_fetch_lengths(result.get());
    TextRow& row = rows.emplace_back();
    row.reserve(column_count);
    for (unsigned column = 0; column < column_count; ++column) {
      if (raw_row[column] == nullptr) {
        row.emplace_back(std::nullopt);
      } else {
        row.emplace_back(std::in_place, raw_row[column], lengths[column]);
      }
    }
  }
  return rows;
}

}  // namespace db_client::mysql_detail
