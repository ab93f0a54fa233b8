// libFuzzer target: statement analysis must accept any bytes, and masking never grows a text
// (each quoted section or comment of at least one byte becomes at most one space).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "model/detail/sql_mask.h"
#include "model/statement_analysis.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view sql(reinterpret_cast<const char*>(data), size);
  const bool confirm = db_client::requires_confirmation(sql);
  if (db_client::detail::mask_sql(sql).size() > sql.size()) {
    std::abort();
  }
  // A text without a single ASCII letter has no word, so it always asks.
  if (!confirm && sql.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") ==
                      std::string_view::npos) {
    std::abort();
  }
  return 0;
}
