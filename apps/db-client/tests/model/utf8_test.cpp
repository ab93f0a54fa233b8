/*
 * Tests is_valid_utf8, utf8_error and replace_invalid_utf8 from one table, so all three must agree
 * on which byte is the first bad one. The table also fixes how many replacement characters each
 * bad piece becomes. It also tests utf8_sequence_length, which measures the single sequence
 * starting at an offset or gives nullopt. In the table, a sequence cut short by a later byte or by
 * the end of the text becomes one replacement. Lead bytes that cannot start a valid sequence turn
 * themselves and any following continuation bytes into one replacement each.
 */
#include "model/utf8.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace db_client {
namespace {

using namespace std::string_literals;

// kFffd holds the bytes each invalid piece turns into in replace_invalid_utf8's output.
const std::string kFffd = "\xEF\xBF\xBD";

// Builds count copies of kFffd; a count of 0 gives an empty string.
std::string replacements(int count) {
  std::string text;
  for (int index = 0; index < count; ++index) {
    text += kFffd;
  }
  return text;
}

// first_error is nullopt for valid input, which must then give no error message and come back
// unchanged.
TEST(Utf8, ValidityErrorAndReplacementAgree) {
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<std::size_t> first_error;
    std::string replaced;
  };
  const std::vector<Case> cases = {
      {"empty", "", std::nullopt, ""},
      {"ascii with NUL", "a\0b"s, std::nullopt, "a\0b"s},
      {"smallest of each length", "\xC2\x80\xE0\xA0\x80\xF0\x90\x80\x80", std::nullopt,
       "\xC2\x80\xE0\xA0\x80\xF0\x90\x80\x80"},
      {"around the surrogates", "\xED\x9F\xBF\xEE\x80\x80", std::nullopt,
       "\xED\x9F\xBF\xEE\x80\x80"},
      {"U+10FFFF", "\xF4\x8F\xBF\xBF", std::nullopt, "\xF4\x8F\xBF\xBF"},
      {"overlong 2-byte", "\xC0\xAF", 0, replacements(2)},
      {"overlong 2-byte, C1", "\xC1\xBF", 0, replacements(2)},
      {"overlong 3-byte", "\xE0\x80\xAF", 0, replacements(3)},
      {"overlong 4-byte", "\xF0\x8F\xBF\xBF", 0, replacements(4)},
      {"high surrogate", "\xED\xA0\x80", 0, replacements(3)},
      {"low surrogate", "\xED\xBF\xBF", 0, replacements(3)},
      {"above U+10FFFF", "\xF4\x90\x80\x80", 0, replacements(4)},
      {"lead F5", "\xF5\x80\x80\x80", 0, replacements(4)},
      {"byte FF", "ok\xFF", 2, "ok" + kFffd},
      {"lone continuation",
       "a\x80\x80"
       "b",
       1, "a" + replacements(2) + "b"},
      {"truncated at the end", "A\xE2\x82", 1, "A" + kFffd},
      {"truncated 4-byte at the end", "\xF0\x9F\x98", 0, kFffd},
      {"truncated by ASCII",
       "\xE2\x82"
       "B",
       0, kFffd + "B"},
      {"error after a multi-byte character", "\xC3\xA9\xC3\x28", 2, "\xC3\xA9" + kFffd + "("},
      {"maximal subparts", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64", 1,
       "a" + replacements(3) + "b" + kFffd + "c" + replacements(2) + "d"},
  };
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    EXPECT_EQ(is_valid_utf8(test_case.bytes), !test_case.first_error.has_value());
    const auto error = utf8_error(test_case.bytes);
    if (test_case.first_error) {
      // The error message carries the byte offset of the first bad sequence, counted from 0. For
      // "ok" followed by one bad byte, that offset is 2.
      EXPECT_EQ(error, "invalid UTF-8 sequence at byte " + std::to_string(*test_case.first_error));
    } else {
      EXPECT_EQ(error, std::nullopt);
    }
    EXPECT_EQ(replace_invalid_utf8(test_case.bytes), test_case.replaced);
  }
}

// Only the sequence that starts at offset is judged, so later bytes such as the trailing "y" in
// the four-byte case do not change the result.
TEST(Utf8, SequenceLengthAtAnOffset) {
  struct Case {
    std::string bytes;
    std::size_t offset;
    std::optional<std::size_t> length;
  };
  const std::vector<Case> cases = {
      {"a", 0, 1},
      {"\x7F", 0, 1},
      {"x\xC3\xA9", 1, 2},
      {"x\xE2\x82\xAC", 1, 3},
      {"\xF0\x9F\x98\x80y", 0, 4},
      {"\xC3\xA9", 1, std::nullopt},      // starts on a continuation byte
      {"x\xE2\x82", 1, std::nullopt},     // truncated by the end of the text
      {"\xC0\x80", 0, std::nullopt},      // overlong NUL
      {"\xED\xA0\x80", 0, std::nullopt},  // surrogate
      {"\xF4\x90\x80\x80", 0, std::nullopt},
  };
  for (const auto& test_case : cases) {
    // PrintToString shows non-printable bytes readably in the trace.
    SCOPED_TRACE(testing::PrintToString(test_case.bytes) + " at " +
                 std::to_string(test_case.offset));
    EXPECT_EQ(utf8_sequence_length(test_case.bytes, test_case.offset), test_case.length);
  }
}

}  // namespace
}  // namespace db_client
