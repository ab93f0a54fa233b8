// Reads big-endian integers from a byte span, front to back, never past its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace db_client::pg_detail {

class WireReader {
 public:
  explicit WireReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::size_t remaining() const { return bytes_.size() - position_; }
  std::size_t position() const { return position_; }

  // Each read answers nullopt, consuming nothing, when too few bytes remain.
  std::optional<std::uint16_t> read_u16() { return read_unsigned<std::uint16_t>(); }
  std::optional<std::int16_t> read_i16() { return as_signed<std::int16_t>(read_u16()); }
  std::optional<std::uint32_t> read_u32() { return read_unsigned<std::uint32_t>(); }
  std::optional<std::int32_t> read_i32() { return as_signed<std::int32_t>(read_u32()); }
  std::optional<std::uint64_t> read_u64() { return read_unsigned<std::uint64_t>(); }
  std::optional<std::int64_t> read_i64() { return as_signed<std::int64_t>(read_u64()); }

  // The next `count` bytes, or nullopt when fewer remain.
  std::optional<std::span<const std::uint8_t>> read_bytes(std::size_t count) {
    if (count > remaining()) {
      return std::nullopt;
    }
    auto taken = bytes_.subspan(position_, count);
    position_ += count;
    return taken;
  }

 private:
  template <typename Unsigned>
  std::optional<Unsigned> read_unsigned() {
    if (remaining() < sizeof(Unsigned)) {
      return std::nullopt;
    }
    Unsigned value = 0;
    for (std::size_t byte_index = 0; byte_index < sizeof(Unsigned); ++byte_index) {
      value = static_cast<Unsigned>((value << 8) | bytes_[position_ + byte_index]);
    }
    position_ += sizeof(Unsigned);
    return value;
  }

  // Two's complement reinterpretation (well defined since C++20).
  template <typename Signed, typename Unsigned>
  static std::optional<Signed> as_signed(std::optional<Unsigned> value) {
    if (!value) {
      return std::nullopt;
    }
    return static_cast<Signed>(*value);
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

}  // namespace db_client::pg_detail
