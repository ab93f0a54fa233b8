/*
 * Table-driven tests for mysql_text_cell, which turns a column's type code and the text MySQL sent
 * for a value into a CellValue, and for mysql_bit_text, which renders a BIT column. Each case
 * gives a type code (nullopt for an unknown column), the value (nullopt for SQL NULL) and the
 * expected cell. check_cases runs every case and, on a mismatch, names the variant alternative on
 * both sides. Together the cases fix the order of decisions: NULL first, then a UTF-8 check that
 * turns invalid bytes into their length, then numeric parsing by type, with text for everything
 * else.
 */
#include "engine_mysql/text_cell.h"

#include <gtest/gtest.h>
#include <mysql.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace db_client {
namespace {

// One row of a table: the inputs of mysql_text_cell and the cell it must give.
struct TextCellCase {
  std::optional<MysqlTypeCode> type_code;
  std::optional<std::string_view> value;
  CellValue expected;
};

// kNames is indexed by cell.index(), so it must follow the order of CellValue's alternatives. If
// an alternative is added or reordered, this array must change too, or an index past its end reads
// out of bounds.
std::string describe(const CellValue& cell) {
  static constexpr const char* kNames[] = {"Null", "Integer", "Float", "Text", "Bytes"};
  return std::string(kNames[cell.index()]) + " " + cell_text(cell);
}

// EXPECT_EQ does not stop at the first mismatch, so every failing case in a table gets reported.
void check_cases(const std::vector<TextCellCase>& cases) {
  for (const TextCellCase& test_case : cases) {
    CellValue actual = mysql_text_cell(test_case.type_code, test_case.value);
    EXPECT_EQ(actual, test_case.expected)
        << "type " << (test_case.type_code ? std::to_string(*test_case.type_code) : "none")
        << ", value " << (test_case.value ? "\"" + std::string(*test_case.value) + "\"" : "NULL")
        << ": got " << describe(actual) << ", expected " << describe(test_case.expected);
  }
}

// The int64 bounds; the cases below test each bound itself and one step past it.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

TEST(MysqlTextCell, NullIsNullWhateverTheType) {
  check_cases({
      {MYSQL_TYPE_LONG, std::nullopt, NullCell{}},
      {MYSQL_TYPE_VAR_STRING, std::nullopt, NullCell{}},
      {MYSQL_TYPE_BLOB, std::nullopt, NullCell{}},
      {std::nullopt, std::nullopt, NullCell{}},
  });
}

// Only an optional single sign followed by digits is parsed, and leading zeros are allowed.
// Anything outside int64 falls back to text rather than being clamped; for example
// 9223372036854775808 is kMax + 1 and stays a string. YEAR counts as an integer type.
TEST(MysqlTextCell, IntegerTypesGiveIntegerOnlyForSignedDecimalDigitsInRange) {
  check_cases({
      {MYSQL_TYPE_LONG, "42", std::int64_t{42}},
      {MYSQL_TYPE_LONG, "+12", std::int64_t{12}},
      {MYSQL_TYPE_LONG, "-7", std::int64_t{-7}},
      {MYSQL_TYPE_LONG, "007", std::int64_t{7}},
      {MYSQL_TYPE_TINY, "1", std::int64_t{1}},
      {MYSQL_TYPE_SHORT, "-32768", std::int64_t{-32768}},
      {MYSQL_TYPE_INT24, "8388607", std::int64_t{8388607}},
      {MYSQL_TYPE_YEAR, "2024", std::int64_t{2024}},
      {MYSQL_TYPE_LONGLONG, "9223372036854775807", kMax},
      {MYSQL_TYPE_LONGLONG, "-9223372036854775808", kMin},
      // BIGINT UNSIGNED beyond the signed range, and other text a number column never holds.
      {MYSQL_TYPE_LONGLONG, "9223372036854775808", std::string("9223372036854775808")},
      {MYSQL_TYPE_LONGLONG, "18446744073709551615", std::string("18446744073709551615")},
      {MYSQL_TYPE_LONGLONG, "-9223372036854775809", std::string("-9223372036854775809")},
      {MYSQL_TYPE_LONG, "-", std::string("-")},
      {MYSQL_TYPE_LONG, "+", std::string("+")},
      {MYSQL_TYPE_LONG, "", std::string("")},
      {MYSQL_TYPE_LONG, "+-1", std::string("+-1")},
      {MYSQL_TYPE_LONG, " 1", std::string(" 1")},
      {MYSQL_TYPE_LONG, "1 ", std::string("1 ")},
      {MYSQL_TYPE_LONG, "12a", std::string("12a")},
      {MYSQL_TYPE_LONG, "1.0", std::string("1.0")},
  });
}

// Accepted: an optional sign, digits with a point on either side or none, and an exponent that has
// digits. Plain integers such as "12" become 12.0. Rejected, and kept as text: inf, nan,
// hexadecimal floats, a lone point, an exponent with no digits, and surrounding spaces.
TEST(MysqlTextCell, FloatTypesGiveFloatOnlyForDecimalNumbers) {
  check_cases({
      {MYSQL_TYPE_DOUBLE, "1.5", 1.5},
      {MYSQL_TYPE_DOUBLE, "-2.5e3", -2500.0},
      {MYSQL_TYPE_DOUBLE, "1E-7", 1e-7},
      {MYSQL_TYPE_DOUBLE, "+.5", 0.5},
      {MYSQL_TYPE_DOUBLE, "5.", 5.0},
      {MYSQL_TYPE_DOUBLE, "-0", -0.0},
      {MYSQL_TYPE_DOUBLE, "12", 12.0},
      {MYSQL_TYPE_FLOAT, "0.1", 0.1},
      {MYSQL_TYPE_FLOAT, "1e+20", 1e20},
      {MYSQL_TYPE_DOUBLE, ".", std::string(".")},
      {MYSQL_TYPE_DOUBLE, "1e", std::string("1e")},
      {MYSQL_TYPE_DOUBLE, "e5", std::string("e5")},
      {MYSQL_TYPE_DOUBLE, "inf", std::string("inf")},
      {MYSQL_TYPE_DOUBLE, "nan", std::string("nan")},
      {MYSQL_TYPE_DOUBLE, "0x1p3", std::string("0x1p3")},
      {MYSQL_TYPE_DOUBLE, "+-1", std::string("+-1")},
      {MYSQL_TYPE_DOUBLE, "1.5 ", std::string("1.5 ")},
      {MYSQL_TYPE_DOUBLE, "", std::string("")},
  });
}

// DECIMAL keeps its text so that scale and trailing zeros survive, as in 123.4500. String and
// temporal types are never parsed, even when they look numeric. A column with no type code always
// gives text.
TEST(MysqlTextCell, OtherTypesAndUnknownColumnsGiveTextAsSent) {
  check_cases({
      {MYSQL_TYPE_NEWDECIMAL, "123.4500", std::string("123.4500")},
      {MYSQL_TYPE_DECIMAL, "1", std::string("1")},
      {MYSQL_TYPE_VAR_STRING, "42", std::string("42")},
      {MYSQL_TYPE_STRING, "+12", std::string("+12")},
      {MYSQL_TYPE_DATETIME, "2024-01-02 03:04:05.123456",
       std::string("2024-01-02 03:04:05.123456")},
      {MYSQL_TYPE_TIME, "-838:59:59", std::string("-838:59:59")},
      {MYSQL_TYPE_DATE, "2024-01-02", std::string("2024-01-02")},
      {MYSQL_TYPE_JSON, "{\"a\": 1}", std::string("{\"a\": 1}")},
      {std::nullopt, "42", std::string("42")},
      {std::nullopt, "1.5", std::string("1.5")},
  });
}

// The UTF-8 check runs before the type is consulted, so even an INT column gives BytesCell holding
// the byte count. Valid multi-byte text and an embedded NUL stay text. The sv literals are needed
// so that "\x00" keeps its NUL and the length is right.
TEST(MysqlTextCell, BytesThatAreNotUtf8GiveTheirLengthWhateverTheType) {
  using namespace std::string_view_literals;
  check_cases({
      {MYSQL_TYPE_BLOB, "\xff\x00\x01"sv, BytesCell{3}},
      {MYSQL_TYPE_LONG, "\xc0\x80"sv, BytesCell{2}},                // overlong NUL
      {MYSQL_TYPE_VAR_STRING, "\xe0\x80\x80"sv, BytesCell{3}},      // overlong three-byte form
      {MYSQL_TYPE_VAR_STRING, "\xed\xa0\x80"sv, BytesCell{3}},      // surrogate
      {MYSQL_TYPE_VAR_STRING, "\xf4\x90\x80\x80"sv, BytesCell{4}},  // above U+10FFFF
      {MYSQL_TYPE_VAR_STRING, "a\xe2\x82"sv, BytesCell{3}},         // cut short
      {MYSQL_TYPE_VAR_STRING, "\x80"sv, BytesCell{1}},              // lone continuation
      {MYSQL_TYPE_BLOB, "h\xc3\xa9llo"sv, std::string("h\xc3\xa9llo")},
      {MYSQL_TYPE_VAR_STRING, "\xf0\x9f\x98\x80"sv, std::string("\xf0\x9f\x98\x80")},
      {MYSQL_TYPE_BLOB, "\x00"sv, std::string("\x00"sv)},
      {MYSQL_TYPE_BLOB, ""sv, std::string()},
  });
}

TEST(MysqlBitText, ShowsTheColumnsBitsMostSignificantFirst) {
  // A case here is the raw bit bytes, the column's declared bit width, and the expected literal.
  struct Case {
    std::string bytes;
    unsigned long width;
    const char* expected;
  };
  // Bytes are read most significant first and only the lowest width bits are kept. For example,
  // 0x08 0x01 with width 12 is 00001000 00000001, whose last 12 bits are 100000000001. A width of
  // 0, or one wider than the bytes hold, shows all 8 bits of each byte.
  const Case cases[] = {
      {std::string("\x01", 1), 8, "b'00000001'"},
      {std::string("\x05", 1), 3, "b'101'"},
      {std::string("\x08\x01", 2), 12, "b'100000000001'"},
      {std::string("\x00", 1), 1, "b'0'"},
      {std::string("\xff", 1), 0, "b'11111111'"},   // no width: every bit given
      {std::string("\x80", 1), 20, "b'10000000'"},  // wider than the bytes: every bit given
      {std::string(), 1, "b''"},
  };
  for (const Case& test_case : cases) {
    // The width is streamed so that a failure shows which case it came from.
    EXPECT_EQ(mysql_bit_text(test_case.bytes, test_case.width), test_case.expected)
        << test_case.width;
  }
}

}  // namespace
}  // namespace db_client
