#include "model/query_result.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <optional>

#include "model/count_text.h"

namespace db_client {
namespace {

std::uint64_t saturating_add(std::uint64_t left, std::uint64_t right) {
  const std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
  return right > largest - left ? largest : left + right;
}

// Byte length of the Unicode white space character (the White_Space property) that starts
// `text`, or 0 when it starts with anything else. Works on the raw bytes, so invalid UTF-8
// simply is not white space.
std::size_t white_space_length(std::string_view text) {
  const auto byte = [&](std::size_t index) { return static_cast<unsigned char>(text[index]); };
  const unsigned char first = byte(0);
  if (first == ' ' || (first >= 0x09 && first <= 0x0D)) {
    return 1;
  }
  if (text.size() >= 2 && first == 0xC2 && (byte(1) == 0x85 || byte(1) == 0xA0)) {
    return 2;  // U+0085 NEXT LINE, U+00A0 NO-BREAK SPACE
  }
  if (text.size() < 3) {
    return 0;
  }
  const unsigned char second = byte(1);
  const unsigned char third = byte(2);
  if (first == 0xE1 && second == 0x9A && third == 0x80) {
    return 3;  // U+1680 OGHAM SPACE MARK
  }
  if (first == 0xE2 && second == 0x80 &&
      (third <= 0x8A || third == 0xA8 || third == 0xA9 || third == 0xAF) && third >= 0x80) {
    return 3;  // U+2000..U+200A, U+2028, U+2029, U+202F
  }
  if (first == 0xE2 && second == 0x81 && third == 0x9F) {
    return 3;  // U+205F MEDIUM MATHEMATICAL SPACE
  }
  if (first == 0xE3 && second == 0x80 && third == 0x80) {
    return 3;  // U+3000 IDEOGRAPHIC SPACE
  }
  return 0;
}

// The length that `text` keeps when cut to at most `limit` bytes: `limit`, moved back to the
// start of a UTF-8 sequence.
std::size_t cut_length(const std::string& text, std::uint64_t limit) {
  std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(limit, text.size()));
  while (length > 0 && length < text.size() &&
         (static_cast<unsigned char>(text[length]) & 0xC0U) == 0x80U) {
    --length;
  }
  return length;
}

// Cuts the largest texts of `row` to one common length, the longest with which the row's
// estimated bytes (marks included) stay within `room`; answers the bytes it then holds, or
// none when even texts cut to nothing do not fit.
std::optional<std::uint64_t> cut_to_fit(ResultRow& row, std::uint64_t room) {
  const auto bytes_with_cap = [&](std::uint64_t cap) {
    std::uint64_t total = 0;
    for (const CellValue& cell : row) {
      const auto* text = std::get_if<std::string>(&cell);
      const std::uint64_t bytes = estimated_cell_bytes(cell);
      total = saturating_add(total, text != nullptr && bytes > cap
                                        ? cap + kCutValueMark.size()
                                        : bytes);
    }
    return total;
  };
  if (bytes_with_cap(0) > room) {
    return std::nullopt;
  }
  // The largest cap that fits, by bisection: the bytes grow with the cap.
  std::uint64_t fits = 0;
  std::uint64_t too_big = kMaxResultBytes + 1;
  while (too_big - fits > 1) {
    const std::uint64_t middle = fits + (too_big - fits) / 2;
    (bytes_with_cap(middle) <= room ? fits : too_big) = middle;
  }
  for (CellValue& cell : row) {
    if (auto* text = std::get_if<std::string>(&cell); text != nullptr && text->size() > fits) {
      text->resize(cut_length(*text, fits));
      text->append(kCutValueMark);
      text->shrink_to_fit();
    }
  }
  return bytes_with_cap(std::numeric_limits<std::uint64_t>::max());
}

}  // namespace

QueryResult empty_result() {
  return QueryResult{};
}

bool is_blank_statement(std::string_view sql) {
  while (!sql.empty()) {
    const std::size_t length = white_space_length(sql);
    if (length == 0) {
      return false;
    }
    sql.remove_prefix(length);
  }
  return true;
}

std::string_view trim_statement(std::string_view sql) {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool seen_content = false;
  std::size_t position = 0;
  while (position < sql.size()) {
    const std::size_t length = white_space_length(sql.substr(position));
    if (length > 0) {
      position += length;
      continue;
    }
    if (!seen_content) {
      begin = position;
      seen_content = true;
    }
    ++position;
    end = position;
  }
  return sql.substr(begin, end - begin);
}

std::string result_summary(const QueryResult& result) {
  std::array<char, 400> buffer{};
  const auto converted = std::to_chars(buffer.data(), buffer.data() + buffer.size(),
                                       result.elapsed_ms, std::chars_format::fixed, 1);
  const std::string elapsed(buffer.data(), converted.ptr);
  if (result.returned_rows) {
    return counted(result.rows.size(), "row", "rows") + (result.truncated ? "+" : "") + " · " +
           elapsed + " ms" + (result.budget_note.empty() ? "" : " · " + result.budget_note);
  }
  return counted(result.affected_rows.value_or(0), "row", "rows") + " affected · " + elapsed +
         " ms";
}

std::uint64_t estimated_cell_bytes(const CellValue& cell) {
  if (const auto* text = std::get_if<std::string>(&cell)) {
    return text->size();
  }
  if (const auto* bytes = std::get_if<BytesCell>(&cell)) {
    return bytes->data ? bytes->data->size() : 0;
  }
  if (std::holds_alternative<std::int64_t>(cell) || std::holds_alternative<double>(cell)) {
    return 8;
  }
  return 0;
}

bool RowBudget::admit(ResultRow&& row, std::vector<ResultRow>& rows) {
  std::uint64_t row_bytes = 0;
  for (const CellValue& cell : row) {
    row_bytes = saturating_add(row_bytes, estimated_cell_bytes(cell));
  }
  const std::uint64_t new_cells = saturating_add(cells_, row.size());
  if (new_cells > kMaxResultCells) {
    return false;
  }
  std::uint64_t new_bytes = saturating_add(bytes_, row_bytes);
  if (new_bytes > kMaxResultBytes) {
    if (row_bytes <= kMaxResultBytes) {
      return false;  // it fits a result of its own: the rows before it are the result
    }
    const auto cut_bytes = cut_to_fit(row, kMaxResultBytes - bytes_);
    if (!cut_bytes) {
      return false;
    }
    if (cut_note_.empty()) {
      cut_note_ = cut_values_note(admitted_rows_ + 1, row_bytes);
    }
    new_bytes = bytes_ + *cut_bytes;
  }
  bytes_ = new_bytes;
  cells_ = new_cells;
  ++admitted_rows_;
  rows.push_back(std::move(row));
  return true;
}

std::string cut_values_note(std::size_t row_number, std::uint64_t row_bytes) {
  constexpr std::uint64_t kMegabyte = 1'000'000;
  return "row " + std::to_string(row_number) + " holds " +
         std::to_string((row_bytes + kMegabyte / 2) / kMegabyte) +
         " MB: large values are cut to fit the result budget";
}

double ElapsedTimer::elapsed_ms() const {
  const auto elapsed = std::chrono::steady_clock::now() - start_;
  const auto whole_seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  const auto nanoseconds =
      std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - whole_seconds);
  return (static_cast<double>(whole_seconds.count()) +
          static_cast<double>(nanoseconds.count()) / 1e9) *
         1000.0;
}

}  // namespace db_client
