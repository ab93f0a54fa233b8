#include "engine_pg/detail/pg_cells.h"

#include "engine_pg/detail/pg_scalar.h"
#include "engine_pg/pg_array.h"

namespace db_client::pg_detail {

std::expected<CellValue, std::string> pg_cell(const PgType& type,
                                              std::span<const std::uint8_t> bytes) {
  if (type.is_array()) {
    auto array = PgArray::decode(type, bytes);
    if (!array) {
      return std::unexpected(std::move(array.error()));
    }
    return CellValue(array->text());
  }
  if (type.oid == pg_oid::kBytea) {
    return CellValue(BytesCell{bytes.size()});
  }
  const auto scalar = scalar_type(type.oid);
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
    default: {
      auto text = scalar_text(*scalar, bytes, ValueSite::Cell);
      if (!text) {
        return std::unexpected(std::move(text.error()));
      }
      return CellValue(std::move(*text));
    }
  }
}

}  // namespace db_client::pg_detail
