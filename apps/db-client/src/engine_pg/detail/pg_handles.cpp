#include "engine_pg/detail/pg_handles.h"

namespace db_client::pg_detail {

std::string trimmed_error(const char* text) {
  std::string message = text == nullptr ? "" : text;
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
    message.pop_back();
  }
  return message;
}

std::string result_error(PGconn* connection, const PGresult* result) {
  std::string message = result == nullptr ? "" : trimmed_error(PQresultErrorMessage(result));
  if (message.empty()) {
    message = trimmed_error(PQerrorMessage(connection));
  }
  return message;
}

}  // namespace db_client::pg_detail
