// Feeds arbitrary bytes to both payload decoders. Besides memory errors, it checks that
// every payload that decodes survives an encode/decode round trip unchanged.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "actions/payload.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto action = db_client::decode_db_action(text)) {
    const auto again = db_client::decode_db_action(db_client::encode_db_action_json(*action));
    if (!again || *again != *action) {
      __builtin_trap();
    }
  }
  if (const auto operation = db_client::decode_db_operation(text)) {
    const auto again =
        db_client::decode_db_operation(db_client::encode_db_operation_json(*operation));
    if (!again || *again != *operation) {
      __builtin_trap();
    }
  }
  return 0;
}
