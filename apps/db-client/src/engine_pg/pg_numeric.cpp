/*
 * Decodes PostgreSQL's binary NUMERIC into exact decimal text. The header and length are checked
 * first, and the special values are settled by the sign word alone. Then the base-10000 groups are
 * read and checked. The integer part is built from position `weight` down to 0, and the fraction
 * from position -1 downward until there are display_scale digits. Zero is handled on its own.
 */
#include "engine_pg/pg_numeric.h"

#include <algorithm>
#include <vector>

#include "engine_pg/detail/wire_reader.h"

namespace db_client {
namespace {

// Sign words of the wire format. Any other value is rejected below.
constexpr std::uint16_t kSignPositive = 0x0000;
constexpr std::uint16_t kSignNegative = 0x4000;
constexpr std::uint16_t kSignNaN = 0xC000;
constexpr std::uint16_t kSignPositiveInfinity = 0xD000;
constexpr std::uint16_t kSignNegativeInfinity = 0xF000;
// A base-10000 group holds four decimal digits, so a value above 9999 is malformed.
constexpr std::uint16_t kMaxGroup = 9999;

// Always writes four digits with leading zeros, so 42 gives "0042". Groups after the leading one
// and all fraction groups need this.
void append_group_padded(std::string& text, std::uint16_t group) {
  text.push_back(static_cast<char>('0' + group / 1000));
  text.push_back(static_cast<char>('0' + group / 100 % 10));
  text.push_back(static_cast<char>('0' + group / 10 % 10));
  text.push_back(static_cast<char>('0' + group % 10));
}

}  // namespace

std::expected<PgNumeric, std::string> PgNumeric::decode(std::span<const std::uint8_t> bytes) {
  // These size checks keep every later read of the reader within `bytes`.
  if (bytes.size() < 8) {
    return std::unexpected("invalid PostgreSQL numeric");
  }
  pg_detail::WireReader reader(bytes);
  const std::int16_t digit_count = *reader.read_i16();
  const std::int16_t weight = *reader.read_i16();
  const std::uint16_t sign = *reader.read_u16();
  if (digit_count < 0) {
    return std::unexpected("negative numeric digit count");
  }
  // Header plus two bytes per group. For example, 3 groups need 14 bytes, and special values with
  // no groups need 8.
  if (bytes.size() != 8 + 2 * static_cast<std::size_t>(digit_count)) {
    return std::unexpected("invalid PostgreSQL numeric length");
  }
  // Special values return before dscale and the groups are read.
  switch (sign) {
    case kSignNaN:
      return PgNumeric("NaN");
    case kSignPositiveInfinity:
      return PgNumeric("Infinity");
    case kSignNegativeInfinity:
      return PgNumeric("-Infinity");
    case kSignPositive:
    case kSignNegative:
      break;
    default:
      return std::unexpected("invalid PostgreSQL numeric sign");
  }
  const std::uint16_t display_scale = *reader.read_u16();
  std::vector<std::uint16_t> groups(static_cast<std::size_t>(digit_count));
  for (auto& group : groups) {
    group = *reader.read_u16();
    if (group > kMaxGroup) {
      return std::unexpected("invalid PostgreSQL numeric digit");
    }
  }

  // This case also covers digit_count 0. A dscale of 2 gives "0.00", and the sign is dropped.
  if (std::ranges::all_of(groups, [](std::uint16_t group) { return group == 0; })) {
    // Zero carries no sign.
    if (display_scale == 0) {
      return PgNumeric("0");
    }
    return PgNumeric("0." + std::string(display_scale, '0'));
  }

  // Group index (counted from the first group) of the group at base-10000 `position`, where
  // position 0 holds units; groups before the first or after the last are zero.
  auto group_at = [&](int position) -> std::uint16_t {
    // With weight 1 and groups [12, 3456, 7800], position 1 maps to index 0, position 0 to index
    // 1, and position -1 to index 2.
    const int index = weight - position;
    if (index < 0 || index >= digit_count) {
      return 0;
    }
    return groups[static_cast<std::size_t>(index)];
  };

  std::string text = sign == kSignNegative ? "-" : "";
  // A negative weight means the first group already lies in the fraction, so the integer part is
  // "0".
  if (weight < 0) {
    text += '0';
  } else {
    // The leading group is unpadded and the rest are padded. Positions past the stored groups read
    // 0, so weight 2 with groups [5] gives "5" "0000" "0000".
    text += std::to_string(group_at(weight));
    for (int position = weight - 1; position >= 0; --position) {
      append_group_padded(text, group_at(position));
    }
  }
  if (display_scale > 0) {
    std::string fraction;
    fraction.reserve(display_scale + 4u);
    // Whole groups are collected until there are at least dscale digits. Groups past the last
    // stored one come out as zeros.
    for (int position = -1; fraction.size() < display_scale; --position) {
      append_group_padded(fraction, group_at(position));
    }
    // This cuts the extra digits of the last group. For [12, 3456, 7800], weight 1 and dscale 2,
    // the fraction "7800" becomes "78", giving "123456.78".
    fraction.resize(display_scale);
    text += '.';
    text += fraction;
  }
  return PgNumeric(std::move(text));
}

}  // namespace db_client
