// Owning handles for libpq objects, and libpq's error texts as our one-line messages.
#pragma once

#include <libpq-fe.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace db_client::pg_detail {

struct ResultDeleter {
  void operator()(PGresult* result) const { PQclear(result); }
};
using ResultHandle = std::unique_ptr<PGresult, ResultDeleter>;

struct ConnectionDeleter {
  void operator()(PGconn* connection) const { PQfinish(connection); }
};
using ConnectionHandle = std::unique_ptr<PGconn, ConnectionDeleter>;

// The text the user ran and where in it the statement sent to the server starts, so that an
// error position the server reports can be told as line and column of the user's text.
struct StatementSource {
  std::string_view text;
  std::size_t sent_offset = 0;  // bytes of `text` before the sent statement
};

// libpq's text on one line: every run of white space that holds a line break or a tab becomes
// one space, and white space at both ends is dropped.
std::string one_line(std::string_view text);

// The failure of `result` on one line. A server error gives its primary message (without the
// severity), then " (line L, column C)" when it points into `source`, then " DETAIL: " and
// " HINT: " with those fields when present. Failures of libpq itself (no server fields) give
// the result's text, or the connection's when the result carries none (or is null).
std::string result_error(PGconn* connection, const PGresult* result,
                         const StatementSource* source = nullptr);

}  // namespace db_client::pg_detail
