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

std::string data_tab_caption(std::string_view schema, std::string_view table,
                             const CatalogRelation* relation, std::uint64_t page_offset,
                             std::uint64_t page_rows) {
  const std::uint64_t first = page_offset + 1;
  std::uint64_t last = page_offset + page_rows;
  std::string total;
  if (relation != nullptr && relation->row_count) {
    if (relation->row_count_estimated) {
      // An estimate may be below the rows actually shown; the page is the truth.
      total = " of about " + grouped_count(*relation->row_count);
    } else {
      last = std::min(last, *relation->row_count);
      total = " of " + grouped_count(*relation->row_count);
    }
  }
  std::string caption(schema);
  caption += '.';
  caption += table;
  return caption + "   ·   rows " + grouped_count(first) + "–" + grouped_count(last) + total;
}

}  // namespace db_client
