/*
 * Turns one non-NULL PostgreSQL column value into a result cell, from its binary form (pg_cell) or
 * its text form (pg_text_cell), while has_binary_decoder tells which types the binary path can
 * read. Both converters dispatch in the same order: arrays go through PgArray and end as its text,
 * bytea is handled on its own, then scalar_type's kind chooses between a number and the shown
 * text. Any decoder or reader error is passed up unchanged as the cell's failure.
 */
#include "engine_pg/detail/pg_cells.h"

#include "engine_pg/detail/pg_scalar.h"
#include "engine_pg/detail/pg_text_scalar.h"
#include "engine_pg/pg_array.h"
#include "model/utf8.h"

namespace db_client::pg_detail {

bool has_binary_decoder(const PgType& type) {
  // A timestamptz's binary form is an instant in UTC; its text is in the session's time zone.
  const std::uint32_t scalar_oid = type.is_array() ? type.element_oid : type.oid;
  // For an array the test is on its element type, so a timestamptz[] is read in text as well.
  if (scalar_oid == pg_oid::kTimestamptz) {
    return false;
  }
  // bytea is matched on the type's own oid; for an array the answer rests on scalar_type knowing
  // the element oid.
  return type.oid == pg_oid::kBytea || scalar_type(scalar_oid).has_value();
}

std::expected<CellValue, std::string> pg_cell(const PgType& type,
                                              std::span<const std::uint8_t> bytes) {
  // An array is decoded whole and kept only as PgArray's text, so a cell never holds the array's
  // structure.
  if (type.is_array()) {
    auto array = PgArray::decode(type, bytes);
    if (!array) {
      return std::unexpected(std::move(array.error()));
    }
    return CellValue(array->text());
  }
  // The binary bytea value is copied into a string and handed to kept_bytes, unlike the text path,
  // which keeps only a length.
  if (type.oid == pg_oid::kBytea) {
    return CellValue(
        kept_bytes(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
  }
  const auto scalar = scalar_type(type.oid);
  // A type scalar_type does not classify gets a placeholder naming it: for a type named x, "<x:
  // binary value>".
  if (!scalar) {
    return CellValue("<" + type.name + ": binary value>");
  }
  switch (*scalar) {
    case ScalarType::Int2:
    case ScalarType::Int4:
    case ScalarType::Int8: {
      const auto value = decode_integer(*scalar, bytes, ValueSite::Cell);
      if (!value) {
        return std::unexpected(value.error());
      }
      return CellValue(*value);
    }
    case ScalarType::Float4:
    case ScalarType::Float8: {
      const auto value = decode_float(*scalar, bytes, ValueSite::Cell);
      if (!value) {
        return std::unexpected(value.error());
      }
      return CellValue(*value);
    }
    // Every other scalar kind becomes the text scalar_text builds from the bytes.
    default: {
      auto text = scalar_text(*scalar, bytes, ValueSite::Cell);
      if (!text) {
        return std::unexpected(std::move(text.error()));
      }
      return CellValue(std::move(*text));
    }
  }
}

std::expected<CellValue, std::string> pg_text_cell(const PgType& type, std::string_view text,
                                                   PgDateStyle date_style) {
  if (type.is_array()) {
    auto array = PgArray::from_text(type, text, date_style);
    if (!array) {
      return std::unexpected(std::move(array.error()));
    }
    return CellValue(array->text());
  }
  // The text form of bytea is escaped, so bytea_text_length works out the byte count from it, and
  // that count is all the cell keeps.
  if (type.oid == pg_oid::kBytea) {
    const auto length = bytea_text_length(text);
    if (!length) {
      return std::unexpected(length.error());
    }
    return CellValue(BytesCell{*length});
  }
  const auto scalar = scalar_type(type.oid);
  // An unclassified type keeps the server's text only when it is valid UTF-8; otherwise
  // utf8_error's message fails the cell.
  if (!scalar) {
    if (auto error = utf8_error(text)) {
      return std::unexpected(std::move(*error));
    }
    return CellValue(std::string(text));
  }
  switch (*scalar) {
    case ScalarType::Int2:
    case ScalarType::Int4:
    case ScalarType::Int8: {
      const auto value = parse_integer_text(*scalar, text, ValueSite::Cell);
      if (!value) {
        return std::unexpected(value.error());
      }
      return CellValue(*value);
    }
    case ScalarType::Float4:
    case ScalarType::Float8: {
      const auto value = parse_float_text(*scalar, text, ValueSite::Cell);
      if (!value) {
        return std::unexpected(value.error());
      }
      return CellValue(*value);
    }
    default: {
      // date_style reaches only the text readers, here and in PgArray::from_text; the binary path
      // takes none.
      auto shown = scalar_text_from_text(*scalar, text, ValueSite::Cell, date_style);
      if (!shown) {
        return std::unexpected(std::move(shown.error()));
      }
      return CellValue(std::move(*shown));
    }
  }
}

}  // namespace db_client::pg_detail
