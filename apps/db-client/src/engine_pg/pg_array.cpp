#include "engine_pg/pg_array.h"

#include <algorithm>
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

constexpr std::string_view kTruncatedEnd = "\u2026 [truncated]";
// Appending stops before the text reaches this many bytes, so the text with its closing
// character and the truncation mark stays within kMaxArrayTextBytes.
constexpr std::size_t kTextLimit = PgArray::kMaxArrayTextBytes - kTruncatedEnd.size();
static_assert(kTextLimit == 16'369);

// PostgreSQL's own limit on dimensions; deeper text is not an array the server wrote.
constexpr std::size_t kMaxDimensions = 6;

// The shape of an array: per dimension its length and lower bound, outermost first.
struct Shape {
  std::vector<std::int64_t> lengths;
  std::vector<std::int64_t> lower_bounds;

  // The element count, or none once it passes kMaxDisplayElements.
  std::optional<std::int64_t> element_count() const {
    std::int64_t count = 1;
    for (const std::int64_t length : lengths) {
      count *= length;
      if (count > static_cast<std::int64_t>(PgArray::kMaxDisplayElements)) {
        return std::nullopt;
      }
    }
    return count;
  }
  // One dimension counted from 1 shows as a list; any other shape as PostgreSQL writes it.
  bool is_list() const { return lengths.size() == 1 && lower_bounds[0] == 1; }
};

// Whether PostgreSQL quotes the element in an array's text: empty, "NULL" in any case, or
// holding a quote, a backslash, a brace, the delimiter or white space.
bool needs_quotes(std::string_view element, char delimiter) {
  if (element.empty()) {
    return true;
  }
  if (element.size() == 4) {
    std::string upper(element);
    for (char& character : upper) {
      character = static_cast<char>(character >= 'a' && character <= 'z' ? character - 32 : character);
    }
    if (upper == "NULL") {
      return true;
    }
  }
  return element.find_first_of(std::string("\"\\{} \t\n\r\v\f") + delimiter) !=
         std::string_view::npos;
}

// Builds an array's display text element by element, cutting it (once, for good) before the
// byte limit. A list reads "[1, NULL, 3]"; any other shape reads as PostgreSQL writes it,
// "{{1,2},{3,4}}" or "[2:3]={7,8}", with the element display texts quoted where it would.
class ElementText {
 public:
  ElementText(const Shape& shape, char delimiter)
      : list_(shape.is_list()), delimiter_(delimiter) {
    if (list_) {
      text_ = "[";
      closing_ = "]";
      return;
    }
    // Strides of the inner dimensions: an element whose index is a multiple of one closes
    // and reopens that dimension's braces.
    std::int64_t stride = 1;
    for (std::size_t dimension = shape.lengths.size(); dimension-- > 1;) {
      stride *= shape.lengths[dimension];
      strides_.push_back(stride);
    }
    if (std::ranges::any_of(shape.lower_bounds, [](std::int64_t lower) { return lower != 1; })) {
      for (std::size_t dimension = 0; dimension < shape.lengths.size(); ++dimension) {
        const std::int64_t lower = shape.lower_bounds[dimension];
        text_ += "[" + std::to_string(lower) + ":" +
                 std::to_string(lower + shape.lengths[dimension] - 1) + "]";
      }
      text_ += "=";
    }
    text_.append(shape.lengths.size(), '{');
    closing_.assign(shape.lengths.size(), '}');
  }

  // `element` is the element's display text, or none for NULL.
  void append_element(std::optional<std::string_view> element) {
    const std::size_t index = element_count_++;
    if (truncated_) {
      return;
    }
    if (list_) {
      if (index == 0 || append(", ")) {
        append(element.value_or("NULL"));
      }
      return;
    }
    if (index > 0) {
      const std::size_t reopened = static_cast<std::size_t>(std::ranges::count_if(
          strides_, [&](std::int64_t stride) { return static_cast<std::int64_t>(index) % stride == 0; }));
      if (!append(std::string(reopened, '}') + delimiter_ + std::string(reopened, '{'))) {
        return;
      }
    }
    if (!element) {
      append("NULL");
    } else if (!needs_quotes(*element, delimiter_)) {
      append(*element);
    } else {
      std::string quoted = "\"";
      for (const char character : *element) {
        if (character == '"' || character == '\\') {
          quoted += '\\';
        }
        quoted += character;
      }
      append(quoted + "\"");
    }
  }

  std::string finish() && {
    text_ += closing_;
    if (truncated_) {
      text_ += kTruncatedEnd;
    }
    return std::move(text_);
  }

 private:
  // Appends character by character; false once the limit is hit. Element texts are valid
  // UTF-8 by construction, so every sequence length is known.
  bool append(std::string_view piece) {
    std::size_t offset = 0;
    while (offset < piece.size()) {
      const std::size_t length = utf8_sequence_length(piece, offset).value_or(1);
      if (text_.size() + length + closing_.size() > kTextLimit) {
        truncated_ = true;
        return false;
      }
      text_.append(piece.substr(offset, length));
      offset += length;
    }
    return true;
  }

  bool list_;
  char delimiter_;
  std::vector<std::int64_t> strides_;  // innermost first
  std::string closing_;                // "]", or the braces a literal ends with
  std::string text_;
  std::size_t element_count_ = 0;
  bool truncated_ = false;
};

std::string length_note(const std::string& display_name, std::int64_t length) {
  return "<" + display_name + ": " + std::to_string(length) +
         " elements exceeds display limit of " + std::to_string(PgArray::kMaxDisplayElements) + ">";
}

std::string too_many_note(const std::string& display_name, const Shape& shape) {
  // The count saturates: past the limit it is only told as more than the limit.
  std::int64_t count = 1;
  for (const std::int64_t length : shape.lengths) {
    count = __builtin_mul_overflow(count, length, &count) ? std::numeric_limits<std::int64_t>::max()
                                                          : count;
  }
  return length_note(display_name, count);
}

std::string element_type_note(const std::string& display_name, const std::string& element_name) {
  return "<" + display_name + ": unsupported array element type " + element_name + ">";
}

// An array's text form: an optional "[lower:upper]..." decoration (written when a lower bound
// is not 1) and "=", then nested braces. Elements are separated by the element type's
// delimiter, written in double quotes with backslash escapes when they need it, and NULL
// unquoted.
struct ArrayText {
  Shape shape;                                       // no dimensions: the empty array
  std::vector<std::optional<std::string>> elements;  // in storage order; none is NULL
};

class ArrayTextReader {
 public:
  ArrayTextReader(std::string_view text, char delimiter) : text_(text), delimiter_(delimiter) {}

  std::optional<ArrayText> read() {
    std::vector<std::pair<std::int64_t, std::int64_t>> bounds;
    while (take('[')) {
      const auto lower = integer();
      const auto upper = lower && take(':') ? integer() : std::nullopt;
      if (!upper || !take(']') || bounds.size() == kMaxDimensions) {
        return std::nullopt;
      }
      bounds.emplace_back(*lower, *upper);
    }
    if (!bounds.empty() && !take('=')) {
      return std::nullopt;
    }
    if (bounds.empty() && text_ == "{}") {
      return ArrayText{};  // the empty array: no dimensions
    }
    if (!read_level(0) || !at_end() || !element_depth_) {
      return std::nullopt;
    }
    array_.shape.lengths.resize(*element_depth_ + 1);
    array_.shape.lower_bounds.assign(array_.shape.lengths.size(), 1);
    if (!bounds.empty()) {
      if (bounds.size() != array_.shape.lengths.size()) {
        return std::nullopt;
      }
      for (std::size_t dimension = 0; dimension < bounds.size(); ++dimension) {
        const auto [lower, upper] = bounds[dimension];
        if (upper - lower + 1 != array_.shape.lengths[dimension]) {
          return std::nullopt;
        }
        array_.shape.lower_bounds[dimension] = lower;
      }
    }
    return std::move(array_);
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

  bool peek(char expected) const {
    return position_ < text_.size() && text_[position_] == expected;
  }

  // One brace level at `depth`: nested levels or elements, never both, never empty; every
  // level of one depth as long as the first.
  bool read_level(std::size_t depth) {
    if (depth == kMaxDimensions || !take('{')) {
      return false;
    }
    const bool nested = peek('{');
    if (nested ? (element_depth_ && *element_depth_ <= depth)
               : (element_depth_ && *element_depth_ != depth)) {
      return false;
    }
    if (!nested) {
      element_depth_ = depth;
    }
    std::int64_t length = 0;
    for (;;) {
      if (nested ? !read_level(depth + 1) : !read_element()) {
        return false;
      }
      ++length;
      if (take('}')) {
        break;
      }
      if (!take(delimiter_)) {
        return false;
      }
    }
    if (array_.shape.lengths.size() <= depth) {
      array_.shape.lengths.resize(depth + 1, -1);
    }
    std::int64_t& known = array_.shape.lengths[depth];
    if (known != -1 && known != length) {
      return false;
    }
    known = length;
    return true;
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

  // One element into the array; false on malformed text.
  bool read_element() {
    if (take('"')) {
      std::string element;
      while (position_ < text_.size() && text_[position_] != '"') {
        if (text_[position_] == '\\' && ++position_ == text_.size()) {
          return false;
        }
        element += text_[position_++];
      }
      if (!take('"')) {
        return false;
      }
      array_.elements.emplace_back(std::move(element));
      return true;
    }
    const std::size_t start = position_;
    while (position_ < text_.size() && text_[position_] != delimiter_ && text_[position_] != '}' &&
           text_[position_] != '{' && text_[position_] != '"') {
      ++position_;
    }
    const std::string_view element = text_.substr(start, position_ - start);
    if (element.empty()) {
      return false;
    }
    if (element == "NULL") {
      array_.elements.emplace_back();
    } else {
      array_.elements.emplace_back(std::string(element));
    }
    return true;
  }

  std::string_view text_;
  char delimiter_;
  std::size_t position_ = 0;
  std::optional<std::size_t> element_depth_;
  ArrayText array_;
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
  Shape shape;
  for (std::int32_t dimension = 0; dimension < *dimensions; ++dimension) {
    const std::int32_t length = *reader.read_i32();
    const std::int32_t lower_bound = *reader.read_i32();
    if (length < 0) {
      return std::unexpected("negative PostgreSQL array length");
    }
    shape.lengths.push_back(length);
    shape.lower_bounds.push_back(lower_bound);
  }
  const std::optional<std::int64_t> length = shape.element_count();
  if (!length) {
    return PgArray(too_many_note(display_name, shape));
  }
  const auto element_type = pg_detail::scalar_type(column_type.element_oid);
  if (!element_type) {
    return PgArray(element_type_note(display_name, column_type.element_name));
  }

  ElementText text(shape, column_type.element_delimiter);
  for (std::int64_t element_index = 0; element_index < *length; ++element_index) {
    const auto element_length = reader.read_i32();
    if (!element_length) {
      return std::unexpected("truncated PostgreSQL array element length");
    }
    if (*element_length == -1) {
      text.append_element(std::nullopt);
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
  if (array->shape.lengths.empty()) {
    return PgArray("[]");
  }
  if (!array->shape.element_count()) {
    return PgArray(too_many_note(display_name, array->shape));
  }
  const auto element_type = pg_detail::scalar_type(column_type.element_oid);
  if (!element_type) {
    return PgArray(element_type_note(display_name, column_type.element_name));
  }
  ElementText shown(array->shape, column_type.element_delimiter);
  for (const auto& element : array->elements) {
    if (!element) {
      shown.append_element(std::nullopt);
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
