// The texts that show a relation's row count: exact counts as they are, the server's
// estimates marked as such, and nothing where no count is known.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/catalog.h"

namespace db_client {

// Counts are grouped by thousands ("1,234").
// The tree's chip: "1,234" exact, "~1,234" estimated; empty without a count.
std::string row_count_chip(const CatalogRelation& relation);

// The structure view's part: "1,234 rows" exact ("1 row"), "about 1,234 rows" estimated;
// empty without.
std::string row_count_phrase(const CatalogRelation& relation);

// How many rows a table (or its filtered rows) holds: an exact count or the server's estimate.
struct RowTotal {
  std::uint64_t rows = 0;
  bool estimated = false;
};

// The data tab's caption while rows `first` to `last` (from 1) are in view:
// "{schema}.{table}   ·   rows {first}–{last} of {total}" for an exact total (last clamped to
// it), "… of about {total}" for an estimate, and no total when none is known -- never a
// made-up "of 0"; "{schema}.{table}   ·   no rows" when none is in view (last < first).
std::string data_tab_caption(std::string_view schema, std::string_view table, std::uint64_t first,
                             std::uint64_t last, std::optional<RowTotal> total);

}  // namespace db_client
