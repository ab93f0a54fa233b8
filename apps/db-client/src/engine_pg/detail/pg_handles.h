// Owning handles for libpq objects, and libpq's error texts as our messages.
#pragma once

#include <libpq-fe.h>

#include <memory>
#include <string>

namespace db_client::pg_detail {

struct ResultDeleter {
  void operator()(PGresult* result) const { PQclear(result); }
};
using ResultHandle = std::unique_ptr<PGresult, ResultDeleter>;

struct ConnectionDeleter {
  void operator()(PGconn* connection) const { PQfinish(connection); }
};
using ConnectionHandle = std::unique_ptr<PGconn, ConnectionDeleter>;

// libpq's text without its trailing line break(s).
std::string trimmed_error(const char* text);
// The result's error text, or the connection's when the result carries none (or is null).
std::string result_error(PGconn* connection, const PGresult* result);

}  // namespace db_client::pg_detail
