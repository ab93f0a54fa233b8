// Thin RAII layer over Connector/C shared by the connection, the catalog loader and the
// cancel thread. Every failure becomes the client library's error text.
#pragma once

#include <mysql.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine_mysql/mysql_options.h"

namespace db_client::mysql_detail {

struct ClientCloser {
  void operator()(MYSQL* connection) const;
};
using ClientHandle = std::unique_ptr<MYSQL, ClientCloser>;

struct ResultCloser {
  void operator()(MYSQL_RES* result) const;
};
using ResultHandle = std::unique_ptr<MYSQL_RES, ResultCloser>;

// Opens a connection with `options` (TCP, utf8mb4, TLS as the options' mode says, keepalives)
// through Connector/C's non-blocking connect, asking `stop` (when given) at least every
// 100 ms and giving up after kMysqlConnectTimeoutSeconds. Unless the certificate is verified
// (which is the one mode where Connector/C refuses a server without TLS before authenticating)
// the password plugins that send the password as it is (mysql_clear_password, dialog) are
// refused; Require refuses an unencrypted connection once it is made. Connection failures are worded for a person ("connection refused by h:p", "timed
// out connecting to h:p", "the server closed the connection"). Safe to call from any thread.
std::expected<ClientHandle, std::string> connect_client(const MysqlOptions& options,
                                                        const StopConnecting& stop = {});

// The client library's text for the last failure on `connection`; a connection lost to the
// server gives "the server closed the connection".
std::string client_error(MYSQL* connection);

// The last failure on `connection` lost it: it will never run another statement.
bool connection_lost(MYSQL* connection);

// Opens a second connection with `options` and sends "KILL QUERY <connection_id>"; returns
// whether the server accepted the statement. Blocks until the server answers.
bool kill_query(const MysqlOptions& options, std::uint64_t connection_id);

// One row of a text-protocol result; nullopt cells are SQL NULL.
using TextRow = std::vector<std::optional<std::string>>;

// Runs `sql` and returns every row of its result (no rows for a statement without one).
std::expected<std::vector<TextRow>, std::string> query_rows(MYSQL* connection,
                                                            std::string_view sql);

}  // namespace db_client::mysql_detail
