/*
 * Turns one cell value into the value panel's lines, caption and clipboard text by branching on
 * the cell's kind in value_text. NULL becomes a one-line notice. Bytes become a hex dump of at
 * most kHexDumpBytes and are checked for a picture signature. Numbers reuse the CSV text. Other
 * text is tried as a JSON object or array, which is pretty-printed, split into lines and tokenised
 * line by line; text that is not JSON is split into lines as it stands. The helpers in the
 * anonymous namespace keep no state.
 */
#include "grid/value_text.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdio>
#include <variant>

#include "model/count_text.h"
#include "model/csv_writer.h"

namespace db_client {

namespace {

// Splits at every line feed and keeps the piece after the last one, so "a\r\nb\n" gives "a", "b"
// and an empty last line, and an empty text gives one empty line. A carriage return is dropped
// only at a line's end.
std::vector<ValueLine> split_lines(std::string_view text) {
  std::vector<ValueLine> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    // When no line feed remains, npos as the length takes the rest of the text.
    std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
    if (line.ends_with('\r')) {
      line.remove_suffix(1);
    }
    lines.push_back({std::string(line), {}});
    if (end == std::string_view::npos) {
      return lines;
    }
    start = end + 1;
  }
}

// Marks the tokens of one line of nlohmann's pretty output.
std::vector<ValueSpan> json_spans(std::string_view line) {
  std::vector<ValueSpan> spans;
  std::size_t index = 0;
  while (index < line.size()) {
    const char character = line[index];
    if (character == ' ') {
      ++index;
    } else if (character == '"') {
      // A string runs to the next unescaped quote, since a backslash skips the character after it;
      // the clamp below keeps the span inside the line when the closing quote is missing.
      std::size_t end = index + 1;
      while (end < line.size() && line[end] != '"') {
        end += line[end] == '\\' ? 2 : 1;
      }
      end = std::min(end + 1, line.size());
      std::size_t after = end;
      while (after < line.size() && line[after] == ' ') {
        ++after;
      }
      // A string followed by a colon, after any spaces, is an object key.
      const bool key = after < line.size() && line[after] == ':';
      spans.push_back({index, end, key ? JsonToken::Key : JsonToken::String});
      index = end;
    } else if (character == '-' || std::isdigit(static_cast<unsigned char>(character))) {
      std::size_t end = index + 1;
      while (end < line.size() && (std::isalnum(static_cast<unsigned char>(line[end])) ||
                                   line[end] == '.' || line[end] == '-' || line[end] == '+')) {
        ++end;
      }
      spans.push_back({index, end, JsonToken::Number});
      index = end;
    } else if (std::isalpha(static_cast<unsigned char>(character))) {
      std::size_t end = index + 1;
      while (end < line.size() && std::isalpha(static_cast<unsigned char>(line[end]))) {
        ++end;
      }
      spans.push_back({index, end, JsonToken::Literal});
      index = end;
    } else {
      spans.push_back({index, index + 1, JsonToken::Punctuation});
      ++index;
    }
  }
  return spans;
}

std::optional<std::string> pretty_json(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  // Only text whose first non-blank character opens an object or array is tried, so a bare number
  // or quoted string stays plain text and is never parsed.
  if (first == std::string_view::npos || (text[first] != '{' && text[first] != '[')) {
    return std::nullopt;
  }
  // With exceptions off, malformed text gives a discarded value; ordered_json keeps keys in their
  // source order.
  nlohmann::ordered_json parsed =
      nlohmann::ordered_json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) {
    return std::nullopt;
  }
  // Uses a two-space indent and no ASCII escaping; invalid UTF-8 inside strings is replaced
  // instead of throwing.
  return parsed.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so a two-byte "é" counts
// once.
std::size_t code_points(std::string_view text) {
  std::size_t count = 0;
  for (const char byte : text) {
    count += (static_cast<unsigned char>(byte) & 0xC0) != 0x80 ? 1 : 0;
  }
  return count;
}

}  // namespace

// Compares the leading bytes with each format's signature. WebP also needs bytes 8 to 11 after the
// RIFF header, so the length check comes first to keep substr in range.
std::optional<PictureFormat> picture_format(std::string_view bytes) {
  if (bytes.starts_with("\x89PNG\r\n\x1A\n")) {
    return PictureFormat::Png;
  }
  if (bytes.starts_with("\xFF\xD8\xFF")) {
    return PictureFormat::Jpeg;
  }
  if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")) {
    return PictureFormat::Gif;
  }
  if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") {
    return PictureFormat::Webp;
  }
  return std::nullopt;
}

