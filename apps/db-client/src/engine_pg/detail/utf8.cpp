/*
 * Strict UTF-8 validation: utf8_sequence_length checks one sequence from its lead byte, and
 * utf8_error walks the text sequence by sequence with it, reporting the first offset where a
 * sequence fails.
 */
#include "engine_pg/detail/utf8.h"

#include <cstdint>

namespace db_client::pg_detail {

std::optional<std::size_t> utf8_sequence_length(std::string_view text, std::size_t offset) {
  auto byte_at = [&](std::size_t index) { return static_cast<std::uint8_t>(text[index]); };
  // The caller must pass offset < text.size(); the lead byte is read unchecked.
  const std::uint8_t lead = byte_at(offset);
  std::size_t length = 0;
  // The second byte's allowed range excludes overlong forms, surrogates and > U+10FFFF.
  std::uint8_t second_min = 0x80;
  std::uint8_t second_max = 0xBF;
  if (lead < 0x80) {
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) {
      second_min = 0xA0;
    } else if (lead == 0xED) {
      second_max = 0x9F;
    }
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) {
      second_min = 0x90;
    } else if (lead == 0xF4) {
      second_max = 0x8F;
    }
  } else {
    return std::nullopt;
  }
  // Checked before reading the second byte, so a sequence cut off at the end yields nullopt.
  if (text.size() - offset < length) {
    return std::nullopt;
  }
  const std::uint8_t second = byte_at(offset + 1);
  if (second < second_min || second > second_max) {
    return std::nullopt;
  }
  // E.g. E2 82 AC: lead E2 gives length 3, 82 is within 80..BF, AC passes here, so 3.
  for (std::size_t index = 2; index < length; ++index) {
    const std::uint8_t continuation = byte_at(offset + index);
    if (continuation < 0x80 || continuation > 0xBF) {
      return std::nullopt;
    }
  }
  return length;
}

std::optional<std::string> utf8_error(std::string_view text) {
  std::size_t offset = 0;
  while (offset < text.size()) {
    const auto length = utf8_sequence_length(text, offset);
    if (!length) {
      return "invalid UTF-8 sequence at byte " + std::to_string(offset);
    }
    offset += *length;
  }
  return std::nullopt;
}

}  // namespace db_client::pg_detail
