/*
 * Checks the text helpers behind search. normalize_search_text lowercases, turns separators,
 * punctuation and ill-formed bytes into single spaces and trims the ends. index_tokens lists
 * distinct words in first-seen order. index_grams lists distinct three-code-point windows taken
 * only inside words. count_code_points counts UTF-8 sequences rather than bytes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/ui/search_text.h"

namespace wexo_ui {
namespace {

struct NormalizeCase {
  std::string input;
  std::string expected;
};

TEST(NormalizeSearchText, FoldsCaseAndCollapsesSeparators) {
  // Trailing punctuation vanishes instead of leaving a space, and case folding reaches the Latin-1
  // capitals encoded in UTF-8.
  const std::vector<NormalizeCase> cases = {
      {"", ""},
      {"   ", ""},
      {"Tracks", "tracks"},
      {"main.Tracks", "main tracks"},
      {"  artist_id -- INTEGER  ", "artist id integer"},
      {"5 rows \xC2\xB7 1.5 ms", "5 rows 1 5 ms"},              // middle dot separates
      {"Query 3 \xE2\x80\x94 done\xE2\x80\xA6", "query 3 done"},  // em dash, ellipsis
      {"\xC3\x89t\xC3\xA9 CAF\xC3\x89", "\xC3\xA9t\xC3\xA9 caf\xC3\xA9"},  // Latin-1 capitals
      {"\xC3\x97x", "\xC3\x97x"},                               // U+00D7 is not a capital
      {"\xE8\xA1\xA8 \xE5\x90\x8D", "\xE8\xA1\xA8 \xE5\x90\x8D"},  // CJK kept as words
      {"a\xFF" "b", "a b"},                                      // ill-formed byte separates
      {"tab\there\nline", "tab here line"},
  };
  for (const NormalizeCase& test_case : cases) {
    EXPECT_EQ(normalize_search_text(test_case.input), test_case.expected)
        << "input: " << test_case.input;
  }
}

TEST(IndexTokens, DistinctWordsInFirstOrder) {
  EXPECT_EQ(index_tokens("main tracks main id"),
            (std::vector<std::string>{"main", "tracks", "id"}));
  EXPECT_TRUE(index_tokens("").empty());
}

TEST(IndexGrams, DistinctWindowsInsideWords) {
  // "id" has only two code points, too short for a window, so only "track" contributes.
  EXPECT_EQ(index_grams("track id"), (std::vector<std::string>{"tra", "rac", "ack"}));
  // "aaaa" yields "aaa" twice and "aaa" yields it once more; all collapse to one entry.
  EXPECT_EQ(index_grams("aaaa aaa"), (std::vector<std::string>{"aaa"}));
  // Windows count code points, not bytes.
  EXPECT_EQ(index_grams("\xC3\xA9t\xC3\xA9s"),
            (std::vector<std::string>{"\xC3\xA9t\xC3\xA9", "t\xC3\xA9s"}));
  // No word reaches three code points, so there is no window.
  EXPECT_TRUE(index_grams("ab cd").empty());
}

TEST(CountCodePoints, CountsSequencesNotBytes) {
  EXPECT_EQ(count_code_points(""), 0u);
  // One-, two- and three-byte sequences count as one code point each.
  EXPECT_EQ(count_code_points("a\xC3\xA9\xE8\xA1\xA8"), 3u);
}

}  // namespace
}  // namespace wexo_ui
