#include "engine_pg/pg_array.h"

#include <limits>
#include <string_view>

#include "engine_pg/detail/pg_scalar.h"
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
    return PgArray("<" + display_name + ": " + std::to_string(*dimensions) +
                   "-dimensional array unsupported>");
  }
  const std::int32_t length = *reader.read_i32();
  (void)reader.read_i32();  // lower bound: the display does not show it
  if (length < 0) {
    return std::unexpected("negative PostgreSQL array length");
  }
  if (static_cast<std::size_t>(length) > kMaxDisplayElements) {
    return PgArray("<" + display_name + ": " + std::to_string(length) +
                   " elements exceeds display limit of " + std::to_string(kMaxDisplayElements) +
                   ">");
  }
  const auto element_type = pg_detail::scalar_type(column_type.element_oid);
  if (!element_type) {
    return PgArray("<" + display_name + ": unsupported array element type " +
                   column_type.element_name + ">");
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

}  // namespace db_client
