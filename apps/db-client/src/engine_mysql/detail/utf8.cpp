#include "engine_mysql/detail/utf8.h"

#include <cstddef>
#include <cstdint>

namespace db_client::mysql_detail {

bool is_valid_utf8(std::string_view bytes) {
  std::size_t position = 0;
  while (position < bytes.size()) {
    auto lead = static_cast<std::uint8_t>(bytes[position]);
    if (lead < 0x80) {
      ++position;
      continue;
    }
    std::size_t length = 0;
    // The allowed range of the second byte narrows for the leads that could otherwise spell
    // an overlong form (E0, F0), a surrogate (ED) or a code point above U+10FFFF (F4).
    std::uint8_t second_low = 0x80;
    std::uint8_t second_high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) {
        second_low = 0xA0;
      } else if (lead == 0xED) {
        second_high = 0x9F;
      }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) {
        second_low = 0x90;
      } else if (lead == 0xF4) {
        second_high = 0x8F;
      }
    } else {
      return false;
    }
    if (bytes.size() - position < length) {
      return false;
    }
    auto second = static_cast<std::uint8_t>(bytes[position + 1]);
    if (second < second_low || second > second_high) {
      return false;
    }
    for (std::size_t offset = 2; offset < length; ++offset) {
      auto continuation = static_cast<std::uint8_t>(bytes[position + offset]);
      if (continuation < 0x80 || continuation > 0xBF) {
        return false;
      }
    }
    position += length;
  }
  return true;
}

}  // namespace db_client::mysql_detail
