/*
 * Turns names and cell values into SQL text for one engine by quoting them. Identifiers get the
 * engine's quote character with that character doubled inside. Values become NULL, bare numbers,
 * hex binary literals or single-quoted text.
 */
#include "model/sql_literal.h"

#include <cmath>
#include <variant>

#include "model/csv_writer.h"

namespace db_client {

std::string quoted_identifier(std::string_view name, Engine engine) {
  // MySQL quotes names with a backtick and the other engines with a double quote, so `a"b` stays
  // as it is on MySQL but becomes "a""b" elsewhere.
  const char quote = engine == Engine::Mysql ? '`' : '"';
  std::string out(1, quote);
  for (const char character : name) {
    if (character == quote) {
      out.push_back(quote);
    }
    out.push_back(character);
  }
  out.push_back(quote);
  return out;
}

std::string sql_literal(const CellValue& cell, Engine engine) {
  if (std::holds_alternative<NullCell>(cell)) {
    return "NULL";
  }
  if (std::holds_alternative<std::int64_t>(cell)) {
    return cell_text(cell);
  }
  // Infinite and NaN doubles skip this branch and end up as quoted text below.
  if (const auto* real = std::get_if<double>(&cell); real != nullptr && std::isfinite(*real)) {
    return csv_cell_text(cell);
  }
  const auto* bytes = std::get_if<BytesCell>(&cell);
  // A BytesCell whose bytes() is null takes the quoted-text path below, like any other cell that
  // is not binary.
  if (const std::string* kept = bytes != nullptr ? bytes->bytes() : nullptr) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string hex;
    for (const char byte : *kept) {
      // Each byte becomes two upper-case hex digits, high half first, so byte 0xA5 gives "A5".
      hex += {kHex[static_cast<unsigned char>(byte) >> 4], kHex[static_cast<unsigned char>(byte) & 15]};
    }
    return engine == Engine::Postgres ? "'\\x" + hex + "'::bytea" : "X'" + hex + "'";
  }
  std::string out = "'";
  for (const char character : cell_text(cell)) {
    // A quote becomes '' on every engine; on MySQL a backslash also becomes \\.
    if (character == '\'' || (character == '\\' && engine == Engine::Mysql)) {
      out.push_back(character);
    }
    out.push_back(character);
  }
  out.push_back('\'');
  return out;
}


}  // namespace db_client
