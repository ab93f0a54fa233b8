// libFuzzer target: arbitrary bytes through PgNumeric and PgArray (as every supported element
// type's array, and as a column that is no array). Each call gives a text or an error; the
// sanitizers catch anything else.
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine_pg/pg_array.h"
#include "engine_pg/pg_numeric.h"
#include "engine_pg/pg_type.h"

namespace {

constexpr std::uint32_t kArrayTypeOids[] = {1000, 1003, 1016, 1005, 1007, 1009, 199,
                                            1021, 1022, 1014, 1015, 1182, 1183, 1115,
                                            1185, 1231, 2951, 3807, 1001, 23};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  (void)db_client::PgNumeric::decode(bytes);
  // The value's own element OID field decides which element decoder runs, so pick the column
  // type that matches it when there is one, so the fuzzer reaches every element decoder.
  const std::uint32_t element_oid = size >= 12
                                        ? static_cast<std::uint32_t>(data[8]) << 24 |
                                              static_cast<std::uint32_t>(data[9]) << 16 |
                                              static_cast<std::uint32_t>(data[10]) << 8 | data[11]
                                        : 0;
  for (std::uint32_t array_oid : kArrayTypeOids) {
    const auto type = db_client::builtin_pg_type(array_oid);
    if (type && (type->element_oid == element_oid || !type->is_array())) {
      (void)db_client::PgArray::decode(*type, bytes);
    }
  }
  return 0;
}
