#include "engine_mysql/detail/client.h"

#include <errmsg.h>
#include <poll.h>

#include <cerrno>
#include <chrono>
#include <mutex>

#include "model/connection_texts.h"
#include "model/keepalive.h"

namespace db_client::mysql_detail {
namespace {

constexpr int kPollSliceMs = 100;
// The plugins that never put the password on the wire as it is; every other one is refused
// where TLS is not guaranteed.
constexpr const char* kPluginsSafeWithoutTls =
    "mysql_native_password,client_ed25519,caching_sha2_password,sha256_password";

// mysql_init initialises the library on first use, which is not thread-safe; the cancel
// thread may be the first to connect, so initialise once, explicitly.
void init_library_once() {
  static std::once_flag once;
  std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
}

const char* or_null(const std::string& text) {
  return text.empty() ? nullptr : text.c_str();
}

void set_tls_options(MYSQL* connection, const MysqlOptions& options) {
  // A request for TLS; with Prefer, a server without it is used unencrypted. (Setting the
  // enforcement off would withdraw the request itself.)
  mysql_ssl_set(connection, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (options.tls_mode != TlsMode::Prefer) {
    my_bool enforce = 1;
    mysql_optionsv(connection, MYSQL_OPT_SSL_ENFORCE, &enforce);
  }
  my_bool verify = options.tls_mode == TlsMode::VerifyCertificate ? 1 : 0;
  mysql_optionsv(connection, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &verify);
  if (options.tls_mode == TlsMode::VerifyCertificate) {
    mysql_optionsv(connection, MYSQL_OPT_SSL_CA,
                   options.tls_ca_file.empty() ? kSystemCaFile : options.tls_ca_file.c_str());
  }
  // Connector/C refuses a server without TLS before authenticating only when it verifies the
  // certificate; with Require it falls back to plain TCP and the engine refuses the connection
  // after the fact. Until then only a verified connection is sure to be encrypted.
  if (options.tls_mode != TlsMode::VerifyCertificate) {
    mysql_optionsv(connection, MARIADB_OPT_RESTRICTED_AUTH, kPluginsSafeWithoutTls);
  }
}

void set_keepalive(MYSQL* connection, std::uint32_t dead_peer_seconds) {
  set_socket_keepalive(static_cast<int>(mysql_get_socket(connection)), dead_peer_seconds);
}

// The connect failure on `connection` worded for a person where its cause is known.
std::string connect_error(MYSQL* connection, const MysqlOptions& options) {
  std::string text = client_error(connection);
  if (mysql_errno(connection) == CR_PLUGIN_NOT_ALLOWED) {
    // The library's text names the plugin from the wrong bytes.
    return "the server asked for the password in a form that would show it on an unencrypted "
           "connection; refused (choose Verify certificate to allow it over TLS)";
  }
  if (mysql_errno(connection) == CR_CONN_HOST_ERROR ||
      mysql_errno(connection) == CR_CONNECTION_ERROR) {
    if (text.ends_with("(" + std::to_string(ECONNREFUSED) + ")")) {
      return connection_refused_text(options.host, options.port);
    }
    if (text.ends_with("(" + std::to_string(ETIMEDOUT) + ")") ||
        text.ends_with("(" + std::to_string(EINPROGRESS) + ")")) {
      return connect_timed_out_text(options.host, options.port);
    }
  }
  return text;
}

// What the non-blocking call waits for, as poll events.
short poll_events(int status) {
  short events = 0;
  if ((status & MYSQL_WAIT_READ) != 0) {
    events |= POLLIN;
  }
  if ((status & MYSQL_WAIT_WRITE) != 0) {
    events |= POLLOUT;
  }
  if ((status & MYSQL_WAIT_EXCEPT) != 0) {
    events |= POLLPRI;
  }
  return events;
}

}  // namespace

void ClientCloser::operator()(MYSQL* connection) const {
  mysql_close(connection);
}

void ResultCloser::operator()(MYSQL_RES* result) const {
  mysql_free_result(result);
}

std::string client_error(MYSQL* connection) {
  const std::string_view text = mysql_error(connection);
  const unsigned code = mysql_errno(connection);
  // Over TLS the end of the connection shows as the TLS library's "unexpected eof".
  if (code == CR_SERVER_GONE_ERROR || code == CR_SERVER_LOST || code == CR_SERVER_LOST_EXTENDED ||
      (code == CR_SSL_CONNECTION_ERROR && text.find("unexpected eof") != std::string_view::npos)) {
    return std::string(kServerClosedText);
  }
  return std::string(text);
}

bool connection_lost(MYSQL* connection) {
  const unsigned code = mysql_errno(connection);
  return code == CR_SERVER_GONE_ERROR || code == CR_SERVER_LOST ||
         code == CR_SERVER_LOST_EXTENDED || code == CR_SSL_CONNECTION_ERROR;
}

std::expected<ClientHandle, std::string> connect_client(const MysqlOptions& options,
                                                        const StopConnecting& stop) {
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
  mysql_optionsv(raw, MYSQL_OPT_PROTOCOL, &protocol);
  mysql_optionsv(raw, MYSQL_OPT_CONNECT_TIMEOUT, &connect_timeout);
  mysql_optionsv(raw, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  mysql_optionsv(raw, MYSQL_OPT_NONBLOCK, 0);
  set_tls_options(raw, options);

  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(kMysqlConnectTimeoutSeconds);
  MYSQL* connected = nullptr;
  int status = mysql_real_connect_start(&connected, raw, options.host.c_str(),
                                        or_null(options.user), or_null(options.password),
                                        or_null(options.database), options.port, nullptr, 0);
  while (status != 0) {
    pollfd waiting{static_cast<int>(mysql_get_socket(raw)), poll_events(status), 0};
    const auto library_deadline =
        (status & MYSQL_WAIT_TIMEOUT) != 0
            ? std::chrono::steady_clock::now() +
                  std::chrono::milliseconds(mysql_get_timeout_value_ms(raw))
            : deadline;
    int happened = 0;
    for (;;) {
      if (stop && stop()) {
        return std::unexpected(std::string(kConnectCancelledText));
      }
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) {
        return std::unexpected(connect_timed_out_text(options.host, options.port));
      }
      if (now >= library_deadline) {
        happened = MYSQL_WAIT_TIMEOUT;
        break;
      }
      const int ready = ::poll(&waiting, 1, kPollSliceMs);
      if (ready > 0) {
        happened = ((waiting.revents & (POLLIN | POLLHUP | POLLERR)) != 0 ? MYSQL_WAIT_READ : 0) |
                   ((waiting.revents & POLLOUT) != 0 ? MYSQL_WAIT_WRITE : 0) |
                   ((waiting.revents & POLLPRI) != 0 ? MYSQL_WAIT_EXCEPT : 0);
        break;
      }
    }
    status = mysql_real_connect_cont(&connected, raw, happened);
  }
  if (connected == nullptr) {
    return std::unexpected(connect_error(raw, options));
  }
  if (options.tls_mode != TlsMode::Prefer && mysql_get_ssl_cipher(raw) == nullptr) {
    return std::unexpected("the server does not offer TLS, which the connection requires");
  }
  set_keepalive(raw, options.dead_peer_seconds);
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
