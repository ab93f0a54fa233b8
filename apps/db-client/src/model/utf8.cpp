#include "model/utf8.h"

#include <cstdint>

namespace db_client {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// What the bytes at an offset hold: `length` is the sequence length the lead byte announces
// (0 when it cannot start a sequence), `matched` how many leading bytes of it are correct.
// The sequence is well-formed exactly when both are equal and non-zero.
struct SequenceScan {
  std::size_t length = 0;
  std::size_t matched = 0;
};

SequenceScan scan_sequence(std::string_view text, std::size_t offset) {
  const auto byte_at = [&](std::size_t index) { return static_cast<std::uint8_t>(text[index]); };
  const std::uint8_t lead = byte_at(offset);
  if (lead < 0x80) {
    return {1, 1};
  }
  // The second byte's allowed range excludes overlong forms (E0, F0), surrogates (ED) and
  // code points above U+10FFFF (F4); every later byte is 0x80..0xBF.
  std::size_t length = 0;
  std::uint8_t second_min = 0x80;
  std::uint8_t second_max = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    second_min = lead == 0xE0 ? 0xA0 : 0x80;
    second_max = lead == 0xED ? 0x9F : 0xBF;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    second_min = lead == 0xF0 ? 0x90 : 0x80;
    second_max = lead == 0xF4 ? 0x8F : 0xBF;
  } else {
    return {};
  }
  std::size_t matched = 1;
  while (matched < length && offset + matched < text.size()) {
    const std::uint8_t next = byte_at(offset + matched);
    const std::uint8_t low = matched == 1 ? second_min : 0x80;
    const std::uint8_t high = matched == 1 ? second_max : 0xBF;
    if (next < low || next > high) {
      break;
    }
    ++matched;
  }
  return {length, matched};
}

std::optional<std::size_t> first_invalid_offset(std::string_view text) {
  std::size_t offset = 0;
  while (offset < text.size()) {
    const auto length = utf8_sequence_length(text, offset);
    if (!length) {
      return offset;
    }
    offset += *length;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::size_t> utf8_sequence_length(std::string_view text, std::size_t offset) {
  const SequenceScan scan = scan_sequence(text, offset);
  if (scan.length == 0 || scan.matched != scan.length) {
    return std::nullopt;
  }
  return scan.length;
}

bool is_valid_utf8(std::string_view text) {
  return !first_invalid_offset(text).has_value();
}

std::optional<std::string> utf8_error(std::string_view text) {
  if (const auto offset = first_invalid_offset(text)) {
    return "invalid UTF-8 sequence at byte " + std::to_string(*offset);
  }
  return std::nullopt;
}

std::string replace_invalid_utf8(std::string_view text) {
  std::string replaced;
  replaced.reserve(text.size());
  std::size_t offset = 0;
  while (offset < text.size()) {
    const SequenceScan scan = scan_sequence(text, offset);
    if (scan.length != 0 && scan.matched == scan.length) {
      replaced.append(text.substr(offset, scan.length));
      offset += scan.length;
    } else {
      replaced.append(kReplacement);
      offset += scan.matched == 0 ? 1 : scan.matched;
    }
  }
  return replaced;
}

}  // namespace db_client
