/*
 * Checks two helpers. grouped_count puts a comma between each group of three digits, counting from
 * the right. counted uses the singular word only for a count of 1, so 0 reads as 0 rows.
 */
#include "model/count_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace db_client {
namespace {

TEST(CountText, GroupsByThousandsAndAgreesWithTheCount) {
  struct Case {
    std::uint64_t count;
    std::string grouped;
    std::string rows;
  };
  // The 20-digit uint64 maximum splits into a group of 2 followed by six groups of 3.
  const std::vector<Case> cases = {
      {0, "0", "0 rows"},
      {1, "1", "1 row"},
      {2, "2", "2 rows"},
      {999, "999", "999 rows"},
      {1000, "1,000", "1,000 rows"},
      {12345, "12,345", "12,345 rows"},
      {1234567, "1,234,567", "1,234,567 rows"},
      {std::numeric_limits<std::uint64_t>::max(), "18,446,744,073,709,551,615",
       "18,446,744,073,709,551,615 rows"},
  };
  for (const Case& test_case : cases) {
    EXPECT_EQ(grouped_count(test_case.count), test_case.grouped);
    EXPECT_EQ(counted(test_case.count, "row", "rows"), test_case.rows);
  }
}

}  // namespace
}  // namespace db_client
