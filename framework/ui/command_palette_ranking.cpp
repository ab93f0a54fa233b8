/*
 * Ranks palette results by how plainly a normalised title answers a normalised query, and merges
 * several providers' pages into one list ordered by that tier. Rows of equal tier keep the order
 * the pages were passed in, then each page's own order.
 */
#include "framework/ui/command_palette_ranking.h"

#include <algorithm>
#include <utility>

#include "framework/ui/search_text.h"

namespace wexo_ui {

MatchTier palette_match_tier(std::string_view query, const SearchEntry& entry) {
  const std::string normalized_query = normalize_search_text(query);
  // An empty query ranks everything Other, so the stable merge leaves every row in the order the
  // providers gave.
  if (normalized_query.empty()) {
    return MatchTier::Other;
  }
  const std::string title = normalize_search_text(entry.title);
  if (title == normalized_query) {
    return MatchTier::Exact;
  }
  // Each query word must begin some title word, so query "cus ord" against title "customer orders"
  // gives TitlePrefix, while "cus xyz" stops at "xyz" and gives Other.
  const std::vector<std::string> title_words = index_tokens(title);
  for (const std::string& word : index_tokens(normalized_query)) {
    const bool begins_a_title_word =
        std::any_of(title_words.begin(), title_words.end(),
                    [&word](const std::string& title_word) { return title_word.starts_with(word); });
    if (!begins_a_title_word) {
      return MatchTier::Other;
    }
  }
  return MatchTier::TitlePrefix;
}

std::vector<PaletteRow> merge_ranked(std::string_view query,
                                     std::vector<std::vector<PaletteRow>> pages) {
  struct Ranked {
    MatchTier tier;
    PaletteRow row;
  };
  // The tier is computed once per row before sorting, so the comparator only compares stored
  // values.
  std::vector<Ranked> ranked;
  for (std::vector<PaletteRow>& page : pages) {
    for (PaletteRow& row : page) {
      const MatchTier tier = palette_match_tier(query, row.result.entry);
      ranked.push_back({tier, std::move(row)});
    }
  }
  // Stable: provider order, then each provider's own ranking, decide among equal tiers.
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const Ranked& left, const Ranked& right) { return left.tier < right.tier; });
  std::vector<PaletteRow> rows;
  rows.reserve(ranked.size());
  for (Ranked& entry : ranked) {
    rows.push_back(std::move(entry.row));
  }
  return rows;
}

}  // namespace wexo_ui
