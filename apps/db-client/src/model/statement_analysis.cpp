#include "model/statement_analysis.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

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

constexpr std::array<std::string_view, 12> kConfirmKeywords = {
    "ALTER",    "CREATE", "DELETE", "DROP",  "INSERT", "INTO",
    "REPLACE", "TRUNCATE", "UPDATE", "MERGE",  "GRANT", "REVOKE"};

bool is_ascii_letter(char byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

char ascii_upper(char byte) {
  return (byte >= 'a' && byte <= 'z') ? static_cast<char>(byte - 'a' + 'A') : byte;
}

std::size_t masked_statement_count(std::string_view masked) {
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

// The masked text as the WITH rule reads it: names (runs of letters, digits, "_", "$" and
// non-ASCII bytes, upper-cased), parentheses, commas, and any other character as itself.
struct Token {
  enum class Kind : std::uint8_t { Name, Open, Close, Comma, Other } kind = Kind::Other;
  std::string name;
};

bool is_name_byte(char byte) {
  return is_ascii_letter(byte) || (byte >= '0' && byte <= '9') || byte == '_' || byte == '$' ||
         static_cast<unsigned char>(byte) >= 0x80;
}

std::vector<Token> tokenize(std::string_view masked) {
  std::vector<Token> tokens;
  std::size_t position = 0;
  while (position < masked.size()) {
    const char byte = masked[position];
    if (is_name_byte(byte)) {
      Token token{Token::Kind::Name, {}};
      while (position < masked.size() && is_name_byte(masked[position])) {
        token.name.push_back(ascii_upper(masked[position]));
        ++position;
      }
      tokens.push_back(std::move(token));
      continue;
    }
    ++position;
    if (byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r' || byte == ';') {
      continue;
    }
    tokens.push_back({byte == '('   ? Token::Kind::Open
                      : byte == ')' ? Token::Kind::Close
                      : byte == ',' ? Token::Kind::Comma
                                    : Token::Kind::Other,
                      {}});
  }
  return tokens;
}

bool is_name(const std::vector<Token>& tokens, std::size_t index,
             std::initializer_list<std::string_view> names) {
  return index < tokens.size() && tokens[index].kind == Token::Kind::Name &&
         std::find(names.begin(), names.end(), tokens[index].name) != names.end();
}

// The index after the parentheses opened at `open`; none when they never close.
std::optional<std::size_t> after_parentheses(const std::vector<Token>& tokens, std::size_t open) {
  std::size_t depth = 0;
  for (std::size_t index = open; index < tokens.size(); ++index) {
    if (tokens[index].kind == Token::Kind::Open) {
      ++depth;
    } else if (tokens[index].kind == Token::Kind::Close && --depth == 0) {
      return index + 1;
    }
  }
  return std::nullopt;
}

// The first index at or after `index` that is not an opening parenthesis.
std::size_t skip_opens(const std::vector<Token>& tokens, std::size_t index) {
  while (index < tokens.size() && tokens[index].kind == Token::Kind::Open) {
    ++index;
  }
  return index;
}

// WITH [RECURSIVE] name [(columns)] AS [[NOT] MATERIALIZED] (body) [, ...] statement: true
// when every body and the statement are queries. Anything not read as this shape (a
// clause after a body, unbalanced parentheses) is not known to be a query.
bool with_parts_are_queries(const std::vector<Token>& tokens) {
  std::size_t index = 1;
  if (is_name(tokens, index, {"RECURSIVE"})) {
    ++index;
  }
  for (;;) {
    // The body is the parenthesis after AS or MATERIALIZED; a column list is skipped.
    while (index < tokens.size() &&
           !(tokens[index].kind == Token::Kind::Open &&
             is_name(tokens, index - 1, {"AS", "MATERIALIZED"}))) {
      if (tokens[index].kind == Token::Kind::Close) {
        return false;
      }
      if (tokens[index].kind == Token::Kind::Open) {
        const std::optional<std::size_t> after = after_parentheses(tokens, index);
        if (!after) {
          return false;
        }
        index = *after;
        continue;
      }
      ++index;
    }
    if (index >= tokens.size() ||
        !is_name(tokens, skip_opens(tokens, index), {"SELECT", "VALUES", "TABLE", "WITH"})) {
      return false;
    }
    const std::optional<std::size_t> after = after_parentheses(tokens, index);
    if (!after) {
      return false;
    }
    index = *after;
    if (index < tokens.size() && tokens[index].kind == Token::Kind::Comma) {
      ++index;
      continue;
    }
    return is_name(tokens, skip_opens(tokens, index), {"SELECT", "VALUES", "TABLE"});
  }
}

}  // namespace

std::size_t statement_count(std::string_view sql) {
  return masked_statement_count(detail::mask_sql(sql));
}

bool requires_confirmation(std::string_view sql) {
  const std::string masked = detail::mask_sql(sql);
  if (masked_statement_count(masked) != 1) {
    return true;
  }
  bool starts_with_with = false;
  bool any_word = false;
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
    std::transform(word.begin(), word.end(), word.begin(), ascii_upper);
    if (!any_word) {
      starts_with_with = word == "WITH";
      any_word = true;
    }
    if (std::find(kConfirmKeywords.begin(), kConfirmKeywords.end(), word) !=
        kConfirmKeywords.end()) {
      return true;
    }
  }
  if (starts_with_with) {
    return !with_parts_are_queries(tokenize(masked));
  }
  // No word at all: nothing recognisable to run, so the user decides.
  return !any_word;
}

}  // namespace db_client
