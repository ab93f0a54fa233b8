/*
 * Turns arbitrary UTF-8 into the normalised form that documents and queries are both matched in:
 * lower-cased runs of word code points separated by single spaces, with no leading or trailing
 * space. normalize_search_text folds ASCII through a table built at compile time and decodes every
 * other sequence with decode_at, treating ill-formed bytes as separators. index_tokens and
 * index_grams split normalised text into its distinct words and its distinct grams, each in order
 * of first occurrence, and pack_gram accepts a single gram. The search_detail helpers and
 * count_code_points offer the same UTF-8 handling to other code.
 */
#include "framework/ui/search_text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_set>

namespace wexo_ui {
namespace {

// Larger than any code point, so it is never a decoded value, and is_word_code_point treats it as
// a separator.
constexpr char32_t kInvalid = 0xFFFFFFFF;

// Decodes one well-formed UTF-8 sequence at `offset`; an ill-formed one answers kInvalid and
// a length of one byte, so every byte is consumed exactly once.
char32_t decode_at(std::string_view text, std::size_t offset, std::size_t& length) {
  const auto byte = [&](std::size_t index) { return static_cast<std::uint8_t>(text[index]); };
  const std::uint8_t lead = byte(offset);
  length = 1;
  if (lead < 0x80) {
    return lead;
  }
  std::size_t expected = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  // Leads 0xC0 and 0xC1 could only start overlong forms, and leads above 0xF4 only values past
  // 0x10FFFF, so both fall through to kInvalid.
  if (lead >= 0xC2 && lead <= 0xDF) {
    expected = 2;
    value = lead & 0x1F;
    minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    expected = 3;
    value = lead & 0x0F;
    minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    expected = 4;
    value = lead & 0x07;
    minimum = 0x10000;
  } else {
    return kInvalid;
  }
  // A sequence cut off by the end of the text.
  if (offset + expected > text.size()) {
    return kInvalid;
  }
  for (std::size_t index = 1; index < expected; ++index) {
    const std::uint8_t continuation = byte(offset + index);
    if ((continuation & 0xC0) != 0x80) {
      return kInvalid;
    }
    // Example: 0xC3 0xA9 gives (0x03 << 6) | 0x29 = 0xE9.
    value = (value << 6) | (continuation & 0x3F);
  }
  // Rejects overlong forms, values past 0x10FFFF and surrogates.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return kInvalid;
  }
  length = expected;
  return value;
}

constexpr bool is_word_code_point(char32_t code_point) {
  if (code_point < 0x80) {
    return (code_point >= 'a' && code_point <= 'z') || (code_point >= 'A' && code_point <= 'Z') ||
           (code_point >= '0' && code_point <= '9');
  }
  // Ill-formed bytes and non-ASCII code points below 0xC0 separate words; of the rest, 0x2000 to
  // 0x206F and 0x3000 do too.
  if (code_point == kInvalid || code_point < 0xC0) {
    return false;
  }
  return !(code_point >= 0x2000 && code_point <= 0x206F) && code_point != 0x3000;
}

// Only ASCII capitals and 0xC0 to 0xDE except 0xD7 change, e.g. 0xC9 becomes 0xE9; both sides have
// two-byte forms, so the encoded length never changes.
constexpr char32_t lower(char32_t code_point) {
  if (code_point >= 'A' && code_point <= 'Z') {
    return code_point + ('a' - 'A');
  }
  if (code_point >= 0xC0 && code_point <= 0xDE && code_point != 0xD7) {
    return code_point + 0x20;
  }
  return code_point;
}

// Each ASCII byte's normalised form: lower-cased letters and digits, 0 for separators.
constexpr std::array<char, 128> kAsciiFold = [] {
  std::array<char, 128> fold{};
  for (int byte = 0; byte < 128; ++byte) {
    const auto code_point = static_cast<char32_t>(byte);
    fold[static_cast<std::size_t>(byte)] =
        is_word_code_point(code_point) ? static_cast<char>(lower(code_point)) : '\0';
  }
  return fold;
}();

// Writes the UTF-8 form of `code_point` at `out` and answers the end of what it wrote.
char* write_utf8(char* out, char32_t code_point) {
  // Writes one to four bytes; the caller must have room for them.
  if (code_point < 0x80) {
    *out++ = static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    *out++ = static_cast<char>(0xC0 | (code_point >> 6));
    *out++ = static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (code_point >> 12));
    *out++ = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (code_point >> 18));
    *out++ = static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (code_point & 0x3F));
  }
  return out;
}

