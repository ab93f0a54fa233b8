/*
 * Produces random actor ids and lower-case hexadecimal forms of actor ids and change hashes, both
 * going through one shared formatter.
 */
#include "framework/crdt/types.h"

#include <random>

namespace crdt {
namespace {

template <std::size_t N>
std::string hex_of(const std::array<std::uint8_t, N>& bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(N * 2);
  for (std::uint8_t byte : bytes) {
    // High nibble first, so byte 0x3a becomes "3a".
    out.push_back(digits[byte >> 4]);
    out.push_back(digits[byte & 0xf]);
  }
  return out;
}

}  // namespace

ActorId ActorId::random() {
  std::random_device device;
  ActorId actor;
  // Each draw from the device fills four bytes, lowest byte first; 16 bytes take four draws.
  for (std::size_t offset = 0; offset < actor.bytes.size(); offset += 4) {
    std::uint32_t word = device();
    for (std::size_t byte_index = 0; byte_index < 4; ++byte_index) {
      actor.bytes[offset + byte_index] = static_cast<std::uint8_t>(word >> (8 * byte_index));
    }
  }
  return actor;
}

std::string ActorId::to_hex() const {
  return hex_of(bytes);
}

std::string ChangeHash::to_hex() const {
  return hex_of(bytes);
}

}  // namespace crdt
