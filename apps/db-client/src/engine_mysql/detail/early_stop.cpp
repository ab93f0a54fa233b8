#include "engine_mysql/detail/early_stop.h"

#include <array>
#include <string>

#include "model/statement_analysis.h"

namespace db_client::mysql_detail {
namespace {

// The leading run of ASCII letters, upper-cased; empty when the text starts otherwise (a
// comment or a parenthesis), which keeps such statements on the safe side.
std::string first_word(std::string_view text) {
  std::string word;
  for (char character : text) {
    if (character >= 'a' && character <= 'z') {
      character = static_cast<char>(character - 'a' + 'A');
    } else if (character < 'A' || character > 'Z') {
      break;
    }
    word += character;
  }
  return word;
}

}  // namespace

bool stopping_early_is_safe(std::string_view statement) {
  static constexpr std::array<std::string_view, 7> kReadingWords = {
      "SELECT", "SHOW", "DESC", "DESCRIBE", "EXPLAIN", "VALUES", "TABLE"};
  std::string word = first_word(statement);
  if (word == "WITH") {
    // The confirmation check treats every WITH as possibly writing; what follows the WITH
    // decides here.
    return !requires_confirmation(statement.substr(word.size()));
  }
  for (std::string_view reading_word : kReadingWords) {
    if (word == reading_word) {
      return !requires_confirmation(statement);
    }
  }
  return false;
}

}  // namespace db_client::mysql_detail
