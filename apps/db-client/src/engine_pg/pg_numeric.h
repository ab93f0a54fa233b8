// Decoder of the binary NUMERIC wire format.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace db_client {

// A decoded NUMERIC value; its only output is its decimal text ("NaN", "Infinity",
// "-Infinity", or digits with exactly dscale fractional digits, never an exponent).
class PgNumeric {
 public:
  // Decodes one value's raw bytes: ndigits, weight, sign, dscale (16 bits each, big-endian),
  // then ndigits base-10000 groups. Fails with the decoder's message on malformed bytes.
  static std::expected<PgNumeric, std::string> decode(std::span<const std::uint8_t> bytes);

  const std::string& text() const { return text_; }

 private:
  explicit PgNumeric(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

}  // namespace db_client
