/*
 * Encodes bytes as padded base64: each full group of three bytes becomes four characters, and a
 * final one or two bytes are padded out with '='.
 */
#include "model/base64.h"

#include <cstdint>

namespace db_client {

std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t index = 0;
  // The condition index+2 < size lets only complete groups of three into the loop.
  for (; index + 2 < bytes.size(); index += 3) {
    const auto value = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[index]) << 16 |
                                                  static_cast<unsigned char>(bytes[index + 1]) << 8 |
                                                  static_cast<unsigned char>(bytes[index + 2]));
    out += {kAlphabet[value >> 18], kAlphabet[(value >> 12) & 63], kAlphabet[(value >> 6) & 63],
            kAlphabet[value & 63]};
  }
  const std::size_t rest = bytes.size() - index;
  if (rest > 0) {
    std::uint32_t value = static_cast<unsigned char>(bytes[index]) << 16;
    if (rest == 2) {
      value |= static_cast<unsigned char>(bytes[index + 1]) << 8;
    }
    // For example, the single byte 'M' (77) gives value 77<<16. Its six-bit groups are 19 ('T')
    // and 16 ('Q'), so the output is "TQ==".
    out += {kAlphabet[value >> 18], kAlphabet[(value >> 12) & 63],
            rest == 2 ? kAlphabet[(value >> 6) & 63] : '=', '='};
  }
  return out;
}

}  // namespace db_client
