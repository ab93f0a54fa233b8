// Small results and helpers shared by the grid tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "framework/ui/fixed_text_renderer.h"
#include "framework/ui/geometry.h"
#include "model/query_result.h"

namespace wexo_ui {
inline void PrintTo(const Rect& rect, std::ostream* out) {
  *out << "(" << rect.x0 << ", " << rect.y0 << ", " << rect.x1 << ", " << rect.y1 << ")";
}
inline void PrintTo(const Color& color, std::ostream* out) {
  *out << "rgba(" << int{color.r} << ", " << int{color.g} << ", " << int{color.b} << ", "
       << int{color.a} << ")";
}
}  // namespace wexo_ui

namespace db_client::testing {

// A text renderer whose every code point is `advance` wide at any size; heights as the fixed
// renderer's. Lets a test reach widths the fixed metrics cannot (40 characters at size 13
// are only 260 there).
class MonospaceTextRenderer final : public wexo_ui::TextRenderer {
 public:
  explicit MonospaceTextRenderer(double advance) : advance_(advance) {}
  wexo_ui::Size measure(std::string_view text, double size) const override {
    const wexo_ui::Size fixed = wexo_ui::FixedTextRenderer().measure(text, size);
    return {fixed.width / (wexo_ui::FixedTextRenderer::kAdvancePerSize * size) * advance_,
            fixed.height};
  }

 private:
  double advance_;
};

// A result with the given columns and rows, run as a row-returning query.
inline QueryResult result_of(std::vector<std::string> columns, std::vector<ResultRow> rows) {
  QueryResult result;
  result.columns = std::move(columns);
  result.rows = std::move(rows);
  result.returned_rows = true;
  return result;
}

// `count` rows of `columns` Integer cells, row r holding r * 100 + c in column c.
inline QueryResult numbered_result(std::size_t count, std::size_t columns) {
  std::vector<std::string> names;
  for (std::size_t column = 0; column < columns; ++column) {
    names.push_back("c" + std::to_string(column));
  }
  std::vector<ResultRow> rows(count);
  for (std::size_t row = 0; row < count; ++row) {
    for (std::size_t column = 0; column < columns; ++column) {
      rows[row].emplace_back(static_cast<std::int64_t>(row * 100 + column));
    }
  }
  return result_of(std::move(names), std::move(rows));
}

}  // namespace db_client::testing