// Calls visit(word) for each space-separated word of a normalised text.
template <typename Visit>
void for_each_word(std::string_view normalized, Visit&& visit) {
  std::size_t start = 0;
  while (start < normalized.size()) {
    std::size_t end = normalized.find(' ', start);
    if (end == std::string_view::npos) {
      end = normalized.size();
    }
    if (end > start) {
      visit(normalized.substr(start, end - start));
    }
    start = end + 1;
  }
}

}  // namespace

std::string normalize_search_text(std::string_view text) {
  // Lower-casing keeps each code point's length and separators only shrink, so the result
  // never outgrows the input; it is written through a pointer (every document of every
  // rebuild passes here).
  std::string normalized(text.size(), '\0');
  char* const begin = normalized.data();
  char* out = begin;
  bool pending_space = false;
  std::size_t offset = 0;
  while (offset < text.size()) {
    const auto byte = static_cast<unsigned char>(text[offset]);
    if (byte < 0x80) {
      // ASCII, nearly every byte of identifiers: no decoding, one table look-up.
      ++offset;
      const char folded = kAsciiFold[byte];
      if (folded == 0) {
        // A separator leaves a space pending only after a word was written, so the output never
        // starts with a space; the space is written just before the next word character, so a run
        // of separators gives one space and trailing ones none: "  Open-File! " becomes "open
        // file".
        pending_space = out != begin;
        continue;
      }
      if (pending_space) {
        *out++ = ' ';
        pending_space = false;
      }
      *out++ = folded;
      continue;
    }
    std::size_t length = 1;
    const char32_t code_point = decode_at(text, offset, length);
    offset += length;
    if (!is_word_code_point(code_point)) {
      pending_space = out != begin;
      continue;
    }
    if (pending_space) {
      *out++ = ' ';
      pending_space = false;
    }
    // A well-formed sequence re-encodes to the same number of bytes, which keeps out inside the
    // buffer.
    out = write_utf8(out, lower(code_point));
  }
  // Drops the unused tail of the buffer.
  normalized.resize(static_cast<std::size_t>(out - begin));
  return normalized;
}

std::vector<std::string> index_tokens(std::string_view normalized) {
  std::vector<std::string> tokens;
  for_each_word(normalized, [&](std::string_view word) {
    // Keeps only the first occurrence of each word, in text order.
    if (std::find(tokens.begin(), tokens.end(), word) == tokens.end()) {
      tokens.emplace_back(word);
    }
  });
  return tokens;
}

std::vector<std::string> index_grams(std::string_view normalized) {
  std::vector<std::string> grams;
  std::unordered_set<PackedGram> seen;
  for_each_gram(normalized, [&](std::string_view gram, PackedGram packed) {
    // Deduplicates by packed value, keeping first occurrences in order.
    if (seen.insert(packed).second) {
      grams.emplace_back(gram);
    }
  });
  return grams;
}

std::optional<PackedGram> pack_gram(std::string_view gram) {
  std::optional<PackedGram> packed;
  std::size_t windows = 0;
  for_each_gram(gram, [&](std::string_view, PackedGram value) {
    packed = value;
    ++windows;
  });
  // Needs exactly one gram window over exactly three code points; shorter or longer text answers
  // nullopt.
  if (windows != 1 || count_code_points(gram) != 3) {
    return std::nullopt;
  }
  return packed;
}

namespace search_detail {

// Judges the length from the lead byte alone without checking what follows; a stray continuation
// byte counts as 2.
std::size_t sequence_length(char lead) {
  const auto byte = static_cast<std::uint8_t>(lead);
  if (byte < 0x80) {
    return 1;
  }
  if (byte >= 0xF0) {
    return 4;
  }
  if (byte >= 0xE0) {
    return 3;
  }
  return 2;
}

// Answers kInvalid for an ill-formed sequence; the length is discarded.
char32_t decode_well_formed(std::string_view text, std::size_t offset) {
  std::size_t length = 1;
  return decode_at(text, offset, length);
}

void append_code_point(std::string& out, char32_t code_point) {
  // Four bytes hold the UTF-8 form of any code point.
  char buffer[4];
  out.append(buffer, write_utf8(buffer, code_point));
}

}  // namespace search_detail

std::size_t count_code_points(std::string_view text) {
  // Counts every byte that is not a continuation byte (10xxxxxx): "été" is five bytes and three
  // code points.
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char byte) {
    return (static_cast<std::uint8_t>(byte) & 0xC0) != 0x80;
  }));
}

}  // namespace wexo_ui
