/*
 * Converts between UTF-8 and code points, and keeps UTF-8 text addressed by code point index.
 * visit_code_points is the one validating decoder: decode_utf8, append_code_points and
 * count_code_points differ only in what they do with each code point it yields, and each fails as
 * a whole at the first invalid sequence. append_utf8 encodes without checking its input. Utf8Text
 * records, while appending, the byte offset of every mark_interval-th code point, so byte_offset
 * starts at the nearest earlier mark and steps over the rest by their lead bytes.
 */
#include "framework/crdt/detail/utf8.h"

#include <cstdint>

namespace crdt::detail {

namespace {

// Calls `emit` with each code point of `text` in order; false at the first invalid sequence.
template <typename Emit>
bool visit_code_points(std::string_view text, Emit&& emit) {
  std::size_t index = 0;
  while (index < text.size()) {
    auto lead = static_cast<std::uint8_t>(text[index]);
    if (lead < 0x80) {
      emit(lead);
      ++index;
      continue;
    }
    // The lead byte's high bits give the sequence length; minimum is the smallest value that
    // length may carry, which refuses overlong forms: C0 80 decodes to 0, below 0x80.
    std::size_t extra = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
      extra = 1;
      value = lead & 0x1F;
      minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2;
      value = lead & 0x0F;
      minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3;
      value = lead & 0x07;
      minimum = 0x10000;
    } else {
      return false;
    }
    // The last continuation byte is at index + extra and must lie inside text: with 2 bytes and a
    // 3-byte lead at 0, 0 + 2 >= 2 fails.
    if (index + extra >= text.size()) {
      return false;
    }
    for (std::size_t offset = 1; offset <= extra; ++offset) {
      auto next = static_cast<std::uint8_t>(text[index + offset]);
      if ((next & 0xC0) != 0x80) {
        return false;
      }
      value = (value << 6) | (next & 0x3F);
    }
    // Surrogate halves are not code points, and a 4-byte form can reach 0x1FFFFF, beyond the
    // Unicode range.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
      return false;
    }
    emit(value);
    index += extra + 1;
  }
  return true;
}

}  // namespace

std::optional<std::u32string> decode_utf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  if (!append_code_points(out, text)) {
    return std::nullopt;
  }
  return out;
}

bool append_code_points(std::u32string& out, std::string_view text) {
  std::size_t before = out.size();
  if (!visit_code_points(text, [&](char32_t value) { out.push_back(value); })) {
    // Code points emitted before the invalid sequence are dropped, so out ends as it began.
    out.resize(before);
    return false;
  }
  return true;
}

std::optional<std::size_t> count_code_points(std::string_view text) {
  std::size_t count = 0;
  if (!visit_code_points(text, [&](char32_t) { ++count; })) {
    return std::nullopt;
  }
  return count;
}

void append_utf8(std::string& out, std::u32string_view code_points) {
  for (char32_t value : code_points) {
    if (value < 0x80) {
      out.push_back(static_cast<char>(value));
    } else if (value < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (value >> 6)));
      out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    } else if (value < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (value >> 12)));
      out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (value >> 18)));
      out.push_back(static_cast<char>(0x80 | ((value >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    }
  }
}

void Utf8Text::append(std::string_view utf8) {
  for (std::size_t index = 0; index < utf8.size(); ++index) {
    if ((static_cast<std::uint8_t>(utf8[index]) & 0xC0) == 0x80) {
      continue;  // not the first byte of a code point
    }
    // count_ is this code point's index; indices 0, 64, 128 and so on get their byte offset,
    // counted from the start of bytes_, hence bytes_.size() plus index.
    if (count_ % mark_interval == 0) {
      marks_.push_back(static_cast<std::uint32_t>(bytes_.size() + index));
    }
    ++count_;
  }
  bytes_.append(utf8);
}

std::size_t Utf8Text::byte_offset(std::size_t index) const {
  // Equal byte and code point counts mean every byte is one code point; this holds only while
  // nothing but ASCII was appended.
  if (bytes_.size() == count_) {
    return index;  // ASCII only
  }
  // The end has no mark of its own when count_ is a multiple of mark_interval, so it is answered
  // here instead.
  if (index == count_) {
    return bytes_.size();
  }
  // Example: index 130 starts at marks_[2], the offset of code point 128, then steps over 2 code
  // points by each lead byte's length.
  std::size_t offset = marks_[index / mark_interval];
  for (std::size_t skipped = index % mark_interval; skipped > 0; --skipped) {
    auto lead = static_cast<std::uint8_t>(bytes_[offset]);
    offset += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  }
  return offset;
}

void Utf8Text::copy(std::size_t first, std::size_t count, std::string& out) const {
  std::size_t begin = byte_offset(first);
  // The end offset goes through byte_offset too, so copying up to size() relies on its end case.
  out.append(bytes_, begin, byte_offset(first + count) - begin);
}

}  // namespace crdt::detail
