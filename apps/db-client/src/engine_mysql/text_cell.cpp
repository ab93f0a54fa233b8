// The text protocol delivers every value as bytes, whatever the column type, so the type code
// alone decides whether those bytes are read back as a number. Text the server would never
// produce for a numeric column (a lone sign, an overflowing value) stays Text rather than
// failing the statement.
#include "engine_mysql/text_cell.h"

#include <mysql.h>

#include <charconv>
#include <cstdint>
#include <string>
#include <system_error>

#include "model/utf8.h"

namespace db_client {
namespace {

bool is_integer_type(MysqlTypeCode type_code) {
  switch (type_code) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_YEAR:
      return true;
    default:
      return false;
  }
}

bool is_float_type(MysqlTypeCode type_code) {
  return type_code == MYSQL_TYPE_FLOAT || type_code == MYSQL_TYPE_DOUBLE;
}

bool is_digit(char character) {
  return character >= '0' && character <= '9';
}

// from_chars takes a leading "-" but not a "+"; drop a "+" only where digits follow it, so
// "+-1" and a lone "+" keep failing.
std::string_view without_plus_before(std::string_view text, bool (*accepts)(char)) {
  if (text.size() >= 2 && text.front() == '+' && accepts(text[1])) {
    text.remove_prefix(1);
  }
  return text;
}

std::optional<std::int64_t> parse_integer(std::string_view text) {
  text = without_plus_before(text, is_digit);
  const char* end = text.data() + text.size();
  std::int64_t value = 0;
  auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc{} || stop != end) {
    return std::nullopt;
  }
  return value;
}

// A decimal floating-point number: [+-] (digits [. digits] | . digits) [(e|E) [+-] digits].
// Words such as "inf" or "nan" and hexadecimal forms are not decimal numbers.
bool is_decimal_float(std::string_view text) {
  std::size_t position = 0;
  auto digits = [&] {
    std::size_t start = position;
    while (position < text.size() && is_digit(text[position])) {
      ++position;
    }
    return position - start;
  };
  auto sign = [&] {
    if (position < text.size() && (text[position] == '+' || text[position] == '-')) {
      ++position;
    }
  };
  sign();
  std::size_t mantissa_digits = digits();
  if (position < text.size() && text[position] == '.') {
    ++position;
    mantissa_digits += digits();
  }
  if (mantissa_digits == 0) {
    return false;
  }
  if (position < text.size() && (text[position] == 'e' || text[position] == 'E')) {
    ++position;
    sign();
    if (digits() == 0) {
      return false;
    }
  }
  return position == text.size();
}

bool is_digit_or_point(char character) {
  return is_digit(character) || character == '.';
}

std::optional<double> parse_float(std::string_view text) {
  if (!is_decimal_float(text)) {
    return std::nullopt;
  }
  text = without_plus_before(text, is_digit_or_point);
  const char* end = text.data() + text.size();
  double value = 0.0;
  auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc{} || stop != end) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

CellValue mysql_text_cell(std::optional<MysqlTypeCode> type_code,
                          std::optional<std::string_view> value) {
  if (!value) {
    return NullCell{};
  }
  if (!is_valid_utf8(*value)) {
    return BytesCell{value->size()};
  }
  if (type_code && is_integer_type(*type_code)) {
    if (auto number = parse_integer(*value)) {
      return *number;
    }
  } else if (type_code && is_float_type(*type_code)) {
    if (auto number = parse_float(*value)) {
      return *number;
    }
  }
  return std::string(*value);
}

std::string mysql_bit_text(std::string_view bytes, unsigned long width) {
  const unsigned long available = 8 * bytes.size();
  if (width == 0 || width > available) {
    width = available;
  }
  std::string text = "b'";
  for (unsigned long bit = available - width; bit < available; ++bit) {
    const auto byte = static_cast<unsigned char>(bytes[bit / 8]);
    text += ((byte >> (7 - bit % 8)) & 1U) != 0 ? '1' : '0';
  }
  return text + "'";
}

}  // namespace db_client
