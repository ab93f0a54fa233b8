// The text the value panel shows for one cell: the whole value in lines, JSON pretty-printed
// with its tokens marked for colouring, binary as a hex dump (offset, hex, text), NULL as a
// notice. Plain text; the workspace wraps and paints it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/cell_value.h"

namespace db_client {

enum class ValueKind : std::uint8_t { Null, Text, Json, Binary };

// What a run of a JSON line is, for its colour.
enum class JsonToken : std::uint8_t { Key, String, Number, Literal, Punctuation };

struct ValueSpan {
  std::size_t begin = 0;  // bytes of the line
  std::size_t end = 0;
  JsonToken token = JsonToken::Punctuation;
  friend bool operator==(const ValueSpan&, const ValueSpan&) = default;
};

struct ValueLine {
  std::string text;
  std::vector<ValueSpan> spans;  // JSON only; in order, not overlapping
};

// A picture format the bytes announce by their signature.
enum class PictureFormat : std::uint8_t { Png, Jpeg, Gif, Webp };

struct ValueText {
  ValueKind kind = ValueKind::Null;
  std::vector<ValueLine> lines;
  std::string copy_text;  // what the panel's Copy button puts on the clipboard
  std::string caption;    // "Text · 3 lines · 120 characters", "JSON", "Binary · 2,048 bytes"
  std::optional<PictureFormat> picture;
};

// Bytes a hex dump shows at most (the rest is summed up in a last line).
inline constexpr std::size_t kHexDumpBytes = 64 * 1024;

// The panel's text for `cell`. Text that is a JSON object or array (after white space) is
// pretty-printed with two-space indents, keys in their order; other text is split at line
// feeds (a carriage return before one is dropped); a float shows every digit. Binary whose
// bytes were not kept says so.
ValueText value_text(const CellValue& cell);

// The signature's format, or none: PNG, JPEG, GIF87a/89a, RIFF…WEBP.
std::optional<PictureFormat> picture_format(std::string_view bytes);

// "PNG", "JPEG", "GIF", "WebP".
std::string_view picture_format_name(PictureFormat format);

// One hex dump line per 16 bytes: 8-digit hex offset, two spaces, the bytes in hex (a space
// between, an extra one after the eighth), two spaces, the printable ASCII with '.' for the
// rest.
std::vector<std::string> hex_dump(std::string_view bytes);

}  // namespace db_client
