/*
 * Formats relation row counts and the data tab caption using the model's count helpers. A relation
 * with no count gives an empty string, so nothing is drawn for it.
 */
#include "schema_tree/row_count_text.h"

#include <algorithm>

#include "model/count_text.h"

namespace db_client {

std::string row_count_chip(const CatalogRelation& relation) {
  if (!relation.row_count) {
    return {};
  }
  return (relation.row_count_estimated ? "~" : "") + grouped_count(*relation.row_count);
}

std::string row_count_phrase(const CatalogRelation& relation) {
  if (!relation.row_count) {
    return {};
  }
  return (relation.row_count_estimated ? "about " : "") +
         counted(*relation.row_count, "row", "rows");
}

std::string data_tab_caption(std::string_view schema, std::string_view table, std::uint64_t first,
                             std::uint64_t last, std::optional<RowTotal> total) {
  std::string caption(schema);
  caption += '.';
  caption += table;
  caption += "   ·   ";
  // Nothing is in view when first 1 comes with last 0.
  if (last < first) {
    return caption + "no rows";
  }
  std::string of;
  if (total && total->estimated) {
    // An estimate may be below the rows actually shown; the rows are the truth.
    of = " of about " + grouped_count(total->rows);
  } else if (total) {
    // An exact total caps `last` but never below `first`: rows 1–50 of a total of 30 read "rows
    // 1–30 of 30".
    last = std::max(first, std::min(last, total->rows));
    of = " of " + grouped_count(total->rows);
  }
  // With no total known, the caption ends after the range.
  return caption + "rows " + grouped_count(first) + "–" + grouped_count(last) + of;
}

}  // namespace db_client
