// The texts that show a relation's row count: exact counts as they are, the server's
// estimates marked as such, and nothing where no count is known.
#pragma once

#include <cstdint>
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

// The data tab's caption for rows offset+1 onward of a page of `page_rows` rows:
// "{schema}.{table}   ·   rows {first}–{last} of {total}" for an exact count (last clamped to
// it), "… of about {total}" for an estimate, and "… rows {first}–{last}" with no total when the
// count is unknown or `relation` is null -- never a made-up "of 0".
std::string data_tab_caption(std::string_view schema, std::string_view table,
                             const CatalogRelation* relation, std::uint64_t page_offset,
                             std::uint64_t page_rows);

}  // namespace db_client
