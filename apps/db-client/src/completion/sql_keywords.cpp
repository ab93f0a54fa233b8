/*
 * Holds the keyword table that completion offers, and looks words up in it without regard to ASCII
 * case. sql_keywords hands out the array unchanged, so the table's order is the order in which
 * keywords are offered. Lookup scans all 72 entries, comparing lengths and then letters.
 */
#include "completion/sql_keywords.h"

#include <algorithm>
#include <array>

namespace db_client {
namespace {

// Clause words first: they are the ones typed most.
constexpr std::array<std::string_view, 72> kKeywords = {
    "SELECT",    "FROM",     "WHERE",   "JOIN",     "LEFT",      "RIGHT",    "INNER",
    "OUTER",     "FULL",     "CROSS",   "NATURAL",  "ON",        "USING",    "GROUP",
    "BY",        "ORDER",    "HAVING",  "LIMIT",    "OFFSET",    "UNION",    "INTERSECT",
    "EXCEPT",    "ALL",      "DISTINCT", "AS",      "AND",       "OR",       "NOT",
    "NULL",      "IS",       "IN",      "EXISTS",   "BETWEEN",   "LIKE",     "CASE",
    "WHEN",      "THEN",     "ELSE",    "END",      "ASC",       "DESC",     "INSERT",
    "INTO",      "VALUES",   "UPDATE",  "SET",      "DELETE",    "CREATE",   "TABLE",
    "VIEW",      "INDEX",    "DROP",    "ALTER",    "ADD",       "COLUMN",   "PRIMARY",
    "KEY",       "FOREIGN",  "REFERENCES", "DEFAULT", "UNIQUE",  "CHECK",    "WITH",
    "RECURSIVE", "RETURNING", "BEGIN",  "COMMIT",   "ROLLBACK",  "EXPLAIN",  "TRUE",
    "FALSE",     "WINDOW",
};

// The four-iterator std::equal treats strings of different lengths as unequal before comparing any
// letters.
bool equal_ignoring_ascii_case(std::string_view left, std::string_view right) {
  return std::equal(left.begin(), left.end(), right.begin(), right.end(), [](char a, char b) {
    const auto lower = [](char byte) {
      return (byte >= 'A' && byte <= 'Z') ? static_cast<char>(byte - 'A' + 'a') : byte;
    };
    return lower(a) == lower(b);
  });
}

}  // namespace

std::span<const std::string_view> sql_keywords() {
  // The array has static storage, so the returned span stays valid for the whole program.
  return kKeywords;
}

bool is_sql_keyword(std::string_view word) {
  // A linear scan, so any case of a keyword, such as "select" or "Select", matches "SELECT".
  return std::any_of(kKeywords.begin(), kKeywords.end(), [word](std::string_view keyword) {
    return equal_ignoring_ascii_case(keyword, word);
  });
}

}  // namespace db_client
