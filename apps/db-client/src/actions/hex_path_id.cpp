#include "actions/hex_path_id.h"

namespace db_client {

std::string hex_path_id(std::string_view prefix, std::initializer_list<std::string_view> parts) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::size_t length = prefix.size();
  for (const std::string_view part : parts) {
    length += 1 + 2 * part.size();
  }
  // Written through a pointer: ids are made for every catalog column on each rebuild.
  std::string id(length, '\0');
  char* out = id.data();
  out = prefix.copy(out, prefix.size()) + out;
  for (const std::string_view part : parts) {
    *out++ = '/';
    for (const char byte : part) {
      const auto value = static_cast<unsigned char>(byte);
      *out++ = kDigits[value >> 4];
      *out++ = kDigits[value & 0x0F];
    }
  }
  return id;
}

}  // namespace db_client
