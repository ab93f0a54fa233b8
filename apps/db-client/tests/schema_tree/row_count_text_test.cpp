// The row-count texts of the tree's chip, the structure view and the data tab: exact counts,
// estimates marked as such, and no total where none is known.
#include "schema_tree/row_count_text.h"

#include <gtest/gtest.h>

namespace db_client {
namespace {

CatalogRelation table_with(std::optional<std::uint64_t> rows, bool estimated) {
  CatalogRelation relation;
  relation.name = "events";
  relation.row_count = rows;
  relation.row_count_estimated = estimated;
  return relation;
}

TEST(RowCountText, ChipAndPhraseMarkEstimates) {
  const struct {
    std::optional<std::uint64_t> rows;
    bool estimated;
    const char* chip;
    const char* phrase;
  } cases[] = {
      {42, false, "42", "42 rows"},
      {0, false, "0", "0 rows"},
      {3000000, true, "~3,000,000", "about 3,000,000 rows"},
      {1, false, "1", "1 row"},
      {1234567, false, "1,234,567", "1,234,567 rows"},
      {std::nullopt, false, "", ""},
  };
  for (const auto& test_case : cases) {
    const CatalogRelation relation = table_with(test_case.rows, test_case.estimated);
    EXPECT_EQ(row_count_chip(relation), test_case.chip);
    EXPECT_EQ(row_count_phrase(relation), test_case.phrase);
  }
}

TEST(RowCountText, DataTabCaptionNeverInventsATotal) {
  const CatalogRelation exact = table_with(150, false);
  const CatalogRelation estimated = table_with(2999000, true);
  const CatalogRelation small_estimate = table_with(40, true);
  const CatalogRelation unknown = table_with(std::nullopt, false);
  const struct {
    const char* name;
    const CatalogRelation* relation;
    std::uint64_t offset;
    std::uint64_t rows;
    const char* expected;
  } cases[] = {
      {"exact", &exact, 100, 50, "public.events   ·   rows 101–150 of 150"},
      {"exact clamps last", &exact, 100, 100, "public.events   ·   rows 101–150 of 150"},
      {"estimate", &estimated, 0, 100, "public.events   ·   rows 1–100 of about 2,999,000"},
      {"estimate below the page keeps the page's rows", &small_estimate, 0, 100,
       "public.events   ·   rows 1–100 of about 40"},
      {"unknown", &unknown, 200, 100, "public.events   ·   rows 201–300"},
      {"far in", &estimated, 1999900, 100, "public.events   ·   rows 1,999,901–2,000,000 of about 2,999,000"},
      {"not in the catalog", nullptr, 0, 100, "public.events   ·   rows 1–100"},
  };
  for (const auto& test_case : cases) {
    EXPECT_EQ(data_tab_caption("public", "events", test_case.relation, test_case.offset,
                               test_case.rows),
              test_case.expected)
        << test_case.name;
  }
}

}  // namespace
}  // namespace db_client