std::string_view picture_format_name(PictureFormat format) {
  static constexpr std::string_view kNames[] = {"PNG", "JPEG", "GIF", "WebP"};
  // Indexes by the enumerator's value, so this table must follow PictureFormat's order.
  return kNames[static_cast<std::size_t>(format)];
}

std::vector<std::string> hex_dump(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::vector<std::string> lines;
  // Each pass lays out one 16-byte row. For example, 20 bytes give two rows, and the second row is
  // padded with blanks after its fourth byte so its ASCII column lines up.
  for (std::size_t offset = 0; offset < bytes.size(); offset += 16) {
    char prefix[24];
    std::snprintf(prefix, sizeof prefix, "%08zx  ", offset);
    std::string line = prefix;
    std::string ascii;
    for (std::size_t index = 0; index < 16; ++index) {
      if (offset + index < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[offset + index]);
        // High nibble, then low nibble, then a separating space.
        line += {kHex[byte >> 4], kHex[byte & 15], ' '};
        ascii.push_back(byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '.');
      } else {
        line += "   ";
      }
      // An extra space after the eighth byte splits the row into two groups of eight.
      if (index == 7) {
        line.push_back(' ');
      }
    }
    lines.push_back(line + " " + ascii);
  }
  return lines;
}

ValueText value_text(const CellValue& cell) {
  ValueText value;
  // NULL leaves copy_text empty, so Copy has nothing to put on the clipboard.
  if (std::holds_alternative<NullCell>(cell)) {
    value.kind = ValueKind::Null;
    value.lines = {{"NULL", {}}};
    value.caption = "NULL";
    return value;
  }
  if (const auto* bytes = std::get_if<BytesCell>(&cell)) {
    value.kind = ValueKind::Binary;
    value.caption = "Binary · " + counted(bytes->length, "byte", "bytes");
    // The caption uses the cell's length, which is known even when no bytes were kept.
    const std::string* kept = bytes->bytes();
    if (kept == nullptr) {
      value.lines = {{"The bytes of this value were not kept.", {}}};
      return value;
    }
    // Only the first kHexDumpBytes are dumped and copied; the picture check below still reads all
    // the kept bytes.
    const std::string_view shown = std::string_view(*kept).substr(0, kHexDumpBytes);
    for (std::string& line : hex_dump(shown)) {
      value.copy_text += line + "\n";
      value.lines.push_back({std::move(line), {}});
    }
    // For example, 70,000 kept bytes show 65,536 and a last line counting the 4,464 more.
    if (kept->size() > shown.size()) {
      value.lines.push_back({"… " + counted(kept->size() - shown.size(), "more byte", "more bytes"), {}});
    }
    value.picture = picture_format(*kept);
    if (value.picture) {
      value.caption = "Binary · " + std::string(picture_format_name(*value.picture)) +
                      " picture · " + counted(bytes->length, "byte", "bytes");
    }
    return value;
  }
  if (std::holds_alternative<std::int64_t>(cell) || std::holds_alternative<double>(cell)) {
    // A float with every digit the grid's display rounds away.
    value.kind = ValueKind::Text;
    value.copy_text = csv_cell_text(cell);
    value.lines = {{value.copy_text, {}}};
    value.caption = std::holds_alternative<std::int64_t>(cell) ? "Integer" : "Floating point";
    return value;
  }
  // Every other cell kind goes through cell_text and is then treated as JSON or plain text.
  const std::string text = cell_text(cell);
  if (std::optional<std::string> pretty = pretty_json(text)) {
    value.kind = ValueKind::Json;
    // The pretty text is split like plain text, so JSON and text share one line form; the caption
    // counts the pretty lines, not the source's.
    value.lines = split_lines(*pretty);
    for (ValueLine& line : value.lines) {
      line.spans = json_spans(line.text);
    }
    value.caption = "JSON · " + counted(value.lines.size(), "line", "lines");
    value.copy_text = std::move(*pretty);
    return value;
  }
  value.kind = ValueKind::Text;
  value.lines = split_lines(text);
  // Lines are counted by split_lines and characters in code points, so a trailing line feed adds
  // one counted empty line.
  value.caption = "Text · " + counted(value.lines.size(), "line", "lines") + " · " +
                  counted(code_points(text), "character", "characters");
  value.copy_text = text;
  return value;
}

}  // namespace db_client
