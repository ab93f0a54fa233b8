// UTF-8 <-> code points for text objects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace crdt::detail {

// The code points of `text`, none when it is not valid UTF-8 (overlong forms, surrogates and
// values past U+10FFFF are invalid).
std::optional<std::u32string> decode_utf8(std::string_view text);
// Appends the code points of `text` to `out`; false, leaving `out` as it was, when `text` is
// not valid UTF-8.
bool append_code_points(std::u32string& out, std::string_view text);
// The number of code points of `text`, none when it is not valid UTF-8.
std::optional<std::size_t> count_code_points(std::string_view text);
// Appends the UTF-8 form of `code_points` to `out`.
void append_utf8(std::string& out, std::u32string_view code_points);

// Code points kept as UTF-8 and addressed by their index: a byte a character for ASCII, plus
// the byte offset of every 64th code point, so finding one reads at most 63 others.
class Utf8Text {
 public:
  // Pre: `utf8` is valid UTF-8.
  void append(std::string_view utf8);
  // Code points held.
  std::size_t size() const { return count_; }
  // Appends the UTF-8 of the `count` code points from index `first` on to `out`.
  void copy(std::size_t first, std::size_t count, std::string& out) const;

 private:
  static constexpr std::size_t mark_interval = 64;

  std::size_t byte_offset(std::size_t index) const;

  std::string bytes_;
  std::size_t count_ = 0;
  std::vector<std::uint32_t> marks_;  // byte offset of code point k * mark_interval
};

}  // namespace crdt::detail
