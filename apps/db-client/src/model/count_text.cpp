/*
 * Formats counts with thousands separators and a noun that agrees with the count.
 */
#include "model/count_text.h"

namespace db_client {

std::string grouped_count(std::uint64_t count) {
  const std::string digits = std::to_string(count);
  std::string grouped;
  grouped.reserve(digits.size() + digits.size() / 3);
  for (std::size_t index = 0; index < digits.size(); ++index) {
    // A comma goes before each digit whose remaining count is a multiple of three: for "1234567",
    // before indexes 1 and 4, giving "1,234,567".
    if (index > 0 && (digits.size() - index) % 3 == 0) {
      grouped.push_back(',');
    }
    grouped.push_back(digits[index]);
  }
  return grouped;
}

std::string counted(std::uint64_t count, std::string_view singular, std::string_view plural) {
  return grouped_count(count) + " " + std::string(count == 1 ? singular : plural);
}

}  // namespace db_client
