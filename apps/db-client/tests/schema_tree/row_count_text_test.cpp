// The row-count texts of the tree's chip, the structure view and the data tab: exact counts,
// estimates marked as such, and no total where none is known.
#include "schema_tree/row_count_text.h"

#include <gtest/gtest.h>

namespace db_client {
namespace {

// Builds a relation that sets only the name and the two row-count fields. Nothing else on the
// relation can then affect the chip or the phrase.
CatalogRelation table_with(std::optional<std::uint64_t> rows, bool estimated) {
  CatalogRelation relation;
  relation.name = "events";
  relation.row_count = rows;
  relation.row_count_estimated = estimated;
  return relation;
}

// The cases cover these rules: one row is singular ("1 row"); seven digits get thousands
// separators; an estimate is marked with "~" in the chip and "about" in the phrase. An unknown
// count (nullopt) gives an empty chip and an empty phrase. A zero count is still shown as "0".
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
  // Both functions run on the same relation in each case, so the chip and the phrase are checked
  // against the same count and the same estimate flag.
  for (const auto& test_case : cases) {
    const CatalogRelation relation = table_with(test_case.rows, test_case.estimated);
    EXPECT_EQ(row_count_chip(relation), test_case.chip);
    EXPECT_EQ(row_count_phrase(relation), test_case.phrase);
  }
}

// The caption is the schema and table joined by a dot, then the range, then the total. An exact
// total caps the range: first 101, last 200, total 150 becomes "101–150 of 150". An estimate is
// never used to cap: 1–100 stays even when the estimate is 40. A missing total drops the "of"
// part. First 1 with last 0 is an empty range and reads "no rows".
TEST(RowCountText, DataTabCaptionNeverInventsATotal) {
  const struct {
    const char* name;
    std::uint64_t first;
    std::uint64_t last;
    std::optional<RowTotal> total;
    const char* expected;
  } cases[] = {
      {"exact", 101, 150, RowTotal{150, false}, "public.events   ·   rows 101–150 of 150"},
      {"exact clamps last", 101, 200, RowTotal{150, false}, "public.events   ·   rows 101–150 of 150"},
      {"estimate", 1, 100, RowTotal{2999000, true}, "public.events   ·   rows 1–100 of about 2,999,000"},
      {"estimate below the rows keeps the rows", 1, 100, RowTotal{40, true},
       "public.events   ·   rows 1–100 of about 40"},
      {"unknown", 201, 300, std::nullopt, "public.events   ·   rows 201–300"},
      {"far in", 1999901, 2000000, RowTotal{2999000, true},
       "public.events   ·   rows 1,999,901–2,000,000 of about 2,999,000"},
      {"nothing in view", 1, 0, RowTotal{0, false}, "public.events   ·   no rows"},
  };
  // The case name is streamed after the check, so a failing case reports which one it was.
  for (const auto& test_case : cases) {
    EXPECT_EQ(data_tab_caption("public", "events", test_case.first, test_case.last, test_case.total),
              test_case.expected)
        << test_case.name;
  }
}

}  // namespace
}  // namespace db_client
