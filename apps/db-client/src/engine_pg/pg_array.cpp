#include "engine_pg/pg_array.h"

#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "engine_pg/detail/pg_scalar.h"
#include "engine_pg/detail/pg_text_scalar.h"
#include "engine_pg/detail/wire_reader.h"
#include "model/utf8.h"

namespace db_client {
namespace {

constexpr std::string_view kTruncatedTail = "]\u2026 [truncated]";
// Appending stops before the text reaches this many bytes, so the text with its tail stays
// within kMaxArrayTextBytes.
constexpr std::size_t kTextLimit = PgArray::kMaxArrayTextBytes - kTruncatedTail.size() + 1;
static_assert(kTextLimit == 16'369);

// Builds the bracketed element list, cutting it (once, for good) before the byte limit.
class ElementText {
 public:
  ElementText() : text_("[") {}

  void append_element(std::string_view element) {
    if (truncated_) {
      return;
    }
    if (element_count_++ > 0 && !append(", ")) {
      return;
    }
    append(element);
  }

  std::string finish() && {
    text_ += truncated_ ? kTruncatedTail : std::string_view("]");
    return std::move(text_);
  }

 private:
  // Appends character by character; false once the limit is hit. Element texts are valid
  // UTF-8 by construction, so every sequence length is known.
  bool append(std::string_view piece) {
    std::size_t offset = 0;
    while (offset < piece.size()) {
      const std::size_t length = utf8_sequence_length(piece, offset).value_or(1);
      if (text_.size() + length >= kTextLimit) {
        truncated_ = true;
        return false;
      }
      text_.append(piece.substr(offset, length));
      offset += length;
    }
    return true;
  }

  std::string text_;
  std::size_t element_count_ = 0;
  bool truncated_ = false;
};

// The texts shown instead of the elements.
std::string dimensions_note(const std::string& display_name, std::int64_t dimensions) {
  return "<" + display_name + ": " + std::to_string(dimensions) + "-dimensional array unsupported>";
}

std::string length_note(const std::string& display_name, std::int64_t length) {
  return "<" + display_name + ": " + std::to_string(length) +
         " elements exceeds display limit of " + std::to_string(PgArray::kMaxDisplayElements) + ">";
}

std::string element_type_note(const std::string& display_name, const std::string& element_name) {
  return "<" + display_name + ": unsupported array element type " + element_name + ">";
}

// The shape and, for one dimension, the elements of an array's text form: an optional
// "[lower:upper]..." decoration (written when a lower bound is not 1) and "=", then nested
// braces. Elements are separated by the element type's delimiter, written in double quotes
// with backslash escapes when they need it, and NULL unquoted.
struct ArrayText {
  std::int64_t dimensions = 0;
  std::vector<std::optional<std::string>> elements;  // read only for one dimension
};

class ArrayTextReader {
 public:
  ArrayTextReader(std::string_view text, char delimiter) : text_(text), delimiter_(delimiter) {}

  std::optional<ArrayText> read() {
    ArrayText array;
    std::optional<std::int64_t> decorated_length;
    while (take('[')) {
      const auto lower = integer();
      const auto upper = lower && take(':') ? integer() : std::nullopt;
      if (!upper || !take(']')) {
        return std::nullopt;
      }
      if (array.dimensions++ == 0) {
        decorated_length = *upper - *lower + 1;
      }
    }
    if (decorated_length && !take('=')) {
      return std::nullopt;
    }
    std::int64_t depth = 0;
    while (take('{')) {
      ++depth;
    }
    if (depth == 1 && !decorated_length && take('}')) {
      return at_end() ? std::optional(array) : std::nullopt;  // the empty array: no dimensions
    }
    if (depth == 0 || (decorated_length && depth != array.dimensions)) {
      return std::nullopt;
    }
    array.dimensions = depth;
    if (depth > 1) {
      return array;  // shown as a note: the elements are not read
    }
    for (;;) {
      auto element = read_element();
      if (!element) {
        return std::nullopt;
      }
      array.elements.push_back(std::move(*element));
      if (take('}')) {
        break;
      }
      if (!take(delimiter_)) {
        return std::nullopt;
      }
    }
    if (!at_end() || (decorated_length && *decorated_length != std::ssize(array.elements))) {
      return std::nullopt;
    }
    return array;
  }

 private:
  bool at_end() const { return position_ == text_.size(); }

  bool take(char expected) {
    if (position_ < text_.size() && text_[position_] == expected) {
      ++position_;
      return true;
    }
    return false;
  }

  // A bound of the decoration: an optional minus and up to 10 digits (bounds are 32-bit).
  std::optional<std::int64_t> integer() {
    const bool negative = take('-');
    std::int64_t value = 0;
    std::size_t digits = 0;
    while (position_ < text_.size() && text_[position_] >= '0' && text_[position_] <= '9' &&
           digits < 10) {
      value = value * 10 + (text_[position_++] - '0');
      ++digits;
    }
    if (digits == 0) {
      return std::nullopt;
    }
    return negative ? -value : value;
  }

  // One element: its text, or nullopt inside for NULL; nullopt outside on malformed text.
  std::optional<std::optional<std::string>> read_element() {
    if (take('"')) {
      std::string element;
      while (position_ < text_.size() && text_[position_] != '"') {
        if (text_[position_] == '\\' && ++position_ == text_.size()) {
          return std::nullopt;
        }
        element += text_[position_++];
      }
      if (!take('"')) {
        return std::nullopt;
      }
      return std::optional(std::move(element));
    }
    const std::size_t start = position_;
    while (position_ < text_.size() && text_[position_] != delimiter_ && text_[position_] != '}' &&
           text_[position_] != '{' && text_[position_] != '"') {
      ++position_;
    }
    const std::string_view element = text_.substr(start, position_ - start);
    if (element.empty()) {
      return std::nullopt;
    }
    if (element == "NULL") {
      return std::optional<std::string>();
    }
    return std::optional(std::string(element));
  }

  std::string_view text_;
  char delimiter_;
  std::size_t position_ = 0;
};

}  // namespace

std::string pg_array_display_name(const std::string& type_name) {
  if (type_name.starts_with('_')) {
    return type_name.substr(1) + "[]";
  }
  return type_name;
}

std::expected<PgArray, std::string> PgArray::decode(const PgType& column_type,
                                                    std::span<const std::uint8_t> bytes) {
  pg_detail::WireReader reader(bytes);
  const auto dimensions = reader.read_i32();
  if (!dimensions) {
    return std::unexpected("truncated PostgreSQL array header");
  }
  if (*dimensions < 0) {
    return std::unexpected("invalid PostgreSQL array dimensions");
  }
  const std::size_t header_size = 12 + 8 * static_cast<std::size_t>(*dimensions);
  if (bytes.size() < header_size) {
    return std::unexpected("truncated PostgreSQL array header");
  }
  if (!column_type.is_array()) {
    return std::unexpected("expected PostgreSQL array type");
  }
  (void)reader.read_i32();  // flags: whether NULLs occur, which the elements tell anyway
  const std::int32_t element_oid = *reader.read_i32();
  if (element_oid < 0) {
    return std::unexpected("invalid PostgreSQL array element OID");
  }
  if (static_cast<std::uint32_t>(element_oid) != column_type.element_oid) {
    return std::unexpected("PostgreSQL array element OID does not match its declared type");
  }
  const std::string display_name = pg_array_display_name(column_type.name);
  if (*dimensions == 0) {
    if (bytes.size() != 12) {
      return std::unexpected("invalid PostgreSQL empty array length");
    }
    return PgArray("[]");
  }
  if (*dimensions > 1) {
    return PgArray(dimensions_note(display_name, *dimensions));
  }
  const std::int32_t length = *reader.read_i32();
  (void)reader.read_i32();  // lower bound: the display does not show it
  if (length < 0) {
    return std::unexpected("negative PostgreSQL array length");
  }
  if (static_cast<std::size_t>(length) > kMaxDisplayElements) {
    return PgArray(length_note(display_name, length));
  }
  const auto element_type = pg_detail::scalar_type(column_type.element_oid);
  if (!element_type) {
    return PgArray(element_type_note(display_name, column_type.element_name));
  }

  ElementText text;
  for (std::int32_t element_index = 0; element_index < length; ++element_index) {
    const auto element_length = reader.read_i32();
    if (!element_length) {
      return std::unexpected("truncated PostgreSQL array element length");
    }
    if (*element_length == -1) {
      text.append_element("NULL");
      continue;
    }
    if (*element_length < 0) {
      return std::unexpected("negative PostgreSQL array element length");
    }
    // Only reachable where size_t is 32 bits wide.
    if (static_cast<std::size_t>(*element_length) >
        std::numeric_limits<std::size_t>::max() - reader.position()) {
      return std::unexpected("PostgreSQL array element length overflow");
    }
    const auto element_bytes = reader.read_bytes(static_cast<std::size_t>(*element_length));
    if (!element_bytes) {
      return std::unexpected("truncated PostgreSQL array element");
    }
    auto element =
        pg_detail::scalar_text(*element_type, *element_bytes, pg_detail::ValueSite::ArrayElement);
    if (!element) {
      return std::unexpected(std::move(element.error()));
    }
    text.append_element(*element);
  }
  if (reader.remaining() != 0) {
    return std::unexpected("invalid trailing PostgreSQL array bytes");
  }
  return PgArray(std::move(text).finish());
}

std::expected<PgArray, std::string> PgArray::from_text(const PgType& column_type,
                                                       std::string_view text,
                                                       PgDateStyle date_style) {
  if (!column_type.is_array()) {
    return std::unexpected("expected PostgreSQL array type");
  }
  auto array = ArrayTextReader(text, column_type.element_delimiter).read();
  if (!array) {
    return std::unexpected("invalid PostgreSQL array text");
  }
  const std::string display_name = pg_array_display_name(column_type.name);
  if (array->dimensions == 0) {
    return PgArray("[]");
  }
  if (array->dimensions > 1) {
    return PgArray(dimensions_note(display_name, array->dimensions));
  }
  if (array->elements.size() > kMaxDisplayElements) {
    return PgArray(length_note(display_name, std::ssize(array->elements)));
  }
  const auto element_type = pg_detail::scalar_type(column_type.element_oid);
  if (!element_type) {
    return PgArray(element_type_note(display_name, column_type.element_name));
  }
  ElementText shown;
  for (const auto& element : array->elements) {
    if (!element) {
      shown.append_element("NULL");
      continue;
    }
    auto element_text = pg_detail::scalar_text_from_text(
        *element_type, *element, pg_detail::ValueSite::ArrayElement, date_style);
    if (!element_text) {
      return std::unexpected(std::move(element_text.error()));
    }
    shown.append_element(*element_text);
  }
  return PgArray(std::move(shown).finish());
}

}  // namespace db_client
