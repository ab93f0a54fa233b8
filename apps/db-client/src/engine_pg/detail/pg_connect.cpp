/*
 * Opens a libpq connection without blocking, so that a waiting loop can check a stop callback and
 * a deadline, and rewords libpq's failure text for a person. connect turns the settings into
 * null-terminated keyword and value arrays and starts the connection. It then alternates a poll on
 * the socket, in 100 ms slices, with PQconnectPoll until libpq reports success or failure. The
 * host and port read back from the settings serve only to word the failures.
 */
#include "engine_pg/detail/pg_connect.h"

#include <poll.h>

#include <cerrno>
#include <charconv>
#include <chrono>

#include "model/connection_texts.h"

namespace db_client::pg_detail {
namespace {

// This is the longest wait between two checks of stop and of the deadline, so a cancel is noticed
// within about 100 ms.
constexpr int kPollSliceMs = 100;

// The first entry with the keyword wins, and a missing keyword gives an empty view.
std::string_view setting(const std::vector<PgSetting>& settings, std::string_view keyword) {
  for (const PgSetting& entry : settings) {
    if (entry.keyword == keyword) {
      return entry.value;
    }
  }
  return {};
}

}  // namespace

std::string connection_failure_text(std::string_view libpq_text, std::string_view host,
                                    std::uint16_t port) {
  // The causes are matched by substrings of libpq's message, in this order; a text that matches
  // none is only flattened by one_line.
  if (libpq_text.find("Connection refused") != std::string_view::npos) {
    return connection_refused_text(host, port);
  }
  if (libpq_text.find("timeout expired") != std::string_view::npos ||
      libpq_text.find("Connection timed out") != std::string_view::npos) {
    return connect_timed_out_text(host, port);
  }
  if (libpq_text.find("server closed the connection") != std::string_view::npos ||
      libpq_text.find("no connection to the server") != std::string_view::npos ||
      libpq_text.find("Connection reset by peer") != std::string_view::npos ||
      libpq_text.find("SSL SYSCALL error: EOF detected") != std::string_view::npos) {
    return std::string(kServerClosedText);
  }
  return one_line(libpq_text);
}

std::expected<ConnectionHandle, std::string> connect(const std::vector<PgSetting>& settings,
                                                     const StopConnecting& stop) {
  // The pointer arrays borrow the settings' strings, which outlive the call; libpq reads each list
  // up to its null pointer.
  std::vector<const char*> keywords;
  std::vector<const char*> values;
  for (const auto& entry : settings) {
    keywords.push_back(entry.keyword.c_str());
    values.push_back(entry.value.c_str());
  }
  keywords.push_back(nullptr);
  values.push_back(nullptr);
  const std::string_view host = setting(settings, "host");
  const std::string_view port_text = setting(settings, "port");
  // A missing or non-numeric port leaves 0, which then shows only in the failure wording.
  std::uint16_t port = 0;
  (void)std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);

  // expand_dbname 0: a database name is only ever a name, never a connection string.
  ConnectionHandle connection(PQconnectStartParams(keywords.data(), values.data(), 0));
  if (!connection) {
    return std::unexpected("out of memory while connecting to PostgreSQL");
  }
  PGconn* raw = connection.get();
  // One deadline covers the whole handshake across every poll round, not each wait.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(kPgConnectTimeoutSeconds);
  // libpq's protocol: the first wait after PQconnectStart is for writing.
  PostgresPollingStatusType status =
      PQstatus(raw) == CONNECTION_BAD ? PGRES_POLLING_FAILED : PGRES_POLLING_WRITING;
  // Each round waits for the direction libpq last asked for, then lets PQconnectPoll advance; it
  // can answer reading, writing, ok or failed.
  while (status != PGRES_POLLING_OK) {
    if (status == PGRES_POLLING_FAILED) {
      return std::unexpected(connection_failure_text(PQerrorMessage(raw), host, port));
    }
    // libpq may move to another address between two polls: ask for the socket each time.
    pollfd waiting{PQsocket(raw),
                   static_cast<short>(status == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
    for (;;) {
      if (stop && stop()) {
        return std::unexpected(std::string(kConnectCancelledText));
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        return std::unexpected(connect_timed_out_text(host, port));
      }
      const int ready = ::poll(&waiting, 1, kPollSliceMs);
      // A poll that returns 0 (the slice elapsed) or fails with EINTR loops back to check stop and
      // the deadline again; readiness or any other poll error hands over to PQconnectPoll.
      if (ready > 0 || (ready < 0 && errno != EINTR)) {
        break;  // a poll failure is left to PQconnectPoll to report
      }
    }
    status = PQconnectPoll(raw);
  }
  // Only a connection that PQconnectPoll reported as established gets here.
  return connection;
}

}  // namespace db_client::pg_detail
