// PgNumeric on hand-built wire values: the layout's corner cases and every error message.
// The server-generated oracle (pg_values_test.cpp) covers ordinary values in bulk.
#include "engine_pg/pg_numeric.h"

#include <gtest/gtest.h>

#include "wire_bytes.h"

namespace db_client {
namespace {

using testing::ByteVector;
using testing::numeric_bytes;
using testing::WireBytes;

// Header sign words for positive and negative values; NaN and the infinities use the other sign
// words seen in the cases below, and 0x8000 is refused.
constexpr std::uint16_t kPositive = 0x0000;
constexpr std::uint16_t kNegative = 0x4000;

// One hand-built wire value with the text it must decode to or, in the error cases, the exact
// error message; label names the case in failure output.
struct NumericCase {
  const char* label;
  ByteVector bytes;
  const char* text;
};

TEST(PgNumericTest, DecodesToDecimalText) {
  // numeric_bytes takes weight, sign, display scale and base-10000 groups, and the first group is
  // worth 10000^weight. For example, weight 2 with {3, 0, 12} is 3·10000² + 0·10000 + 12 =
  // 300000012. Weight -3 with {12} is 12·10000⁻³, printed to scale 12 as 0.000000000012.
  const NumericCase cases[] = {
      {"12.34", numeric_bytes(0, kPositive, 2, {12, 3400}), "12.34"},
      {"fraction only", numeric_bytes(-1, kPositive, 4, {5}), "0.0005"},
      {"trailing zero groups implied", numeric_bytes(1, kPositive, 0, {7}), "70000"},
      {"negative integer", numeric_bytes(0, kNegative, 0, {42}), "-42"},
      {"negative with scale", numeric_bytes(-1, kNegative, 2, {5000}), "-0.50"},
      {"exact power of the base", numeric_bytes(1, kPositive, 0, {1}), "10000"},
      {"inner zero group padded", numeric_bytes(2, kPositive, 0, {3, 0, 12}), "300000012"},
      {"scale cuts without rounding", numeric_bytes(0, kPositive, 1, {1, 9999}), "1.9"},
      {"scale pads with zeros", numeric_bytes(0, kPositive, 6, {1, 5}), "1.000500"},
      {"small weight far below", numeric_bytes(-3, kPositive, 12, {12}), "0.000000000012"},
      {"zero without groups", numeric_bytes(0, kPositive, 0, {}), "0"},
      {"zero keeps its scale", numeric_bytes(0, kPositive, 3, {}), "0.000"},
      {"negative zero loses its sign", numeric_bytes(0, kNegative, 2, {0, 0}), "0.00"},
      {"NaN", numeric_bytes(0, 0xC000, 0, {}), "NaN"},
      {"Infinity ignores the rest", numeric_bytes(5, 0xD000, 9, {}), "Infinity"},
      {"-Infinity", numeric_bytes(0, 0xF000, 0, {}), "-Infinity"},
  };
  for (const auto& test_case : cases) {
    const auto decoded = PgNumeric::decode(test_case.bytes);
    // The assertion stops the case before decoded-> is read when decoding failed, and shows the
    // error it gave.
    ASSERT_TRUE(decoded.has_value()) << test_case.label << ": " << decoded.error();
    EXPECT_EQ(decoded->text(), test_case.text) << test_case.label;
  }
}

TEST(PgNumericTest, RejectsMalformedValues) {
  // Appending one byte, or dropping the last byte of a two-group value, makes the byte length
  // disagree with the digit count in the header.
  ByteVector too_long = numeric_bytes(0, kPositive, 0, {1});
  too_long.push_back(0);
  ByteVector too_short = numeric_bytes(0, kPositive, 0, {1, 2});
  too_short.pop_back();
  // The header is four 16-bit fields, so seven bytes cannot hold it. A digit count of -1 has its
  // own message. 0xFFFF must be read as 65535, which is above 9999, not as -1.
  const NumericCase cases[] = {
      {"empty", {}, "invalid PostgreSQL numeric"},
      {"header cut", {0, 0, 0, 0, 0, 0, 0}, "invalid PostgreSQL numeric"},
      {"negative digit count", WireBytes().i16(-1).i16(0).u16(0).u16(0).bytes(),
       "negative numeric digit count"},
      {"extra byte", too_long, "invalid PostgreSQL numeric length"},
      {"missing byte", too_short, "invalid PostgreSQL numeric length"},
      {"unknown sign", numeric_bytes(0, 0x8000, 0, {1}), "invalid PostgreSQL numeric sign"},
      {"group above 9999", numeric_bytes(0, kPositive, 0, {1, 10000}),
       "invalid PostgreSQL numeric digit"},
      {"group read unsigned", numeric_bytes(0, kPositive, 0, {0xFFFF}),
       "invalid PostgreSQL numeric digit"},
  };
  for (const auto& test_case : cases) {
    const auto decoded = PgNumeric::decode(test_case.bytes);
    // The message operand is built only when the assertion fails, which is exactly when decoded
    // holds a value that text() can show.
    ASSERT_FALSE(decoded.has_value()) << test_case.label << " gave " << decoded->text();
    EXPECT_EQ(decoded.error(), test_case.text) << test_case.label;
  }
}

}  // namespace
}  // namespace db_client
