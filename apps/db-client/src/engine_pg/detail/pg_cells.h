// Conversion of one non-NULL binary column value into a result cell.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "engine_pg/pg_type.h"
#include "model/cell_value.h"

namespace db_client::pg_detail {

// Arrays become their PgArray text, bytea its length, bool "true"/"false", int2/4/8 Integer,
// float4/8 Float, the other decodable types their text, and every other type
// "<typname: binary value>". Fails with the decoder's message on malformed bytes.
std::expected<CellValue, std::string> pg_cell(const PgType& type,
                                              std::span<const std::uint8_t> bytes);

}  // namespace db_client::pg_detail
