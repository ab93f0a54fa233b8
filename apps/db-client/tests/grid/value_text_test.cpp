/*
 * Checks value_text, which turns one cell into the lines, coloured spans and copy text of a value
 * viewer, and picture_format, which names a picture kind from leading bytes. Text is split into
 * lines while copy_text keeps the original bytes. JSON objects are reformatted with two-space
 * indents and each token is marked by kind. Kept binary becomes a hex dump with a caption.
 */
#include "grid/value_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace db_client {
namespace {

// Reduces a ValueText to its line strings so whole layouts compare in one EXPECT_EQ, ignoring
// spans.
std::vector<std::string> texts(const ValueText& value) {
  std::vector<std::string> lines;
  for (const ValueLine& line : value.lines) {
    lines.push_back(line.text);
  }
  return lines;
}

TEST(ValueText, TextJsonNullAndBinary) {
  const ValueText text = value_text(std::string("first\r\nsecond\n"));
  EXPECT_EQ(text.kind, ValueKind::Text);
  // Both \r\n and \n end a line, and the trailing newline leaves an empty last line: two breaks,
  // three lines.
  EXPECT_EQ(texts(text), (std::vector<std::string>{"first", "second", ""}));
  EXPECT_EQ(text.copy_text, "first\r\nsecond\n");

  // Surrounding spaces do not block JSON detection, and keys keep document order (b before a).
  const ValueText json = value_text(std::string(R"( {"b":[1,true,null],"a":"x"} )"));
  EXPECT_EQ(json.kind, ValueKind::Json);
  EXPECT_EQ(texts(json), (std::vector<std::string>{"{", "  \"b\": [", "    1,", "    true,",
                                                    "    null", "  ],", "  \"a\": \"x\"", "}"}));
  // Keys, strings, numbers and literals are told apart for their colours.
  EXPECT_EQ(json.lines[6].spans,
            (std::vector<ValueSpan>{{2, 5, JsonToken::Key}, {5, 6, JsonToken::Punctuation},
                                    {7, 10, JsonToken::String}}));
  // Spans are half-open column ranges that include the quotes. In the seventh line the key "a" is
  // 2 to 5, the colon 5 to 6, the space is unmarked, and "x" is 7 to 10; here "    1," marks 4 to
  // 5.
  EXPECT_EQ(json.lines[2].spans[0], (ValueSpan{4, 5, JsonToken::Number}));
  // "true" after four spaces covers columns 4 to 8.
  EXPECT_EQ(json.lines[3].spans[0], (ValueSpan{4, 8, JsonToken::Literal}));
  // A bare number or a broken document is text.
  EXPECT_EQ(value_text(std::string("42")).kind, ValueKind::Text);
  // An unfinished object falls back to text rather than failing.
  EXPECT_EQ(value_text(std::string("{\"a\":")).kind, ValueKind::Text);

  EXPECT_EQ(value_text(NullCell{}).kind, ValueKind::Null);
  EXPECT_EQ(value_text(0.1 + 0.2).copy_text, "0.30000000000000004");  // the grid shows 0.3

  // Eight signature bytes plus ten digits give the 18 bytes the caption counts.
  const ValueText binary = value_text(kept_bytes(std::string("\x89PNG\r\n\x1A\n", 8) + "0123456789"));
  EXPECT_EQ(binary.kind, ValueKind::Binary);
  EXPECT_EQ(binary.picture, PictureFormat::Png);
  EXPECT_EQ(binary.caption, "Binary \u00b7 PNG picture \u00b7 18 bytes");
  // Sixteen bytes per line: an offset, two groups of eight hex pairs, then the bytes as characters
  // with dots for unprintable ones. The short last line is padded so its character column lines
  // up.
  EXPECT_EQ(texts(binary),
            (std::vector<std::string>{
                "00000000  89 50 4e 47 0d 0a 1a 0a  30 31 32 33 34 35 36 37  .PNG....01234567",
                "00000010  38 39                                             89"}));
  EXPECT_EQ(value_text(BytesCell{5}).lines.size(), 1U);  // bytes not kept: says so
}

TEST(ValueText, PictureSignatures) {
  struct Case {
    std::string bytes;
    std::optional<PictureFormat> format;
  };
  // A format needs its full signature; a truncated prefix, an empty string and a RIFF header with
  // a different tag give none.
  for (const Case& test_case : std::vector<Case>{
           {std::string("\xFF\xD8\xFF\xE0", 4), PictureFormat::Jpeg},
           {"GIF89a....", PictureFormat::Gif},
           {"GIF87a", PictureFormat::Gif},
           {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), PictureFormat::Webp},
           {std::string("RIFF\x10\0\0\0WAVE", 12), std::nullopt},
           {"\x89PN", std::nullopt},
           {"", std::nullopt},
       }) {
    // Streaming the bytes names the failing case.
    EXPECT_EQ(picture_format(test_case.bytes), test_case.format) << test_case.bytes;
  }
}

}  // namespace
}  // namespace db_client
