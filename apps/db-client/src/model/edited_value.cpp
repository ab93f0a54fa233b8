#include "model/edited_value.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <nlohmann/json.hpp>

namespace db_client {
namespace {

std::string upper(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char character) {
    return static_cast<char>(std::toupper(character));
  });
  return out;
}

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(" \t") + 1 - first);
}

// A decimal number as SQL writes one: sign, digits with at most one point, an exponent.
bool is_decimal(std::string_view text) {
  std::size_t at = text.starts_with('-') || text.starts_with('+') ? 1 : 0;
  std::size_t digits = 0;
  bool point = false;
  for (; at < text.size(); ++at) {
    if (std::isdigit(static_cast<unsigned char>(text[at])) != 0) {
      ++digits;
    } else if (text[at] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits == 0) {
    return false;
  }
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    at += at < text.size() && (text[at] == '-' || text[at] == '+') ? 1 : 0;
    const std::size_t exponent_start = at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) != 0) {
      ++at;
    }
    if (at == exponent_start) {
      return false;
    }
  }
  return at == text.size();
}

}  // namespace

bool is_json_column(const CatalogColumn& column) {
  return upper(column.type_name).find("JSON") != std::string::npos;
}

std::expected<CellValue, std::string> edited_value(std::string_view text,
                                                   const CatalogColumn& column) {
  if (is_json_column(column)) {
    if (!nlohmann::json::accept(text)) {
      return std::unexpected(std::string("not valid JSON"));
    }
    return CellValue(std::string(text));
  }
  switch (column.kind) {
    case ColumnKind::Integer: {
      const std::string_view digits = trimmed(text);
      std::int64_t number = 0;
      const std::string_view unsigned_digits = digits.starts_with('+') ? digits.substr(1) : digits;
      const auto [end, error] = std::from_chars(
          unsigned_digits.data(), unsigned_digits.data() + unsigned_digits.size(), number);
      if (unsigned_digits.empty() || error != std::errc() ||
          end != unsigned_digits.data() + unsigned_digits.size()) {
        return std::unexpected(std::string("not a whole number"));
      }
      return CellValue(number);
    }
    case ColumnKind::Real:
    case ColumnKind::Numeric:
      if (!is_decimal(trimmed(text))) {
        return std::unexpected(std::string("not a number"));
      }
      return CellValue(std::string(trimmed(text)));
    case ColumnKind::Boolean:
    case ColumnKind::Temporal:
      if (trimmed(text).empty()) {
        return std::unexpected(std::string("empty: type a value, or set NULL"));
      }
      return CellValue(std::string(text));
    case ColumnKind::Text:
    case ColumnKind::Blob:
    case ColumnKind::Other:
      return CellValue(std::string(text));
  }
  return CellValue(std::string(text));
}

std::optional<std::string> read_only_reason(const CatalogColumn& column) {
  const std::string type = upper(column.type_name);
  if (column.kind == ColumnKind::Blob || type.find("BYTEA") != std::string::npos ||
      type.find("BINARY") != std::string::npos) {
    return "binary values are read-only here";
  }
  return std::nullopt;
}

CellValue toggled_boolean(const CellValue& cell, Engine engine) {
  bool value = false;
  if (const auto* number = std::get_if<std::int64_t>(&cell)) {
    value = *number != 0;
  } else if (const auto* text = std::get_if<std::string>(&cell)) {
    const std::string word = upper(*text);
    value = word == "TRUE" || word == "T" || word == "1";
  }
  const bool toggled = std::holds_alternative<NullCell>(cell) ? true : !value;
  if (engine == Engine::Postgres) {
    return CellValue(std::string(toggled ? "true" : "false"));
  }
  return CellValue(std::int64_t{toggled ? 1 : 0});
}

}  // namespace db_client
