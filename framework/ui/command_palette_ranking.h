// How the command palette orders the results of several search providers: each provider
// ranks its own results; the palette merges them by how plainly each title answers the
// query, keeping each provider's order among equals.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/ui/search_catalog.h"

namespace wexo_ui {

// One listed result and the provider it came from.
struct PaletteRow {
  SearchResult result;
  std::string source;  // the provider's name

  friend bool operator==(const PaletteRow&, const PaletteRow&) = default;
};

// Lower is better. Exact: the normalised title equals the normalised query. TitlePrefix:
// every query word is a word of the title or the start of one. Other: anything else the
// provider found. An empty query ranks everything Other.
enum class MatchTier : std::uint8_t { Exact = 0, TitlePrefix = 1, Other = 2 };

MatchTier palette_match_tier(std::string_view query, const SearchEntry& entry);

// The providers' pages (each best first, in provider order) as one list: by tier, then
// provider order, then each provider's own order.
std::vector<PaletteRow> merge_ranked(std::string_view query,
                                     std::vector<std::vector<PaletteRow>> pages);

}  // namespace wexo_ui
