#include "model/statement_analysis.h"

#include <algorithm>
#include <array>
#include <string>

#include "model/detail/sql_mask.h"
#include "model/query_result.h"
#include "model/sql_sections.h"

namespace db_client {
namespace detail {

std::string mask_sql(std::string_view sql) {
  std::string masked;
  masked.reserve(sql.size());
  for (const SqlSection& section : sql_sections(sql)) {
    switch (section.kind) {
      case SqlSectionKind::Code:
        masked.append(sql.substr(section.begin, section.end - section.begin));
        break;
      case SqlSectionKind::Quoted:
        masked.push_back(' ');
        break;
      case SqlSectionKind::LineComment:
      case SqlSectionKind::BlockComment:
        // A comment that runs to the end of the text adds nothing.
        if (section.terminated) {
          masked.push_back(' ');
        }
        break;
    }
  }
  return masked;
}

}  // namespace detail

namespace {

constexpr std::array<std::string_view, 11> kConfirmKeywords = {
    "ALTER",    "CREATE", "DELETE", "DROP",  "INSERT", "REPLACE",
    "TRUNCATE", "UPDATE", "MERGE",  "GRANT", "REVOKE"};

bool is_ascii_letter(char byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

std::size_t statement_count(std::string_view masked) {
  std::size_t count = 0;
  for (;;) {
    const std::size_t separator = masked.find(';');
    if (!is_blank_statement(masked.substr(0, separator))) {
      ++count;
    }
    if (separator == std::string_view::npos) {
      return count;
    }
    masked.remove_prefix(separator + 1);
  }
}

}  // namespace

bool requires_confirmation(std::string_view sql) {
  const std::string masked = detail::mask_sql(sql);
  if (statement_count(masked) != 1) {
    return true;
  }
  bool first_word = true;
  std::size_t position = 0;
  while (position < masked.size()) {
    if (!is_ascii_letter(masked[position])) {
      ++position;
      continue;
    }
    const std::size_t word_start = position;
    while (position < masked.size() && is_ascii_letter(masked[position])) {
      ++position;
    }
    std::string word = masked.substr(word_start, position - word_start);
    std::transform(word.begin(), word.end(), word.begin(), [](char byte) {
      return (byte >= 'a' && byte <= 'z') ? static_cast<char>(byte - 'a' + 'A') : byte;
    });
    if (first_word && word == "WITH") {
      return true;
    }
    first_word = false;
    if (std::find(kConfirmKeywords.begin(), kConfirmKeywords.end(), word) !=
        kConfirmKeywords.end()) {
      return true;
    }
  }
  // No word at all: nothing recognisable to run, so the user decides.
  return first_word;
}

}  // namespace db_client
