/*
 * Checks a row filter section by section, using sql_sections to set quoted text and comments
 * apart, so that only code sections count toward semicolons and parentheses. The file also builds
 * the condition that matches one column's value.
 */
#include "model/row_filter.h"

#include <cstddef>
#include <variant>

#include "model/sql_literal.h"
#include "model/sql_sections.h"

namespace db_client {

std::expected<void, std::string> check_row_filter(std::string_view condition) {
  std::size_t depth = 0;
  for (const SqlSection& section : sql_sections(condition)) {
    // An unterminated line comment is let through; any other unterminated section is reported as
    // an open quote when quoted, else as an open block comment.
    if (!section.terminated && section.kind != SqlSectionKind::LineComment) {
      return std::unexpected(std::string(section.kind == SqlSectionKind::Quoted
                                             ? "The filter leaves a quote open"
                                             : "The filter leaves a /* comment open"));
    }
    if (section.kind != SqlSectionKind::Code) {
      continue;
    }
    for (const char character : condition.substr(section.begin, section.end - section.begin)) {
      if (character == ';') {
        return std::unexpected(
            std::string("The filter is one condition: a \";\" would start another statement"));
      }
      if (character == '(') {
        ++depth;
      } else if (character == ')') {
        // The depth is checked before it goes down, so "a) OR (b" fails at its first ")" even
        // though the counts balance.
        if (depth == 0) {
          return std::unexpected(std::string("The filter closes a parenthesis it never opened"));
        }
        --depth;
      }
    }
  }
  if (depth > 0) {
    return std::unexpected(std::string("The filter leaves a parenthesis open"));
  }
  return {};
}

std::string equality_condition(std::string_view column, const CellValue& cell, Engine engine) {
  const std::string name = quoted_identifier(column, engine);
  // NULL never compares equal with "=", so it needs IS NULL.
  if (std::holds_alternative<NullCell>(cell)) {
    return name + " IS NULL";
  }
  return name + " = " + sql_literal(cell, engine);
}

}  // namespace db_client
