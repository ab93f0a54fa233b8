// Evaluation of one query over a catalog: candidates from the postings, a check of every
// candidate against its normalised text, ranking, paging.
#include <algorithm>
#include <span>
#include <cstdint>
#include <tuple>

#include "framework/ui/search_catalog.h"
#include "framework/ui/search_text.h"

namespace wexo_ui {
namespace {

// How a query word matches a word of a text; larger is better.
enum class WordMatch : std::uint8_t { None = 0, Inside = 1, Prefix = 2, Whole = 3 };

// A query word with what matching needs: its grams, and whether it has at least three code points,
// which allows inside-a-word matches and gram candidates.
struct QueryWord {
  std::string text;
  std::vector<std::string> grams;
  bool long_enough_for_grams = false;
};

// Scans the words of a normalised text by hand: called for every candidate of a query, on
// short words, where library searches cost more in calls than in work.
WordMatch best_match(std::string_view normalized, const QueryWord& word) {
  // Whole returns at once; otherwise a prefix anywhere beats an inside match, which is only tried
  // while nothing better was found. "ope" in "reopen open" gives Inside, then Prefix.
  const std::string_view query_word = word.text;
  WordMatch best = WordMatch::None;
  std::size_t start = 0;
  while (start < normalized.size()) {
    std::size_t end = start;
    while (end < normalized.size() && normalized[end] != ' ') {
      ++end;
    }
    const std::string_view text_word = normalized.substr(start, end - start);
    // Skips the single space between words; after the last word start becomes size() + 1 and the
    // loop ends.
    start = end + 1;
    // Query words are never empty, so the length test also makes text_word[0] valid; the
    // first-byte test rejects most words before starts_with.
    if (text_word.size() >= query_word.size() && text_word[0] == query_word[0] &&
        text_word.starts_with(query_word)) {
      if (text_word.size() == query_word.size()) {
        return WordMatch::Whole;
      }
      best = WordMatch::Prefix;
    } else if (best == WordMatch::None && word.long_enough_for_grams &&
               text_word.find(query_word) != std::string_view::npos) {
      best = WordMatch::Inside;
    }
  }
  return best;
}

// Both inputs are ascending, so the common numbers come out ascending.
std::vector<std::uint32_t> intersect(std::span<const std::uint32_t> left,
                                     std::span<const std::uint32_t> right) {
  std::vector<std::uint32_t> both;
  std::set_intersection(left.begin(), left.end(), right.begin(), right.end(),
                        std::back_inserter(both));
  return both;
}

// Documents of the segment that may match `word`, ascending; a superset that the check
// against the text narrows down.
std::vector<std::uint32_t> candidates(const SearchSegment& segment, const QueryWord& word) {
  // A word of three or more code points: the documents holding all its grams, narrowed gram by
  // gram; a gram absent from the segment means no candidates.
  if (word.long_enough_for_grams) {
    std::vector<std::uint32_t> found;
    bool first = true;
    for (const std::string& gram : word.grams) {
      const std::span<const std::uint32_t> postings = segment.gram_postings(gram);
      if (postings.empty()) {
        return {};
      }
      found = first ? std::vector<std::uint32_t>(postings.begin(), postings.end())
                    : intersect(found, postings);
      first = false;
      if (found.empty()) {
        break;
      }
    }
    return found;
  }
  // Short words match whole words and their starts: every token with this prefix. The
  // union is marked per document, which keeps it linear however many tokens share it.
  const std::vector<std::string_view>& tokens = segment.sorted_tokens();
  // One mark per document; reading the marks in number order gives the ascending list that
  // intersect needs.
  std::vector<std::uint8_t> marked(segment.size(), 0);
  bool any = false;
  // Byte order puts every token starting with the word right after lower_bound, so the loop stops
  // at the first that does not.
  for (auto token = std::lower_bound(tokens.begin(), tokens.end(), std::string_view(word.text));
       token != tokens.end() && token->starts_with(word.text); ++token) {
    for (const std::uint32_t number : segment.token_postings(*token)) {
      marked[number] = 1;
    }
    any = true;
  }
  std::vector<std::uint32_t> found;
  if (!any) {
    return found;
  }
  for (std::uint32_t number = 0; number < marked.size(); ++number) {
    if (marked[number] != 0) {
      found.push_back(number);
    }
  }
  return found;
}

struct Ranked {
  bool title_equals_query = false;
  std::uint32_t score = 0;
  std::size_t text_length = 0;
  std::size_t number = 0;  // across segments

