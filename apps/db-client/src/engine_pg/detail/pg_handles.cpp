/*
 * Turns libpq error reports into one-line messages. one_line folds white space, and result_error
 * takes the server's primary message, adds the line and column of the error in the user's text
 * through position_text, then adds the detail and hint fields. When the result has no primary
 * field, the result's error text is used instead, or the connection's text when that is empty.
 */
#include "engine_pg/detail/pg_handles.h"

#include <algorithm>
#include <charconv>

namespace db_client::pg_detail {
namespace {

bool is_space(char character) {
  return character == ' ' || character == '\n' || character == '\t' || character == '\r' ||
         character == '\v' || character == '\f';
}

bool is_utf8_continuation(char character) {
  return (static_cast<unsigned char>(character) & 0xC0) == 0x80;
}

// " (line L, column C)" for the server's 1-based character position in the sent statement,
// counted in the user's whole text; empty when the position is unreadable.
std::string position_text(const char* position_field, const StatementSource& source) {
  std::size_t position = 0;
  const std::string_view digits(position_field);
  // from_chars rejects empty, non-digit or overflowing text, and a position of 0 is treated as
  // unreadable too.
  if (std::from_chars(digits.data(), digits.data() + digits.size(), position).ec != std::errc() ||
      position == 0) {
    return "";
  }
  // The server counts characters, not bytes: skip position - 1 of them in the sent statement.
  std::size_t end = std::min(source.sent_offset, source.text.size());
  // Each skipped character is a lead byte plus its continuation bytes; the walk stops at the end
  // of the text when the position runs past it.
  for (std::size_t skipped = 0; skipped + 1 < position && end < source.text.size(); ++skipped) {
    ++end;
    while (end < source.text.size() && is_utf8_continuation(source.text[end])) {
      ++end;
    }
  }
  std::size_t line = 1;
  std::size_t column = 1;
  for (std::size_t index = 0; index < end; ++index) {
    if (source.text[index] == '\n') {
      ++line;
      column = 1;
    } else if (!is_utf8_continuation(source.text[index])) {
      ++column;
    }
  }
  return " (line " + std::to_string(line) + ", column " + std::to_string(column) + ")";
}

}  // namespace

std::string one_line(std::string_view text) {
  std::string line;
  line.reserve(text.size());
  std::size_t index = 0;
  while (index < text.size()) {
    if (!is_space(text[index])) {
      line += text[index++];
      continue;
    }
    const std::size_t run_start = index;
    bool breaks = false;
    while (index < text.size() && is_space(text[index])) {
      breaks = breaks || text[index] != ' ';
      ++index;
    }
    // A run of white space at either end is dropped. A run of only spaces inside the text is kept
    // as it is, so two spaces between words stay two, while a newline with indentation becomes one
    // space.
    if (run_start == 0 || index == text.size()) {
      continue;
    }
    if (breaks) {
      line += ' ';
    } else {
      line.append(text.substr(run_start, index - run_start));
    }
  }
  return line;
}

std::string result_error(PGconn* connection, const PGresult* result,
                         const StatementSource* source) {
  const char* primary =
      result == nullptr ? nullptr : PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
  if (primary == nullptr) {
    std::string message = result == nullptr ? "" : one_line(PQresultErrorMessage(result));
    if (message.empty()) {
      message = one_line(PQerrorMessage(connection));
    }
    return message;
  }
  std::string message = one_line(primary);
  const char* position = PQresultErrorField(result, PG_DIAG_STATEMENT_POSITION);
  if (position != nullptr && source != nullptr) {
    message += position_text(position, *source);
  }
  if (const char* detail = PQresultErrorField(result, PG_DIAG_MESSAGE_DETAIL)) {
    message += " DETAIL: " + one_line(detail);
  }
  if (const char* hint = PQresultErrorField(result, PG_DIAG_MESSAGE_HINT)) {
    message += " HINT: " + one_line(hint);
  }
  return message;
}

}  // namespace db_client::pg_detail
