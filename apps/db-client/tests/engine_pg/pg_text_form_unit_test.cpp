// The readers of the server's text forms on hand-written texts: the conversions the server
// fixtures of pg_text_form_test.cpp cannot pin down alone (BC years, odd offsets, array
// decorations, the limits) and the errors on text the server never writes.
#include <gtest/gtest.h>

#include <string>

#include "engine_pg/detail/pg_text_scalar.h"
#include "engine_pg/pg_array.h"

namespace db_client {
namespace {

using pg_detail::ScalarType;
using pg_detail::ValueSite;

// One row of a scalar table: the type to read, the raw server text, and one expected string that
// holds either the display text or the error, so successes and failures share one comparison.
struct ScalarCase {
  ScalarType type;
  const char* text;
  const char* expected;  // the display text, or "error: " and the message
};

// Folds a result into the table's single expected column: a value passes through unchanged, and an
// error message gets the "error: " prefix. For example, a refused "true" for bool gives "error:
// invalid PostgreSQL bool value".
std::string shown_or_error(const std::expected<std::string, std::string>& result) {
  return result ? *result : "error: " + result.error();
}

// Bool takes only "t" and "f". BC years shift by one, so "0001 BC" shows as year 0000 and "4713
// BC" as -4712, while year 0 BC is refused. Years past four digits gain a "+". Time accepts
// exactly 24:00:00 and nothing above it. A timestamptz keeps the server's own offset and BC suffix
// verbatim, and is refused when it has no offset.
TEST(PgTextFormUnitTest, ReadsScalarTexts) {
  const ScalarCase iso_cases[] = {
      {ScalarType::Bool, "t", "true"},
      {ScalarType::Bool, "f", "false"},
      {ScalarType::Bool, "true", "error: invalid PostgreSQL bool value"},
      {ScalarType::Int4, "-7", "-7"},
      {ScalarType::Int8, "7x", "error: invalid PostgreSQL int8 value"},
      {ScalarType::Float8, "2.5e-3", "0.0025"},
      {ScalarType::Float8, "1e+20", "100000000000000000000"},
      {ScalarType::Float8, "-Infinity", "-inf"},
      {ScalarType::Float8, "NaN", "NaN"},
      {ScalarType::Float4, "0.1", "0.1"},
      {ScalarType::Float4, "", "error: invalid PostgreSQL float4 value"},
      {ScalarType::Json, "{\"b\": [1, 2], \"a\": null}", "{\"b\":[1,2],\"a\":null}"},
      {ScalarType::Uuid, "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11",
       "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11"},
      {ScalarType::Uuid, "a0eebc999c0b4ef8bb6d6bb9bd380a11",
       "error: invalid PostgreSQL uuid value"},
      {ScalarType::Date, "2024-02-29", "2024-02-29"},
      {ScalarType::Date, "0001-01-01 BC", "0000-01-01"},
      {ScalarType::Date, "4713-01-01 BC", "-4712-01-01"},
      {ScalarType::Date, "10000-03-01", "+10000-03-01"},
      {ScalarType::Date, "-infinity", "-infinity"},
      {ScalarType::Date, "2024-13-01", "error: invalid PostgreSQL date value"},
      {ScalarType::Date, "0000-01-01 BC", "error: invalid PostgreSQL date value"},
      {ScalarType::Time, "13:45:07.5", "13:45:07.500"},
      {ScalarType::Time, "00:00:00.000123", "00:00:00.000123"},
      {ScalarType::Time, "24:00:00", "24:00:00"},
      {ScalarType::Time, "24:00:00.000001", "error: invalid PostgreSQL time value"},
      {ScalarType::Timestamp, "0044-03-15 12:00:00 BC", "-0043-03-15 12:00:00"},
      {ScalarType::Timestamp, "294276-12-31 23:59:59.999999", "+294276-12-31 23:59:59.999999"},
      {ScalarType::Timestamp, "2024-02-29", "error: invalid PostgreSQL timestamp value"},
      // An instant shows as the server wrote it, in the session's time zone.
      {ScalarType::Timestamptz, "2024-02-29 13:45:07.000001+02", "2024-02-29 13:45:07.000001+02"},
      {ScalarType::Timestamptz, "1850-01-01 00:53:28+00:53:28", "1850-01-01 00:53:28+00:53:28"},
      {ScalarType::Timestamptz, "0001-01-01 00:00:00+00 BC", "0001-01-01 00:00:00+00 BC"},
      {ScalarType::Timestamptz, "9999999-01-01 00:00:00+00",
       "error: invalid PostgreSQL timestamptz value"},
      {ScalarType::Timestamptz, "2024-02-29 13:45:07",
       "error: invalid PostgreSQL timestamptz value"},
  };
  // Every case is read as a Cell under the ISO date style. The streamed input names the case that
  // failed.
  for (const auto& test_case : iso_cases) {
    EXPECT_EQ(shown_or_error(pg_detail::scalar_text_from_text(test_case.type, test_case.text,
                                                              ValueSite::Cell, PgDateStyle::Iso)),
              test_case.expected)
        << test_case.text;
  }
  // Under a non-ISO style, dates and instants pass through exactly as the server wrote them. Time
  // still pads its fraction: "13:45:07.5" becomes "13:45:07.500".
  const ScalarCase other_style_cases[] = {
      {ScalarType::Timestamptz, "29/02/2024 13:45:07 CET", "29/02/2024 13:45:07 CET"},
      {ScalarType::Date, "29.02.2024", "29.02.2024"},
      {ScalarType::Time, "13:45:07.5", "13:45:07.500"},
  };
  for (const auto& test_case : other_style_cases) {
    EXPECT_EQ(shown_or_error(pg_detail::scalar_text_from_text(test_case.type, test_case.text,
                                                              ValueSite::Cell, PgDateStyle::Other)),
              test_case.expected)
        << test_case.text;
  }
}

// Covers both bytea forms. Hex "\x..." takes two digits per byte, so an odd count like "\x0" or a
// non-hex pair is refused. The escape form counts a doubled backslash as one byte and a backslash
// with three octal digits as one byte, so a, \\, b and \001 give 4. A backslash followed by
// anything else is refused, and the empty text is 0 bytes.
TEST(PgTextFormUnitTest, CountsByteaBytesInBothForms) {
  const struct {
    const char* text;
    std::int64_t length;  // -1: refused
  } cases[] = {
      {"\\x0a0B", 2}, {"\\x", 0},         {"\\x0", -1}, {"\\xzz", -1}, {"", 0},
      {"abc", 3},     {"a\\\\b\\001", 4}, {"\\9", -1},  {"\\00", -1},  {"\\", -1},
  };
  for (const auto& test_case : cases) {
    const auto length = pg_detail::bytea_text_length(test_case.text);
    // A refused input must also carry this exact message, not just any error.
    if (test_case.length < 0) {
      ASSERT_FALSE(length.has_value()) << test_case.text;
      EXPECT_EQ(length.error(), "invalid PostgreSQL bytea value");
    } else {
      ASSERT_TRUE(length.has_value()) << test_case.text;
      EXPECT_EQ(*length, static_cast<std::uint64_t>(test_case.length)) << test_case.text;
    }
  }
}

// Each descriptor pairs an array type with its element type and element delimiter. The box array's
// ';' delimiter lets its elements contain commas, as the "own delimiter" case relies on.
const PgType kInt4Array = {1007, "_int4", pg_oid::kInt4, "int4", ','};
const PgType kTextArray = {1009, "_text", pg_oid::kText, "text", ','};
const PgType kIntervalArray = {1187, "_interval", 1186, "interval", ','};
const PgType kBoxArray = {1020, "_box", 603, "box", ';'};

// Builds an int4 array text with count ones: 3 gives "{1,1,1}", 0 gives "{}".
std::string many_elements(std::size_t count) {
  std::string text = "{";
  for (std::size_t index = 0; index < count; ++index) {
    text += index == 0 ? "1" : ",1";
  }
  return text + "}";
}

// A one-dimensional array with default bounds shows as a "[a, b]" list. Other bounds or more
// dimensions keep the server's brace form, with elements requoted. Unsupported element types and
// over-limit arrays become an angle-bracket placeholder instead of an error, while a bad element
// or a non-array type is an error.
TEST(PgTextFormUnitTest, ReadsArrayTexts) {
  struct ArrayTextCase {
    const char* label;
    PgType type;
    std::string text;
    std::string expected;  // the display text, or "error: " and the message
  };
  const ArrayTextCase cases[] = {
      {"NULL inside", kInt4Array, "{1,NULL,3}", "[1, NULL, 3]"},
      {"empty", kInt4Array, "{}", "[]"},
      {"lower bound other than 1", kInt4Array, "[0:1]={7,8}", "[0:1]={7,8}"},
      {"negative bounds", kInt4Array, "[-3:-3]={-1}", "[-3:-3]={-1}"},
      {"two dimensions", kInt4Array, "{{1,2},{3,4}}", "{{1,2},{3,4}}"},
      {"three dimensions", kInt4Array, "{{{1},{2}},{{3},{NULL}}}", "{{{1},{2}},{{3},{NULL}}}"},
      {"decorated two dimensions", kInt4Array, "[0:1][1:1]={{1},{2}}", "[0:1][1:1]={{1},{2}}"},
      {"elements requoted", kTextArray, "{{\"a b\",\"\"},{NULL,\"NULL\"}}",
       "{{\"a b\",\"\"},{NULL,\"NULL\"}}"},
      {"quoted and escaped", kTextArray,
       "{\"a,b\",c,\"\\\"q\\\"\",\"back\\\\slash\",\"NULL\",NULL}",
       "[a,b, c, \"q\", back\\slash, NULL, NULL]"},
      {"element type without a reader", kIntervalArray, "{\"1 day\",NULL}",
       "<interval[]: unsupported array element type interval>"},
      {"own delimiter", kBoxArray, "{(1,1),(0,0);(2,2),(1,1)}",
       "<box[]: unsupported array element type box>"},
      {"at the element limit", kInt4Array, many_elements(3), "[1, 1, 1]"},
      {"over the element limit", kInt4Array, many_elements(PgArray::kMaxDisplayElements + 1),
       "<int4[]: 100001 elements exceeds display limit of 100000>"},
      {"element error", kInt4Array, "{1,x}", "error: invalid PostgreSQL int4 array element"},
      {"not an array type", PgType{23, "int4", 0, {}, ','}, "{1}",
       "error: expected PostgreSQL array type"},
  };
  // A success is compared through text(), and a failure through the prefixed message, as in
  // shown_or_error.
  for (const auto& test_case : cases) {
    const auto array = PgArray::from_text(test_case.type, test_case.text, PgDateStyle::Iso);
    EXPECT_EQ(array ? array->text() : "error: " + array.error(), test_case.expected)
        << test_case.label;
  }
  // Refused texts include unbalanced braces or quotes, an empty element, text after the closing
  // brace, and bounds that disagree with the element count ("[0:2]" declares three). Also refused
  // are a missing "=", ragged or mixed-depth sub-arrays, an empty inner array, seven levels of
  // nesting, and two-dimension bounds on a flat array.
  for (const char* malformed : {"", "{", "{1,2", "{\"a}", "{1,,2}", "{1}x", "[0:2]={1,2}",
                                "[0:1]{1,2}", "[0:1]={{1},{2}}", "1,2}", "{a\"b}",
                                "{{1,2},{3}}", "{{1},2}", "{1,{2}}", "{{}}", "{{{{{{{1}}}}}}}",
                                "[1:1][1:1]={1}"}) {
    const auto array = PgArray::from_text(kInt4Array, malformed, PgDateStyle::Iso);
    // The streamed message is built only when the assertion fails, which is when a value came
    // back, so text() is read only then.
    ASSERT_FALSE(array.has_value()) << malformed << " gave " << array->text();
    EXPECT_EQ(array.error(), "invalid PostgreSQL array text") << malformed;
  }
}

// Twenty 1000-byte elements far exceed the text limit. The display is cut so that its total
// length, marker included, equals kMaxArrayTextBytes exactly, and the elements stay unquoted.
TEST(PgTextFormUnitTest, CutsLongArrayTextsAtTheByteLimit) {
  std::string text = "{";
  for (int index = 0; index < 20; ++index) {
    text += (index == 0 ? "" : ",") + std::string(1000, 'x');
  }
  text += "}";
  const auto array = PgArray::from_text(kTextArray, text, PgDateStyle::Iso);
  ASSERT_TRUE(array.has_value()) << array.error();
  EXPECT_TRUE(array->text().starts_with("[xxx"));
  EXPECT_TRUE(array->text().ends_with("]\u2026 [truncated]"));
  EXPECT_EQ(array->text().size(), PgArray::kMaxArrayTextBytes);
}

}  // namespace
}  // namespace db_client