  // Best first.
  friend bool operator<(const Ranked& left, const Ranked& right) {
    // Negating the flag and the score sorts a title equal to the query and higher scores first;
    // number breaks every remaining tie, so each call ranks the same matches in the same order,
    // which paging across calls relies on.
    return std::tuple(!left.title_equals_query, -static_cast<std::int64_t>(left.score),
                      left.text_length, left.number) <
           std::tuple(!right.title_equals_query, -static_cast<std::int64_t>(right.score),
                      right.text_length, right.number);
  }
};

}  // namespace

SearchPage SearchCatalog::query_page(std::string_view query,
                                     const std::optional<SearchCursor>& after,
                                     std::size_t page_size) const {
  // A page size of 0 is treated as 1.
  page_size = std::max<std::size_t>(page_size, 1);
  const std::string normalized_query = normalize_search_text(query);
  std::size_t offset = 0;
  if (after) {
    // The cursor keeps the normalised query, so queries differing only in case or separators share
    // cursors.
    if (!cursor_is_current(*after) || after->query != normalized_query) {
      return {};
    }
    offset = after->offset;
  }

  std::vector<QueryWord> words;
  for (std::string& token : index_tokens(normalized_query)) {
    QueryWord word;
    // Code points, not bytes: "été" is five bytes and still long enough.
    word.long_enough_for_grams = count_code_points(token) >= 3;
    word.grams = index_grams(token);
    word.text = std::move(token);
    words.push_back(std::move(word));
  }

  std::vector<Ranked> ranked;
  std::size_t first_number = 0;
  for (const auto& segment : segments_) {
    std::vector<std::uint32_t> found;
    // No words: every document, and text_length 0 below, so ranking falls back to document order.
    if (words.empty()) {
      found.resize(segment->size());
      for (std::uint32_t number = 0; number < found.size(); ++number) {
        found[number] = number;
      }
    }
    for (std::size_t word_index = 0; word_index < words.size(); ++word_index) {
      std::vector<std::uint32_t> for_word = candidates(*segment, words[word_index]);
      // Each later word keeps only documents also among its candidates.
      found = word_index == 0 ? std::move(for_word) : intersect(found, for_word);
      if (found.empty()) {
        break;
      }
    }
    for (const std::uint32_t number : found) {
      const std::string& text = segment->normalized_text(number);
      const std::string& title = segment->normalized_title(number);
      Ranked entry{.title_equals_query = !words.empty() && title == normalized_query,
                   .text_length = words.empty() ? 0 : text.size(),
                   .number = first_number + number};
      bool matches = true;
      for (const QueryWord& word : words) {
        const WordMatch in_text = best_match(text, word);
        if (in_text == WordMatch::None) {
          matches = false;
          break;
        }
        const WordMatch in_title = best_match(title, word);
        // Per word, twice the better of the two matches plus one when the title is at least as
        // good as the text: Whole in both gives 2*3+1 = 7, Prefix in the text and None in the
        // title 2*2+0 = 4.
        entry.score += 2 * static_cast<std::uint32_t>(std::max(in_text, in_title)) +
                       (in_title >= in_text ? 1 : 0);
      }
      if (matches) {
        ranked.push_back(entry);
      }
    }
    first_number += segment->size();
  }

  SearchPage page;
  // An offset at or past the match count answers an empty page with no next cursor.
  if (offset >= ranked.size()) {
    return page;
  }
  const std::size_t end = std::min(ranked.size(), offset + page_size);
  // Only the first end entries need order; every call rebuilds and ranks the whole match list
  // again.
  std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(end),
                    ranked.end());
  for (std::size_t index = offset; index < end; ++index) {
    const SearchDocument& found = document(ranked[index].number);
    page.results.push_back(SearchResult{.key = found.key, .entry = found.entry});
  }
  // A next cursor only while matches remain past this page.
  if (end < ranked.size()) {
    page.next = SearchCursor{.catalog_id = id_, .query = normalized_query, .offset = end};
  }
  return page;
}

}  // namespace wexo_ui
