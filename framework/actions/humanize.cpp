/*
 * Turns identifiers into labels in two steps: split_words cuts the text into words, then
 * humanize_identifier lower-cases each word, upper-cases a listed abbreviation or capitalises the
 * first word, and joins them with single spaces.
 */
#include "framework/actions/humanize.h"

#include <algorithm>
#include <array>
#include <vector>

namespace wexo_actions::context {
namespace {

// Words are compared after lower-casing, so "Csv", "CSV" and "csv" all match.
constexpr std::array<std::string_view, 11> kAbbreviations = {
    "api", "csv", "db", "html", "http", "id", "json", "sql", "ui", "url", "uuid"};

bool is_upper(char character) {
  return character >= 'A' && character <= 'Z';
}
bool is_lower_or_digit(char character) {
  return (character >= 'a' && character <= 'z') || (character >= '0' && character <= '9');
}
bool is_separator(char character) {
  return character == '_' || character == '-' || character == '.' || character == ' ';
}
char to_lower(char character) {
  return is_upper(character) ? char(character - 'A' + 'a') : character;
}
char to_upper(char character) {
  return (character >= 'a' && character <= 'z') ? char(character - 'a' + 'A') : character;
}

// Splits at separators and at case changes: "exportCSVFile" -> export, CSV, File.
std::vector<std::string> split_words(std::string_view identifier) {
  std::vector<std::string> words;
  std::string current;
  for (std::size_t index = 0; index < identifier.size(); ++index) {
    const char character = identifier[index];
    if (is_separator(character)) {
      if (!current.empty()) {
        words.push_back(std::move(current));
        current.clear();
      }
      continue;
    }
    // Example "exportCSVFile": at 'C' the previous 't' is lower, so "export" ends; at 'F' the
    // previous 'V' is upper and 'i' follows, so "CSV" ends; inside "CSV" each next letter is
    // upper, so there is no split.
    if (is_upper(character) && !current.empty()) {
      const char previous = current.back();
      // Only an ASCII lower-case letter counts as next, so a digit after an upper-case run does
      // not split it.
      const bool next_is_lower = index + 1 < identifier.size() && identifier[index + 1] >= 'a' &&
                                 identifier[index + 1] <= 'z';
      if (is_lower_or_digit(previous) || (is_upper(previous) && next_is_lower)) {
        words.push_back(std::move(current));
        current.clear();
      }
    }
    current.push_back(character);
  }
  // The last word has no separator after it, so it is flushed here; leading or repeated separators
  // never produce empty words.
  if (!current.empty()) {
    words.push_back(std::move(current));
  }
  return words;
}

std::string lower(std::string_view word) {
  std::string out(word);
  std::transform(out.begin(), out.end(), out.begin(), to_lower);
  return out;
}

}  // namespace

std::string humanize_identifier(std::string_view identifier) {
  std::string label;
  for (const std::string& word : split_words(identifier)) {
    std::string shown = lower(word);
    const bool abbreviation =
        std::find(kAbbreviations.begin(), kAbbreviations.end(), shown) != kAbbreviations.end();
    if (abbreviation) {
      std::transform(shown.begin(), shown.end(), shown.begin(), to_upper);
    } else if (label.empty()) {
      // shown is never empty because split_words emits no empty word; an empty identifier yields
      // an empty label.
      shown.front() = to_upper(shown.front());
    }
    if (!label.empty()) {
      label.push_back(' ');
    }
    label += shown;
  }
  return label;
}

}  // namespace wexo_actions::context
