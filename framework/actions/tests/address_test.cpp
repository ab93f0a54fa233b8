/*
 * Tests the text form of ActionAddress. Encoding then decoding must give back the same resource id
 * and action name, even for names holding '#', '%', separators, control bytes or non-ASCII text.
 * The encoded text must have exactly one '#' and no byte below 0x20, and plain names must stay
 * readable. The tests also check that malformed texts are refused and that lower-case escapes
 * decode. is_encoded_address_of must accept only the spelling encode itself writes.
 */
#include "framework/actions/address.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using wexo_actions::door::ActionAddress;

TEST(ActionAddress, RoundTripsAwkwardNames) {
  const ActionAddress addresses[] = {
      {"database", "query"},
      {"connection:0f8fad5b-d9cb-469f-a165-70867728950e", "rename"},
      {"schema/6162/63", "focus"},
      {"a#b", "c#d"},
      {"100%", "%41"},
      {"line\nbreak\x01\x1f\x7f", "tab\there"},
      {"ünïcödé/名前", "动作"},
      {"#", "%"},
      {":", "/"},
  };
  for (const ActionAddress& address : addresses) {
    const std::string text = address.encode();
    // Exactly one '#' means any '#' inside either name was escaped, so the separator can't be
    // mistaken.
    EXPECT_EQ(std::count(text.begin(), text.end(), '#'), 1) << text;
    for (const char character : text) {
      EXPECT_FALSE(static_cast<unsigned char>(character) < 0x20) << text;
    }
    const auto decoded = ActionAddress::decode(text);
    ASSERT_TRUE(decoded.has_value()) << text << ": " << decoded.error();
    EXPECT_EQ(*decoded, address) << text;
  }
}

TEST(ActionAddress, EncodingKeepsPlainNamesReadable) {
  EXPECT_EQ((ActionAddress{"saved-query:x", "run"}).encode(), "saved-query:x#run");
}

TEST(ActionAddress, RejectsMalformedText) {
  const char* texts[] = {
      "no-separator", "a#b#c",      "#action",  "resource#", "#",
      "res%4#act",    "res%G1#act", "res#act%", "res#act%2",
  };
  for (const char* text : texts) {
    EXPECT_FALSE(ActionAddress::decode(text).has_value()) << text;
  }
}

TEST(ActionAddress, DecodesLowerCaseEscapes) {
  const auto decoded = ActionAddress::decode("a%23b#c");
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->resource_id, "a#b");
  // Lower-case hex digits decode like upper-case ones; here %2f gives '/' and %0a a newline.
  const auto lower = ActionAddress::decode("a%2fb#c%0a");
  ASSERT_TRUE(lower.has_value());
  EXPECT_EQ(lower->resource_id, "a/b");
  EXPECT_EQ(lower->action_name, "c\n");
}

// The quick test never says yes where decoding would not give the same resource id; it may
// say no to other spellings of the same address (lower-case or needless escapes).
TEST(ActionAddress, RecognisesTheEncodedAddressOfAResource) {
  struct Case {
    std::string text;
    std::string resource_id;
    bool recognised;
  };
  // Refused cases include ids that merely share a prefix, the lower-case spelling a%2fb, and texts
  // decode would reject.
  const Case cases[] = {
      {"saved-query:x#run", "saved-query:x", true},
      {(ActionAddress{"a#b", "c#d"}).encode(), "a#b", true},
      {(ActionAddress{"line\nbreak\x7f", "%"}).encode(), "line\nbreak\x7f", true},
      {"saved-query:x#run", "saved-query:y", false},
      {"saved-query:x#run", "saved-query", false},
      {"saved-query:xy#run", "saved-query:x", false},
      {"a%23b#c", "a#b", true},
      {"a%2fb#c", "a/b", false},  // decodes to a/b, but not as encode writes it
      {"res#", "res", false},
      {"res#a#b", "res", false},
      {"res#act%2", "res", false},
      {"res#act%G1", "res", false},
      {"res", "res", false},
      {"#act", "", false},
  };
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.text);
    EXPECT_EQ(ActionAddress::is_encoded_address_of(entry.text, entry.resource_id), entry.recognised);
    // A recognised text must also decode to the same id, so the quick check never disagrees with
    // full decoding.
    if (entry.recognised) {
      const auto decoded = ActionAddress::decode(entry.text);
      ASSERT_TRUE(decoded.has_value());
      EXPECT_EQ(decoded->resource_id, entry.resource_id);
    }
  }
}

}  // namespace
