// PgArray on hand-built wire values: display forms, the 16 KiB cut, and every error message.
// The server-generated oracle (pg_values_test.cpp) covers real arrays in bulk.
#include "engine_pg/pg_array.h"

#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <string>

#include "wire_bytes.h"

namespace db_client {
namespace {

using testing::array_bytes;
using testing::ByteVector;
using testing::WireBytes;

// Builds an element payload for array_bytes. Judging by its uses, array_bytes takes the element
// OID, the elements (nullopt for NULL) and optional {length, lower bound} pairs, one per
// dimension, and defaults to one dimension starting at 1.
ByteVector int4(std::int32_t value) {
  return WireBytes().i32(value).bytes();
}
ByteVector text(std::string_view value) {
  return WireBytes().text(value).bytes();
}

// The fields as used throughout: the array's OID, its name, the element OID, the element name and
// the delimiter. The int4 PgType in RejectsMalformedValues has element OID 0, which marks it as no
// array.
const PgType kInt4Array = {1007, "_int4", pg_oid::kInt4, "int4", ','};
const PgType kTextArray = {1009, "_text", pg_oid::kText, "text", ','};

// text holds the expected display form for expect_texts and the expected error message for
// expect_errors.
struct ArrayCase {
  const char* label;
  PgType type;
  ByteVector bytes;
  std::string text;
};

// An ASSERT inside the loop returns from this helper, so the first case that fails to decode skips
// the cases after it.
void expect_texts(const std::vector<ArrayCase>& cases) {
  for (const auto& test_case : cases) {
    const auto decoded = PgArray::decode(test_case.type, test_case.bytes);
    ASSERT_TRUE(decoded.has_value()) << test_case.label << ": " << decoded.error();
    EXPECT_EQ(decoded->text(), test_case.text) << test_case.label;
  }
}

// The streamed message is built only when the assertion fails, that is when decoded holds a value,
// so reading decoded->text() there is sound.
void expect_errors(const std::vector<ArrayCase>& cases) {
  for (const auto& test_case : cases) {
    const auto decoded = PgArray::decode(test_case.type, test_case.bytes);
    ASSERT_FALSE(decoded.has_value()) << test_case.label << " gave " << decoded->text();
    EXPECT_EQ(decoded.error(), test_case.text) << test_case.label;
  }
}

// One dimension starting at 1 shows as a bracketed list with ", " between elements and no quoting.
// Any other shape uses the PostgreSQL literal form, with braces, bare commas and quoting, and
// gives the bounds of every dimension once any lower bound is not 1.
TEST(PgArrayTest, DisplaysElementsOrNotes) {
  const PgType interval_array = {1187, "_interval", 1186, "interval", ','};
  // Two dimensions of length 2, both starting at 1, so there is no bounds prefix: {{1,2},{3,4}}.
  const ByteVector square = array_bytes(23, {int4(1), int4(2), int4(3), int4(4)}, {{2, 1}, {2, 1}});
  // Dimensions of 2 and 3, the second counted from 0.
  const ByteVector two_dimensions = array_bytes(
      23, {int4(1), int4(2), int4(3), int4(4), std::nullopt, int4(6)}, {{2, 1}, {3, 0}});
  // Two elements from lower bound 2 end at 3: [2:3].
  const ByteVector counted_from_2 = array_bytes(23, {int4(7), int4(8)}, {{2, 2}});
  // The header alone holds 2 dimensions, flags 0, element OID 23, then 1000 and 101 elements.
  // Their product, 101,000, is over 100,000, so the note appears without any element bytes being
  // read.
  const ByteVector too_many_in_all =
      WireBytes().i32(2).i32(0).i32(23).i32(1000).i32(1).i32(101).i32(1).bytes();
  // A single dimension of 100,001 elements, one over the limit.
  const ByteVector too_many = WireBytes().i32(1).i32(0).i32(23).i32(100'001).i32(1).bytes();
  // Exactly 100,000 passes the limit check, so decoding goes on to read elements that are not
  // there.
  const ByteVector at_limit_header = WireBytes().i32(1).i32(0).i32(23).i32(100'000).i32(1).bytes();
  // Date elements are days from 2000-01-01. 2,921,940 is 20 cycles of 146,097 days, or 8000 years,
  // which lands on year 10000. A year beyond four digits gets a leading +. Floats use the shortest
  // form that reads back (0.1, not 0.100000001), and 3.4e38f is written out in full as 34 followed
  // by 37 zeros.
  expect_texts({
      {"NULL inside", kInt4Array, array_bytes(23, {int4(1), std::nullopt, int4(3)}),
       "[1, NULL, 3]"},
      {"empty", kInt4Array, WireBytes().i32(0).i32(0).i32(23).bytes(), "[]"},
      {"no quoting", kTextArray, array_bytes(25, {text("a,b"), text("c")}), "[a,b, c]"},
      {"two dimensions", kInt4Array, square, "{{1,2},{3,4}}"},
      {"bounds of every dimension when one is not 1", kInt4Array, two_dimensions,
       "[1:2][0:2]={{1,2,3},{4,NULL,6}}"},
      {"one dimension counted from 2", kInt4Array, counted_from_2, "[2:3]={7,8}"},
      {"quoted as PostgreSQL quotes", kTextArray,
       array_bytes(25,
                   {text("a,b"), text(""), text("null"), text("x y"), text("q\"\\"), text("{}"),
                    text("\u00e9")},
                   {{7, 0}}),
       "[0:6]={\"a,b\",\"\",\"null\",\"x y\",\"q\\\"\\\\\",\"{}\",\u00e9}"},
      {"over the element limit in all", kInt4Array, too_many_in_all,
       "<int4[]: 101000 elements exceeds display limit of 100000>"},
      {"over the element limit", kInt4Array, too_many,
       "<int4[]: 100001 elements exceeds display limit of 100000>"},
      {"unsupported element type", interval_array, array_bytes(1186, {ByteVector(16, 0)}),
       "<interval[]: unsupported array element type interval>"},
      {"bools",
       {1000, "_bool", pg_oid::kBool, "bool"},
       array_bytes(16, {ByteVector{1}, ByteVector{0}}),
       "[true, false]"},
      {"float4 shortest",
       {1021, "_float4", pg_oid::kFloat4, "float4"},
       array_bytes(700, {WireBytes().i32(std::bit_cast<std::int32_t>(0.1f)).bytes(),
                         WireBytes().i32(std::bit_cast<std::int32_t>(1.0f)).bytes(),
                         WireBytes().i32(std::bit_cast<std::int32_t>(3.4e38f)).bytes()}),
       "[0.1, 1, 34" + std::string(37, '0') + "]"},
      {"float8 without exponent",
       {1022, "_float8", pg_oid::kFloat8, "float8"},
       array_bytes(701, {WireBytes().i64(std::bit_cast<std::int64_t>(1e20)).bytes(),
                         WireBytes().i64(std::bit_cast<std::int64_t>(-2.5e-3)).bytes(),
                         WireBytes().i64(std::bit_cast<std::int64_t>(-1.0 / 0.0)).bytes()}),
       "[100000000000000000000, -0.0025, -inf]"},
      {"uuid",
       {2951, "_uuid", pg_oid::kUuid, "uuid"},
       array_bytes(2950, {ByteVector{0xA0, 0xEE, 0xBC, 0x99, 0x9C, 0x0B, 0x4E, 0xF8, 0xBB, 0x6D,
                                     0x6B, 0xB9, 0xBD, 0x38, 0x0A, 0x11}}),
       "[a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11]"},
      {"dates around the epoch",
       {1182, "_date", pg_oid::kDate, "date"},
       array_bytes(1082, {int4(0), int4(-1), int4(2'921'940)}),
       "[2000-01-01, 1999-12-31, +10000-01-01]"},
  });
  // A header that promises 100,000 elements is read element by element, so missing bytes show.
  expect_errors(
      {{"at the limit", kInt4Array, at_limit_header, "truncated PostgreSQL array element length"}});
}

// Values no server sends but the wire allows: they still decode (without arithmetic overflow,
// which the sanitizer build turns into a crash) to signed years.
TEST(PgArrayTest, DecodesExtremeDateTimes) {
  // The timestamp is 64 bits from the 2000 epoch; the extremes must not overflow during the
  // conversion.
  const PgType timestamp_array = {1115, "_timestamp", pg_oid::kTimestamp, "timestamp", ','};
  const auto decoded = PgArray::decode(
      timestamp_array,
      array_bytes(1114, {WireBytes().i64(std::numeric_limits<std::int64_t>::min() + 1).bytes(),
                         WireBytes().i64(std::numeric_limits<std::int64_t>::max() - 1).bytes(),
                         WireBytes().i64(std::numeric_limits<std::int64_t>::max()).bytes()}));
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  // min + 1 is an ordinary value, and it shows as a negative year beginning with 2.
  EXPECT_TRUE(decoded->text().starts_with("[-2")) << decoded->text();
  EXPECT_NE(decoded->text().find(", +2"), std::string::npos) << decoded->text();
  // Only the int64 maximum itself shows as infinity; max − 1 still gives a signed year.
  EXPECT_TRUE(decoded->text().ends_with(", infinity]")) << decoded->text();
}

// Each of the 20 elements is 2000 bytes, so the full text passes 40,000 bytes and has to be cut.
TEST(PgArrayTest, CutsLongTextsAtTheByteLimit) {
  // 2-byte characters put the limit inside a character: the cut must not split it.
  const std::string long_text(2 * 1000, 'x');
  const std::string accented = [] {
    std::string repeated;
    for (int count = 0; count < 1000; ++count) {
      repeated += "\u00e9";
    }
    return repeated;
  }();
  for (const std::string& element : {long_text, accented}) {
    std::vector<std::optional<ByteVector>> elements(20, text(element));
    const auto decoded = PgArray::decode(kTextArray, array_bytes(25, elements));
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    const std::string& shown = decoded->text();
    // The tail is 16 bytes: "]" is 1, the ellipsis is 3 in UTF-8, and " [truncated]" is 12.
    const std::string tail = "]\u2026 [truncated]";
    ASSERT_TRUE(shown.ends_with(tail)) << shown.substr(shown.size() - 40);
    const std::string body = shown.substr(0, shown.size() - tail.size());
    // The body is a prefix of the full text that stops one character short of 16,369 bytes.
    std::string full = "[";
    for (std::size_t index = 0; index < elements.size(); ++index) {
      full += (index == 0 ? "" : ", ") + element;
    }
    EXPECT_TRUE(full.starts_with(body));
    // The byte after the cut belongs to a 1-byte 'x', or else to a 2-byte é or the 2-byte ", "
    // separator. Adding its size shows that one more whole character would not have fit.
    const std::size_t next_character = full[body.size()] == 'x' ? 1 : 2;
    // The body is at most 16,368 bytes; with the 16-byte tail the text reaches 16,384 bytes at
    // most.
    EXPECT_LT(body.size(), 16'369u);
    EXPECT_GE(body.size() + next_character, 16'369u);
    EXPECT_LE(shown.size(), PgArray::kMaxArrayTextBytes);
  }
  // Exactly fitting: one byte less than the limit is kept whole with a plain bracket.
  const std::string fits(16'367, 'y');
  const auto decoded = PgArray::decode(kTextArray, array_bytes(25, {text(fits)}));
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->text(), "[" + fits + "]");
  const auto cut = PgArray::decode(kTextArray, array_bytes(25, {text(fits + "y")}));
  ASSERT_TRUE(cut.has_value());
  EXPECT_EQ(cut->text(), "[" + fits + "]\u2026 [truncated]");
}

// Ten rows of two 1000-byte elements overflow the limit. The cut still closes both open braces
// before the tail, and the result fills the limit exactly.
TEST(PgArrayTest, CutsLongLiteralsWithTheirBraces) {
  const std::vector<std::optional<ByteVector>> elements(20, text(std::string(1000, 'x')));
  const auto decoded = PgArray::decode(kTextArray, array_bytes(25, elements, {{10, 1}, {2, 1}}));
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  EXPECT_TRUE(decoded->text().starts_with("{{xxx")) << decoded->text().substr(0, 10);
  EXPECT_TRUE(decoded->text().ends_with("x}}\u2026 [truncated]"));
  EXPECT_EQ(decoded->text().size(), PgArray::kMaxArrayTextBytes);
}

// Binary layout used by the hand-built values: i32 dimension count, i32 flags, i32 element OID,
// then an i32 length and an i32 lower bound per dimension, then each element as an i32 length (-1
// for NULL) followed by its bytes.
TEST(PgArrayTest, RejectsMalformedValues) {
  const PgType not_array = {23, "int4", 0, {}, ','};
  const PgType bool_array = {1000, "_bool", pg_oid::kBool, "bool", ','};
  const PgType float8_array = {1022, "_float8", pg_oid::kFloat8, "float8"};
  const PgType jsonb_array = {3807, "_jsonb", pg_oid::kJsonb, "jsonb", ','};
  const std::vector<std::optional<ByteVector>> twenty_long(20, text(std::string(1000, 'z')));
  // Twenty 1000-byte elements already pass the display cut, and the invalid 0xFF element comes
  // after them. Its error shows that elements are still checked once display has stopped.
  auto long_then_invalid = twenty_long;
  long_then_invalid.push_back(ByteVector{0xFF});
  const ByteVector invalid_after_cut = array_bytes(25, long_then_invalid);
  // A complete one-element value followed by one extra zero byte.
  ByteVector trailing = array_bytes(23, {int4(1)});
  trailing.push_back(0);
  // Removing the last byte leaves the int4 element one byte short of its declared length of 4.
  ByteVector cut_element = array_bytes(23, {int4(1)});
  cut_element.pop_back();
  // The offset in a UTF-8 error counts within the element. In 'a', 0xC3, 0x28, byte 1 starts a
  // two-byte sequence whose second byte is not a continuation byte. An empty array followed by
  // extra bytes gets its own message rather than the trailing-bytes one, and a header cut to an
  // i16 leaves the element length short.
  expect_errors({
      {"no header", kInt4Array, {0, 0, 1}, "truncated PostgreSQL array header"},
      {"negative dimensions", kInt4Array, WireBytes().i32(-1).i32(0).i32(23).bytes(),
       "invalid PostgreSQL array dimensions"},
      {"dimension cut", kInt4Array, WireBytes().i32(1).i32(0).i32(23).i32(1).bytes(),
       "truncated PostgreSQL array header"},
      {"not an array column", not_array, array_bytes(23, {}), "expected PostgreSQL array type"},
      {"negative element OID", kInt4Array, WireBytes().i32(0).i32(0).i32(-5).bytes(),
       "invalid PostgreSQL array element OID"},
      {"element OID mismatch", kInt4Array, array_bytes(20, {}),
       "PostgreSQL array element OID does not match its declared type"},
      {"empty with extra bytes", kInt4Array, WireBytes().i32(0).i32(0).i32(23).i32(0).bytes(),
       "invalid PostgreSQL empty array length"},
      {"negative length", kInt4Array, WireBytes().i32(1).i32(0).i32(23).i32(-1).i32(1).bytes(),
       "negative PostgreSQL array length"},
      {"element length cut", kInt4Array,
       WireBytes().i32(1).i32(0).i32(23).i32(1).i32(1).i16(0).bytes(),
       "truncated PostgreSQL array element length"},
      {"element length below -1", kInt4Array,
       WireBytes().i32(1).i32(0).i32(23).i32(1).i32(1).i32(-2).bytes(),
       "negative PostgreSQL array element length"},
      {"element cut", kInt4Array, cut_element, "truncated PostgreSQL array element"},
      {"trailing bytes", kInt4Array, trailing, "invalid trailing PostgreSQL array bytes"},
      {"bool byte 2", bool_array, array_bytes(16, {ByteVector{2}}),
       "invalid PostgreSQL bool array element"},
      {"int4 of 3 bytes", kInt4Array, array_bytes(23, {ByteVector{0, 0, 1}}),
       "invalid PostgreSQL int4 array element"},
      {"float8 of 4 bytes", float8_array, array_bytes(701, {int4(0)}),
       "invalid PostgreSQL float8 array element"},
      {"invalid UTF-8", kTextArray, array_bytes(25, {text("ok"), ByteVector{'a', 0xC3, 0x28}}),
       "invalid UTF-8 sequence at byte 1"},
      {"validated after the cut", kTextArray, invalid_after_cut,
       "invalid UTF-8 sequence at byte 0"},
  });
  // JSON errors carry the reader's own text; only their presence is fixed here.
  const auto bad_json = PgArray::decode(jsonb_array, array_bytes(3802, {ByteVector{1, '{'}}));
  ASSERT_FALSE(bad_json.has_value());
  // Only the phrase "parse error" is required, so the rest of the reader's wording can change
  // without breaking this test.
  EXPECT_NE(bad_json.error().find("parse error"), std::string::npos) << bad_json.error();
}

}  // namespace
}  // namespace db_client
