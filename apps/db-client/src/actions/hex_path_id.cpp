#include "actions/hex_path_id.h"

namespace db_client {

std::string hex_path_id(std::string_view prefix, std::initializer_list<std::string_view> parts) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::size_t length = prefix.size();
  for (const std::string_view part : parts) {
    length += 1 + 2 * part.size();
  }
  std::string id;
  id.reserve(length);
  id.append(prefix);
  for (const std::string_view part : parts) {
    id.push_back('/');
    for (const char byte : part) {
      const auto value = static_cast<unsigned char>(byte);
      id.push_back(kDigits[value >> 4]);
      id.push_back(kDigits[value & 0x0F]);
    }
  }
  return id;
}

}  // namespace db_client
