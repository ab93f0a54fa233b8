#include "completion/name_match.h"

#include <cstddef>

#include "completion/sql_keywords.h"

namespace db_client {
namespace {

constexpr std::size_t kMaxAbbreviation = 24;

char ascii_lower(char byte) {
  return (byte >= 'A' && byte <= 'Z') ? static_cast<char>(byte - 'A' + 'a') : byte;
}

bool is_upper(char byte) { return byte >= 'A' && byte <= 'Z'; }
bool is_lower_or_digit(char byte) { return (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9'); }

// Where the words of a name begin: its start, after each "_", and at an upper-case letter
// that follows a lower-case one or a digit.
bool starts_word(std::string_view name, std::size_t at) {
  if (at == 0) {
    return name[0] != '_';
  }
  const char before = name[at - 1];
  const char here = name[at];
  if (here == '_') {
    return false;
  }
  return before == '_' || (is_upper(here) && is_lower_or_digit(before));
}

// Can typed[from..] be split into pieces that each begin a word of name[at..], in order,
// each piece staying within its word?
bool match_word_starts(std::string_view typed, std::size_t from, std::string_view name,
                       std::size_t at) {
  if (from == typed.size()) {
    return true;
  }
  for (std::size_t start = at; start < name.size(); ++start) {
    if (!starts_word(name, start) || ascii_lower(name[start]) != ascii_lower(typed[from])) {
      continue;
    }
    // Take as much of this word as matches, then let the rest begin a later word; longer
    // pieces first, because they are the likelier reading.
    std::size_t length = 1;
    while (from + length < typed.size() && start + length < name.size() &&
           name[start + length] != '_' && !starts_word(name, start + length) &&
           ascii_lower(name[start + length]) == ascii_lower(typed[from + length])) {
      ++length;
    }
    for (; length > 0; --length) {
      if (match_word_starts(typed, from + length, name, start + length)) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

bool starts_with_ignoring_case(std::string_view typed, std::string_view name) {
  if (typed.size() > name.size()) {
    return false;
  }
  for (std::size_t at = 0; at < typed.size(); ++at) {
    if (ascii_lower(typed[at]) != ascii_lower(name[at])) {
      return false;
    }
  }
  return true;
}

std::optional<NameMatch> match_name(std::string_view typed, std::string_view name) {
  if (starts_with_ignoring_case(typed, name)) {
    return NameMatch::Prefix;
  }
  // Typed texts longer than any sensible abbreviation are not split into word starts, which
  // keeps the search small whatever the names.
  if (typed.size() <= kMaxAbbreviation && match_word_starts(typed, 0, name, 0)) {
    return NameMatch::WordStart;
  }
  return std::nullopt;
}

std::string sql_name(std::string_view name, Engine engine) {
  bool plain = !name.empty() && !(name[0] >= '0' && name[0] <= '9') && !is_sql_keyword(name);
  for (const char byte : name) {
    plain = plain && (is_lower_or_digit(byte) || byte == '_' || byte == '$');
  }
  if (plain) {
    return std::string(name);
  }
  const char quote = engine == Engine::Mysql ? '`' : '"';
  std::string quoted(1, quote);
  for (const char byte : name) {
    quoted.push_back(byte);
    if (byte == quote) {
      quoted.push_back(quote);
    }
  }
  quoted.push_back(quote);
  return quoted;
}

}  // namespace db_client
