// LEB128 varints and a bounds-checked byte reader: the building blocks of the change and
// save encodings. The reader never reads past its end; every failure is sticky.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace crdt::detail {

// Seven bits per byte, lowest group first, with the high bit set on every byte but the last: 300
// becomes AC 02.
inline void write_varint(std::vector<std::uint8_t>& out, std::uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(value | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(value));
}

// Maps signed values to unsigned so small magnitudes stay short: 0 to 0, -1 to 1, 1 to 2, -2 to 3;
// value >> 63 is all ones for a negative value.
inline std::uint64_t zigzag(std::int64_t value) {
  return (static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63);
}

// Undoes zigzag: the low bit gives the sign, and its negation is all ones when set, flipping the
// halved value back.
inline std::int64_t unzigzag(std::uint64_t value) {
  return static_cast<std::int64_t>(value >> 1) ^ -static_cast<std::int64_t>(value & 1);
}

inline void write_bytes(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

inline void write_string(std::vector<std::uint8_t>& out, std::string_view text) {
  write_varint(out, text.size());
  out.insert(out.end(), text.begin(), text.end());
}

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  bool ok() const { return ok_; }
  bool at_end() const { return position_ == bytes_.size(); }
  std::size_t remaining() const { return bytes_.size() - position_; }
  // Lets a caller mark a value it finds wrong; like every failure here it stays, and later reads
  // answer zero or empty.
  void fail() { ok_ = false; }

  std::uint64_t varint() {
    std::uint64_t value = 0;
    for (unsigned shift = 0; shift < 64; shift += 7) {
      if (!ok_ || position_ >= bytes_.size()) {
        ok_ = false;
        return 0;
      }
      std::uint8_t byte = bytes_[position_++];
      // The tenth byte, at shift 63, may carry only the top bit; anything above 1 would overflow
      // 64 bits and fails the read.
      if (shift == 63 && byte > 1) {
        break;
      }
      value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
      if ((byte & 0x80) == 0) {
        // Overlong forms (a trailing zero byte) are refused so every value has one encoding.
        if (byte == 0 && shift > 0) {
          break;
        }
        return value;
      }
    }
    ok_ = false;
    return 0;
  }

  std::uint8_t byte() {
    if (!ok_ || position_ >= bytes_.size()) {
      ok_ = false;
      return 0;
    }
    return bytes_[position_++];
  }

  std::span<const std::uint8_t> bytes(std::size_t count) {
    if (!ok_ || count > remaining()) {
      ok_ = false;
      return {};
    }
    auto out = bytes_.subspan(position_, count);
    position_ += count;
    return out;
  }

  std::string string() {
    std::uint64_t size = varint();
    // A size past what remains asks bytes() for one more byte than exists, so the read fails and
    // the string comes back empty.
    auto raw = bytes(ok_ && size <= remaining() ? size : remaining() + 1);
    return std::string(reinterpret_cast<const char*>(raw.data()), raw.size());
  }

  // Copies only on success; after a failure out keeps what it held.
  template <std::size_t N>
  void fixed(std::array<std::uint8_t, N>& out) {
    auto raw = bytes(N);
    if (ok_) {
      std::memcpy(out.data(), raw.data(), N);
    }
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
  bool ok_ = true;
};

}  // namespace crdt::detail
