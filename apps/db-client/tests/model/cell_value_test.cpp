/*
 * Checks the cell model's display text, numeric view, sort order and column-kind rules through
 * table-driven cases. cell_text gives the grid's text for each CellValue alternative.
 * compare_cells orders cells passed by pointer, where a null pointer stands for a cell that a row
 * lacks. Each ordering case is checked in both directions, and sorted_indices repeats a stable
 * column sort built on those comparisons. column_kind maps a declared type string to a ColumnKind
 * by the first rule that matches.
 */
#include "model/cell_value.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

namespace db_client {
namespace {

// One row of the display table: a cell and the exact bytes that cell_text must return for it.
struct TextCase {
  CellValue cell;
  std::string expected;
};

TEST(CellText, EveryAlternativeFollowsTheDisplayRule) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  // Doubles fit fixed notation with six decimals and trailing zeros trimmed. 3.14159265 gives
  // 3.141593. 0.1F widened to double is 0.100000001…, which gives 0.100000 and then 0.1. 1e-7
  // rounds to 0.000000 and ends as 0. Integral doubles below 1e15 keep a .0, as 999999999999999.0
  // does, while 1e15 and above print bare.
  const std::vector<TextCase> cases = {
      {NullCell{}, "NULL"},
      {std::int64_t{0}, "0"},
      {std::int64_t{42}, "42"},
      {std::int64_t{-17}, "-17"},
      {std::int64_t{1234567}, "1234567"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
      {std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
      {42.0, "42.0"},
      {-3.0, "-3.0"},
      {2.0, "2.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {2.5, "2.5"},
      {3.14159265, "3.141593"},
      {0.25, "0.25"},
      {-0.75, "-0.75"},
      {123.456, "123.456"},
      {999999999999999.0, "999999999999999.0"},
      {1e15, "1000000000000000"},
      {-1e15, "-1000000000000000"},
      {1e-7, "0"},
      {1e20, "100000000000000000000"},
      {static_cast<double>(0.1F), "0.1"},
      {nan, "NaN"},
      {infinity, "inf"},
      {-infinity, "-inf"},
      {std::string("plain text"), "plain text"},
      {std::string(""), ""},
      {std::string("line\nbreak, \"quotes\" \xC3\xA9"), "line\nbreak, \"quotes\" \xC3\xA9"},
      {BytesCell{3},
       "\xC2\xAB"
       "3 bytes\xC2\xBB"},
      {BytesCell{1},
       "\xC2\xAB"
       "1 bytes\xC2\xBB"},
      {BytesCell{0},
       "\xC2\xAB"
       "0 bytes\xC2\xBB"},
      {BytesCell{std::numeric_limits<std::uint64_t>::max()},
       "\xC2\xAB"
       "18446744073709551615 bytes\xC2\xBB"},
  };
  for (const TextCase& test_case : cases) {
    EXPECT_EQ(cell_text(test_case.cell), test_case.expected) << "expected " << test_case.expected;
  }
}

TEST(CellText, LargestDoubleIsWrittenInFull) {
  const std::string text = cell_text(std::numeric_limits<double>::max());
  // The largest double is about 1.8e308, so written in full it needs 309 integer digits. Being far
  // above 1e15, it gets no .0.
  EXPECT_EQ(text.size(), 309U);
  EXPECT_EQ(text.substr(0, 6), "179769");
  EXPECT_EQ(text.find('.'), std::string::npos);
}

TEST(CellNumber, OnlyIntegersAndFloatsAreNumbers) {
  struct Case {
    CellValue cell;
    std::optional<double> expected;
  };
  // 1 << 53 is exactly representable as a double, so the conversion loses nothing. Texts and byte
  // cells give nullopt even when the text looks numeric, as "12" does.
  const std::vector<Case> cases = {
      {std::int64_t{-5}, -5.0},
      {std::int64_t{1} << 53, 9007199254740992.0},
      {2.5, 2.5},
      {NullCell{}, std::nullopt},
      {std::string("12"), std::nullopt},
      {BytesCell{12}, std::nullopt},
  };
  for (const Case& test_case : cases) {
    EXPECT_EQ(cell_number(test_case.cell), test_case.expected) << cell_text(test_case.cell);
  }
  // NaN is checked apart from the table because NaN never compares equal, so EXPECT_EQ on the
  // optional would fail even for a correct result.
  const auto nan_number = cell_number(std::numeric_limits<double>::quiet_NaN());
  ASSERT_TRUE(nan_number.has_value());
  EXPECT_TRUE(std::isnan(*nan_number));
}

// nullopt stands for a missing cell.
struct OrderCase {
  std::optional<CellValue> left;
  std::optional<CellValue> right;
  std::weak_ordering ascending;
};

// Turns a three-way result into a word for failure messages.
const char* order_name(std::weak_ordering order) {
  return order < 0 ? "less" : order > 0 ? "greater" : "equivalent";
}

// Text for one side of a case in failure messages; a missing cell has no cell_text, so it prints
// as <missing>.
std::string describe(const std::optional<CellValue>& cell) {
  return cell ? cell_text(*cell) : std::string("<missing>");
}

TEST(CompareCells, AscendingAndDescendingOrder) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  using std::weak_ordering;
  // Each case gives the ascending result. A missing cell sorts before NULL, and NULL before any
  // value. NaN is equivalent to every number. When display texts are compared, 9 against 10 is
  // greater because '9' > '1', and NaN against nao lower-cases to nan, which is less. Byte cells
  // also compare by display text: 10 bytes against 9 bytes first differ at '1' against '9', so the
  // result is less.
  const std::vector<OrderCase> cases = {
      {std::nullopt, std::nullopt, weak_ordering::equivalent},
      {std::nullopt, NullCell{}, weak_ordering::less},
      {NullCell{}, std::nullopt, weak_ordering::greater},
      {std::nullopt, std::int64_t{1}, weak_ordering::less},
      {NullCell{}, NullCell{}, weak_ordering::equivalent},
      {NullCell{}, std::int64_t{-100}, weak_ordering::less},
      {std::string(""), NullCell{}, weak_ordering::greater},
      // Numbers compare as numbers, not as texts ("10" < "9" textually).
      {std::int64_t{9}, std::int64_t{10}, weak_ordering::less},
      {2.5, std::int64_t{3}, weak_ordering::less},
      {std::int64_t{3}, 3.0, weak_ordering::equivalent},
      {-0.0, 0.0, weak_ordering::equivalent},
      {nan, std::int64_t{1}, weak_ordering::equivalent},
      {std::int64_t{1}, nan, weak_ordering::equivalent},
      {nan, nan, weak_ordering::equivalent},
      {-std::numeric_limits<double>::infinity(), std::int64_t{-5}, weak_ordering::less},
      // A number against a text compares display texts.
      {std::int64_t{10}, std::string("abc"), weak_ordering::less},
      {std::string("abc"), std::int64_t{9}, weak_ordering::greater},
      {std::string("9"), std::int64_t{10}, weak_ordering::greater},
      {nan, std::string("nao"), weak_ordering::less},
      // Texts compare lower-cased, byte by byte, a prefix first.
      {std::string("a"), std::string("B"), weak_ordering::less},
      {std::string("ab"), std::string("abc"), weak_ordering::less},
      {std::string(""), std::string("a"), weak_ordering::less},
      {std::string("SELECT"), std::string("select"), weak_ordering::equivalent},
      {std::string("\xC3\x89"
                   "COLE"),
       std::string("\xC3\xA9"
                   "cole"),
       weak_ordering::equivalent},
      // Full case mapping: a final capital sigma lowers to the final form.
      {std::string("\xCE\xA3\xCE\x91\xCE\xA3"), std::string("\xCF\x83\xCE\xB1\xCF\x82"),
       weak_ordering::equivalent},
      // Capital I with dot lowers to "i" plus a combining dot, longer than "i".
      {std::string("\xC4\xB0"), std::string("i"), weak_ordering::greater},
      {BytesCell{3}, std::string("a"), weak_ordering::greater},
      {BytesCell{10}, BytesCell{9}, weak_ordering::less},
      // Invalid UTF-8 compares by its bytes.
      {std::string("\xFF"), std::string("\xFE"), weak_ordering::greater},
      {std::string("A\xFF"), std::string("a\xFF"), weak_ordering::equivalent},
  };
  for (const OrderCase& test_case : cases) {
    // compare_cells takes pointers, and a null pointer is how a missing cell is passed.
    const CellValue* left = test_case.left ? &*test_case.left : nullptr;
    const CellValue* right = test_case.right ? &*test_case.right : nullptr;
    // The two-argument call is checked against the ascending column, so its default direction is
    // ascending.
    const std::weak_ordering ascending = compare_cells(left, right);
    const std::weak_ordering descending = compare_cells(left, right, SortDirection::Descending);
    // 0 <=> x mirrors a weak ordering: less becomes greater and equivalent stays. Descending must
    // be this exact mirror, missing cells included.
    const std::weak_ordering reversed = 0 <=> test_case.ascending;
    EXPECT_EQ(ascending, test_case.ascending)
        << describe(test_case.left) << " vs " << describe(test_case.right) << ": got "
        << order_name(ascending);
    EXPECT_EQ(descending, reversed)
        << describe(test_case.left) << " vs " << describe(test_case.right) << " descending: got "
        << order_name(descending);
  }
}

// Sorts row indices by one column the way the grid does.
std::vector<std::size_t> sorted_indices(const std::vector<std::vector<CellValue>>& rows,
                                        std::size_t column, SortDirection direction) {
  // Sorting indices leaves the rows in place. stable_sort keeps rows whose cells compare
  // equivalent in their incoming order. A row shorter than the column yields a null pointer, which
  // counts as a missing cell.
  std::vector<std::size_t> indices(rows.size());
  std::iota(indices.begin(), indices.end(), 0);
  std::stable_sort(indices.begin(), indices.end(), [&](std::size_t left, std::size_t right) {
    const CellValue* left_cell = column < rows[left].size() ? &rows[left][column] : nullptr;
    const CellValue* right_cell = column < rows[right].size() ? &rows[right][column] : nullptr;
    // Only a strictly less result puts left first, giving std::stable_sort the strict comparator
    // it needs.
    return compare_cells(left_cell, right_cell, direction) < 0;
  });
  return indices;
}

TEST(CompareCells, StableSortKeepsResultOrderOfEqualRows) {
  const std::vector<std::vector<CellValue>> rows = {
      {std::int64_t{0}, std::string("b")}, {std::int64_t{1}, std::int64_t{10}},
      {std::int64_t{2}, NullCell{}},       {std::int64_t{3}, std::int64_t{9}},
      {std::int64_t{4}, std::string("B")}, {std::int64_t{5}},
      {std::int64_t{6}, NullCell{}},       {std::int64_t{7}, 9.0},
  };
  // Row 5 lacks column 1, so it comes first. Next come NULL rows 2 and 6. Then row 3's 9 and row
  // 7's 9.0 follow as equal numbers, then 10, then b and B, which are equivalent once lower-cased.
  EXPECT_EQ(sorted_indices(rows, 1, SortDirection::Ascending),
            (std::vector<std::size_t>{5, 2, 6, 3, 7, 1, 0, 4}));
  // Descending reverses the comparison, not the output. Equivalent pairs 0 and 4, 3 and 7, and 2
  // and 6 keep their original order, and row 5's missing cell goes last.
  EXPECT_EQ(sorted_indices(rows, 1, SortDirection::Descending),
            (std::vector<std::size_t>{0, 4, 1, 3, 7, 2, 6, 5}));
}

TEST(ColumnKind, FirstMatchingStepDecides) {
  struct Case {
    const char* declared;
    ColumnKind expected;
  };
  // The cases fix the rule order. INT anywhere wins, as in POINT and interval. Then come BOOL;
  // then CHAR, CLOB or TEXT; then BLOB or an empty string; then real, float or double; then date
  // or time; then numeric, decimal or money; and otherwise Other. So bool_text is Boolean, real
  // time is Real, and a lone space is not empty and falls to Other.
  const std::vector<Case> cases = {
      {"INTEGER", ColumnKind::Integer},
      {"bigint", ColumnKind::Integer},
      {"POINT", ColumnKind::Integer},
      {"interval", ColumnKind::Integer},
      {"int boolean text", ColumnKind::Integer},
      {"BOOLEAN", ColumnKind::Boolean},
      {"bool", ColumnKind::Boolean},
      {"bool_text", ColumnKind::Boolean},
      {"varchar(20)", ColumnKind::Text},
      {"CHARACTER VARYING", ColumnKind::Text},
      {"clob", ColumnKind::Text},
      {"TEXT", ColumnKind::Text},
      {"text blob", ColumnKind::Text},
      {"BLOB", ColumnKind::Blob},
      {"blob real", ColumnKind::Blob},
      {"", ColumnKind::Blob},
      {"REAL", ColumnKind::Real},
      {"float8", ColumnKind::Real},
      {"double precision", ColumnKind::Real},
      {"real time", ColumnKind::Real},
      {"date", ColumnKind::Temporal},
      {"timestamp with time zone", ColumnKind::Temporal},
      {"datetime decimal", ColumnKind::Temporal},
      {"numeric", ColumnKind::Numeric},
      {"decimal(10,2)", ColumnKind::Numeric},
      {"MONEY", ColumnKind::Numeric},
      {"geometry", ColumnKind::Other},
      {"jsonb", ColumnKind::Other},
      {" ", ColumnKind::Other},
      // Only ASCII letters are upper-cased: a dotless i does not make "INT".
      {"\xC4\xB1nt", ColumnKind::Other},
      {"\xFF\xFE", ColumnKind::Other},
  };
  for (const Case& test_case : cases) {
    EXPECT_EQ(column_kind(test_case.declared), test_case.expected)
        << '"' << test_case.declared << '"';
  }
}

TEST(CellValue, HugeAndInvalidTextsAreHandled) {
  // 16 MiB of a single repeated byte that never forms valid UTF-8. It checks that both size and
  // bad encoding pass through display, self-comparison and kind matching.
  const std::string huge(16 * 1024 * 1024, '\xC3');
  const CellValue cell = huge;
  EXPECT_EQ(cell_text(cell), huge);
  EXPECT_EQ(compare_cells(&cell, &cell), std::weak_ordering::equivalent);
  EXPECT_EQ(column_kind(huge), ColumnKind::Other);
}

}  // namespace
}  // namespace db_client
