// The Data tab's table: a window of its pages that follows the grid's view (the next page is
// asked for as the view nears the window's last row, the previous one near its first), the
// caption of the rows in view, going to a row by its number, and the order its pages are read
// in on the server. The filter above the grid is data_filter.cpp's.
#include <charconv>
#include <limits>

#include "actions/hex_path_id.h"
#include "actions/workspace_resource.h"
#include "app/db_client_app.h"
#include "model/count_text.h"
#include "schema_tree/row_count_text.h"

namespace db_client {

namespace {

std::int64_t signed_count(std::uint64_t count) {
  return static_cast<std::int64_t>(
      std::min<std::uint64_t>(count, std::numeric_limits<std::int64_t>::max()));
}

}  // namespace

void DbClientApp::order_data_tab_by(std::size_t column) {
  if (!session_.table_page || column >= session_.table_page->columns.size()) {
    return;
  }
  // A local sort of the page would reorder it by the client's comparison, not the server's.
  data_grid_.sort.reset();
  session_.order_table_by(session_.table_page->columns[column]);
}

std::optional<RowTotal> DbClientApp::data_row_total() const {
  if (!session_.table_page || !session_.selected_table) {
    return std::nullopt;
  }
  if (session_.table_end_reached) {
    return RowTotal{session_.page_offset + session_.table_page->rows.size(), false};
  }
  if (!session_.table_filter.empty()) {
    if (session_.filtered_row_count) {
      return RowTotal{*session_.filtered_row_count, false};
    }
    return std::nullopt;
  }
  const CatalogRelation* relation = find_relation(session_.catalog, session_.selected_table->schema,
                                                  session_.selected_table->table);
  if (relation == nullptr || !relation->row_count) {
    return std::nullopt;
  }
  return RowTotal{*relation->row_count, relation->row_count_estimated};
}

std::string DbClientApp::data_caption() const {
  if (!session_.table_page || !session_.selected_table) {
    return {};
  }
  const std::size_t rows = session_.table_page->rows.size();
  const std::size_t top = std::min(data_grid_.first_row, rows);
  const std::size_t bottom = std::min(top + data_grid_.visible_rows(), rows);
  std::string caption = data_tab_caption(
      session_.selected_table->schema, session_.selected_table->table,
      session_.page_offset + top + 1, session_.page_offset + bottom, data_row_total());
  if (session_.table_order) {
    caption += " · ordered by " + session_.table_order->column +
               (session_.table_order->descending ? " ▼" : " ▲");
  }
  return caption;
}

void DbClientApp::follow_table_window() {
  if (session_.table_rows_generation != followed_rows_generation_) {
    // A page joined at either end, or whole pages left: the view and the selection stay on
    // the rows they were on. A replaced window is measured afresh by the next paint.
    if (session_.table_page_generation == measured_page_generation_ && session_.table_page) {
      data_grid_.shift_rows(
          signed_count(followed_window_offset_) - signed_count(session_.page_offset),
          *session_.table_page);
    }
    // Another table, or the same one reset, starts with the field showing its filter (none);
    // what is being typed into the field stays.
    if (!filter_input_.focused() && filter_input_.text() != session_.table_filter) {
      filter_input_.set_text(session_.table_filter);
    }
    followed_rows_generation_ = session_.table_rows_generation;
    followed_window_offset_ = session_.page_offset;
    data_grid_.row_number_offset = session_.page_offset;
  }
  if (session_.selected_tab != WorkspaceTab::Data || !session_.table_page ||
      session_.table_page_generation != measured_page_generation_) {
    return;
  }
  const std::size_t rows = session_.table_page->rows.size();
  const std::size_t visible = std::max<std::size_t>(data_grid_.visible_rows(), 1);
  // Less than a screen of rows left beyond the view on either side: the next page is asked
  // for while the user still reads this one.
  if (data_grid_.first_row + 2 * visible >= rows &&
      session_.extend_table_window(PagePlacement::After)) {
    return;
  }
  if (data_grid_.first_row < visible) {
    session_.extend_table_window(PagePlacement::Before);
  }
}

void DbClientApp::show_data_row_target() {
  const std::optional<std::uint64_t> target = std::exchange(data_row_target_, std::nullopt);
  if (!target || !session_.table_page) {
    return;
  }
  const std::uint64_t rows = session_.table_page->rows.size();
  if (*target < session_.page_offset || *target >= session_.page_offset + rows) {
    session_.status = StatusError{"Row " + grouped_count(*target + 1) + " is past the last row"};
    return;
  }
  const std::size_t column = data_grid_.selection ? data_grid_.selection->active.column : 0;
  const GridCell cell{static_cast<std::size_t>(*target - session_.page_offset), column};
  data_grid_.select_cell(cell, false);
  data_grid_.reveal(cell);
}

std::expected<void, std::string> DbClientApp::go_to_data_row(std::string_view text) {
  if (!session_.selected_table || !session_.table_page) {
    return std::unexpected("open a table on the Data tab first");
  }
  const std::size_t first = text.find_first_not_of(" \t");
  const std::size_t last = text.find_last_not_of(" \t");
  const std::string_view digits =
      first == std::string_view::npos ? std::string_view() : text.substr(first, last + 1 - first);
  std::uint64_t row = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), row);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || row == 0) {
    return std::unexpected("\"" + std::string(digits) +
                           "\" is not a row number: type a whole number from 1");
  }
  const std::optional<RowTotal> total = data_row_total();
  if (total && !total->estimated && row > total->rows) {
    return std::unexpected("row " + grouped_count(row) + " is past the last row (" +
                           grouped_count(total->rows) + ")");
  }
  select_tab(WorkspaceTab::Data);
  set_focus({FocusStop::Grid, 0});
  data_row_target_ = row - 1;
  const std::uint64_t rows = session_.table_page->rows.size();
  const bool replacing =
      session_.page_request && session_.page_request->placement == PagePlacement::Replace;
  if (row - 1 >= session_.page_offset && row - 1 < session_.page_offset + rows && !replacing &&
      session_.table_page_generation == measured_page_generation_) {
    show_data_row_target();
  } else {
    session_.go_to_table_row(row - 1);
  }
  return {};
}

void DbClientApp::request_go_to_row() {
  const ConnectionProfile* profile = session_.active();
  if (profile == nullptr) {
    return;
  }
  palette_request_ = wexo_actions::door::ActionAddress{
      hex_path_id("result-grid", {profile->id.to_string()}), std::string(kGoToRowAction)};
}

}  // namespace db_client
