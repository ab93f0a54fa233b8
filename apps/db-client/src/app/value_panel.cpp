// The value panel beside the grid: the active cell's whole value, wrapped with line numbers
// (JSON pretty-printed and coloured, binary as a hex dump, a picture's bytes as the picture
// with the hex dump one button away), a Copy and a close button. It follows the active cell;
// Escape (grid_input.cpp) or its close button closes it.
#include <QClipboard>
#include <QGuiApplication>
#include <QString>

#include <algorithm>
#include <cmath>

#include "app/db_client_app.h"
#include "app/paint_helpers.h"
#include "app/picture_decode.h"
#include "model/count_text.h"
#include "framework/ui/scene.h"
#include "framework/ui/text_renderer.h"
#include "framework/ui/theme.h"

namespace db_client {

namespace {

using wexo_ui::Rect;

// Lays out, paints and handles input for a side panel that shows the active grid cell's full
// value. place_value_panel carves the panel from the grid's right edge. paint_value_panel rebuilds
// the cell's value text, decoded picture and wrapped rows when the tab, generation, row, column or
// text width changes. It then paints the header buttons and either the picture or the visible
// rows. The button rectangles and first_row it records are read by value_panel_event, the copy and
// toggle calls and value_panel_accessibility, so all of them follow the last paint. Wrapping is
// capped in both rows and bytes.
constexpr double kPanelGap = 8.0;
constexpr double kPanelMinWidth = 280.0;
constexpr double kPanelMaxWidth = 560.0;
constexpr double kHeaderHeight = 34.0;
constexpr double kTextSize = 12.5;
constexpr double kInset = 10.0;
// Rows a panel text is wrapped into at most, and bytes of it looked at; the rest stays on
// the clipboard's side of the Copy button.
constexpr std::size_t kMaxRows = 5000;
constexpr std::size_t kMaxWrappedBytes = 256 * 1024;

// Returns the index just past the UTF-8 code point that starts at `at`, skipping continuation
// bytes (top bits 10). It stops at the end of the text.
std::size_t next_code_point(std::string_view text, std::size_t at) {
  ++at;
  while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) {
    ++at;
  }
  return at;
}

// The end of the longest piece of `line` from `begin` that fits `width` (at least one code
// point), moved back to just after a space when there is one inside it.
std::size_t row_end(const wexo_ui::TextRenderer& text, std::string_view line, std::size_t begin,
                    double width) {
  // When the whole remainder fits, the row runs to the line's end.
  if (text.measure(line.substr(begin), kTextSize).width <= width) {
    return line.size();
  }
  // Binary search over byte offsets for the longest prefix that fits. fits starts one code point
  // in, so a row takes at least one code point even if that alone is too wide.
  std::size_t fits = next_code_point(line, begin);
  std::size_t low = fits;
  std::size_t high = line.size();
  while (low < high) {
    // middle rounds up and is pushed forward to a code point boundary. If that reaches high, no
    // new boundary lies between low and high, and the search stops.
    std::size_t middle = low + (high - low + 1) / 2;
    while (middle < line.size() && (static_cast<unsigned char>(line[middle]) & 0xC0) == 0x80) {
      ++middle;
    }
    if (middle >= high) {
      break;
    }
    if (text.measure(line.substr(begin, middle - begin), kTextSize).width <= width) {
      low = middle;
      fits = middle;
    } else {
      high = middle;
    }
  }
  // Breaks after the last space inside the fitting piece. Example: for "ab cd ef" where 7 bytes
  // fit, the space at 5 ends the row at begin + 6, giving "ab cd ". A space at offset 0 is
  // ignored.
  const std::size_t space = line.substr(begin, fits - begin).rfind(' ');
  return space != std::string_view::npos && space > 0 ? begin + space + 1 : fits;
}

// Splits each value line into display rows for `width`. JSON lines and empty lines each take one
// row and are never wrapped; other lines wrap with row_end. first_of_line marks the row that gets
// a line number. The inner loop stops at kMaxRows, and after each line both caps end the whole
// pass.
std::vector<ValuePanelRow> wrapped_rows(const ValueText& value, const wexo_ui::TextRenderer& text,
                                        double width) {
  std::vector<ValuePanelRow> rows;
  std::size_t bytes = 0;
  for (std::size_t index = 0; index < value.lines.size(); ++index) {
    const std::string_view line = value.lines[index].text;
    if (value.kind == ValueKind::Json || line.empty()) {
      rows.push_back({index, 0, line.size(), true});
    } else {
      for (std::size_t begin = 0; begin < line.size() && rows.size() < kMaxRows;) {
        const std::size_t end = row_end(text, line, begin, width);
        rows.push_back({index, begin, end, begin == 0});
        begin = end;
      }
    }
    bytes += line.size();
    if (rows.size() >= kMaxRows || bytes >= kMaxWrappedBytes) {
      break;
    }
  }
  return rows;
}

// The picture's place in `body`: as large as it is (one image pixel to one logical pixel),
// reduced to fit, centred across and at the top.
Rect picture_rect(const wexo_ui::Image& picture, const Rect& body) {
  // The scale never exceeds 1, so pictures are never enlarged. Example: an 800×400 picture in a
  // 400×400 body scales by 0.5 to 400×200, centred across and at the top.
  const double scale = std::min({1.0, body.width() / picture.width, body.height() / picture.height});
  const double width = picture.width * scale;
  const double height = picture.height * scale;
  const double left = body.x0 + (body.width() - width) / 2;
  return {left, body.y0, left + width, body.y0 + height};
}

// Decodes the picture `value` announces in `cell`, or notes why its hex dump stands in.
void show_picture(ValuePanelView& view, const CellValue& cell) {
  // Resets the picture state first, so a cell without a picture keeps nothing from the previous
  // cell.
  view.picture = {};
  view.picture_note.clear();
  view.show_hex = false;
  const auto* bytes = std::get_if<BytesCell>(&cell);
  // A picture is decoded only from a bytes cell with data, when the value text named a picture
  // format.
  if (!view.value.picture || bytes == nullptr || bytes->bytes() == nullptr) {
    return;
  }
  const PictureFormat format = *view.value.picture;
  std::expected<wexo_ui::Image, std::string> decoded = decode_picture(*bytes->bytes(), format);
  if (!decoded) {
    std::string reason = std::move(decoded.error());
    // On failure, the note carries the decode error with its first letter capitalised, and
    // show_hex forces the hex view with no picture.
    reason[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(reason[0])));
    view.picture_note = std::move(reason) + "; its bytes follow.";
    view.show_hex = true;
    return;
  }
  view.picture = std::move(*decoded);
  // On success, the note gives the format name, then the width × height with grouped digits.
  view.picture_note = std::string(picture_format_name(format)) + " · " +
                      grouped_count(static_cast<std::uint64_t>(view.picture.width)) + " × " +
                      grouped_count(static_cast<std::uint64_t>(view.picture.height)) + " pixels";
}

// Maps each JSON token kind to a theme colour; numbers use the palette's info colour. The return
// after the switch covers values outside the listed kinds with the plain text colour.
wexo_ui::Color token_colour(JsonToken token, const wexo_ui::Theme& theme,
                            const WorkspacePalette& palette) {
  switch (token) {
    case JsonToken::Key:
      return theme.colors.accent;
    case JsonToken::String:
      return theme.colors.success;
    case JsonToken::Number:
      return palette.info_text;
    case JsonToken::Literal:
      return theme.colors.warning;
    case JsonToken::Punctuation:
      return theme.colors.text_muted;
  }
  return theme.colors.text;
}

}  // namespace

// Opening with no selection first moves the active cell to the first cell. The panel stays closed
// if that still leaves no selection. Scroll resets either way.
void DbClientApp::set_value_panel_open(bool open) {
  GridState& grid = shown_grid();
  if (open && !grid.selection) {
    grid.move_active(GridMove::First, false);
  }
  value_panel_open_ = open && grid.selection.has_value();
  value_panel_.first_row = 0;
}

// The width is 40% of the grid, clamped to between min(280, half the grid) and 560, so the panel
// never takes more than half a narrow grid. Example: a 500-wide grid gives 200, raised to min(280,
// 250) = 250. The grid keeps what is left minus an 8 gap, and its width never goes below zero.
Rect DbClientApp::place_value_panel(Rect grid_rect) {
  const GridState& grid = shown_grid();
  if (!value_panel_open_ || !grid.selection || shown_grid_result() == nullptr) {
    value_panel_.rect = {};
    return grid_rect;
  }
  const double width =
      std::clamp(grid_rect.width() * 0.4, std::min(kPanelMinWidth, grid_rect.width() * 0.5),
                 kPanelMaxWidth);
  value_panel_.rect = {grid_rect.x1 - width, grid_rect.y0, grid_rect.x1, grid_rect.y1};
  return {grid_rect.x0, grid_rect.y0, std::max(grid_rect.x0, value_panel_.rect.x0 - kPanelGap),
          grid_rect.y1};
}

// Paints the panel for the active cell. The cache key holds the tab, the data generation, the
// model row, the column and the text width. A new cell rebuilds the value, picture, column name
// and scroll position; a width change alone only rewraps. The line-number gutter is sized from the
// digits of the line count.
void DbClientApp::paint_value_panel(wexo_ui::DrawContext& context, const WorkspacePalette& palette) {
  const Rect& panel = value_panel_.rect;
  const QueryResult* result = shown_grid_result();
  const GridState& grid = shown_grid();
  if (panel.is_empty() || result == nullptr || !grid.selection) {
    return;
  }
  const GridCell active = grid.selection->active;
  // active.row is a display index, and row_order maps it to the model row, falling back to 0 when
  // out of range.
  const std::size_t row = active.row < grid.row_order.size() ? grid.row_order[active.row] : 0;
  const bool data_tab = session_.selected_tab == WorkspaceTab::Data;
  const std::string numbers_sample = std::to_string(std::max<std::size_t>(value_panel_.value.lines.size(), 1));
  const double number_width = context.text.measure(numbers_sample, kTextSize).width + kInset;
  const double text_left = panel.x0 + kInset + number_width + kInset;
  const double text_width = std::max(panel.x1 - kInset - text_left, 20.0);
  const ValuePanelKey key{static_cast<std::uint8_t>(session_.selected_tab),
                          data_tab ? session_.table_page_generation : session_.result_generation,
                          row, active.column, text_width};
  if (value_panel_.key != key) {
    const bool same_cell = value_panel_.key && value_panel_.key->tab == key.tab &&
                           value_panel_.key->generation == key.generation &&
                           value_panel_.key->row == key.row && value_panel_.key->column == key.column;
    if (!same_cell) {
      // A missing row or column is shown as NULL.
      static const CellValue kNull = NullCell{};
      const ResultRow* cells = row < result->rows.size() ? &result->rows[row] : nullptr;
      const CellValue& cell =
          cells != nullptr && active.column < cells->size() ? (*cells)[active.column] : kNull;
      value_panel_.value = value_text(cell);
      show_picture(value_panel_, cell);
      value_panel_.column_name =
          active.column < result->columns.size() ? result->columns[active.column] : std::string();
      value_panel_.first_row = 0;
    }
    value_panel_.rows = wrapped_rows(value_panel_.value, context.text, text_width);
    value_panel_.key = key;
  }

  const wexo_ui::ThemeColors& colors = context.theme.colors;
  context.scene.fill_rect(panel, colors.surface);
  context.scene.stroke_rect(panel, 0.0, 1.0, palette.outline);
  const Rect header{panel.x0, panel.y0, panel.x1, panel.y0 + kHeaderHeight};
  context.scene.fill_rect(header, palette.tab_strip);
  // The buttons are laid out right to left from the header's right edge: close (24 wide), Copy (52
  // wide), then the view toggle sized to its label. The title is cut short before the leftmost
  // button.
  value_panel_.close_button = {header.x1 - 30, header.y0 + 5, header.x1 - 6, header.y1 - 5};
  value_panel_.copy_button = {value_panel_.close_button.x0 - 58, header.y0 + 5,
                              value_panel_.close_button.x0 - 6, header.y1 - 5};
  context.scene.fill_rounded_rect(value_panel_.copy_button, 5,
                                  value_panel_.copy_button.contains(layout_.pointer) ? palette.hover
                                                                                    : colors.control);
  const double label_height = context.text.measure("Copy", 12).height;
  context.text.draw_text(context.scene,
                         {value_panel_.copy_button.x0 + 10, centred_y(value_panel_.copy_button, label_height)},
                         "Copy", 12, colors.text);
  if (value_panel_.close_button.contains(layout_.pointer)) {
    context.scene.fill_rounded_rect(value_panel_.close_button, 5, palette.hover);
  }
  paint_cross(context.scene, centre_of(value_panel_.close_button), 5.0, 1.5, colors.text_muted);
  value_panel_.view_button = {};
  value_panel_.picture_place = {};
  if (!value_panel_.picture.is_empty()) {
    // The toggle's label names the view it switches to.
    const std::string_view label = value_panel_.show_hex ? "Picture" : "Hex";
    const double label_width = context.text.measure(label, 12).width;
    value_panel_.view_button = {value_panel_.copy_button.x0 - 20 - label_width, header.y0 + 5,
                                value_panel_.copy_button.x0 - 6, header.y1 - 5};
    context.scene.fill_rounded_rect(value_panel_.view_button, 5,
                                    value_panel_.view_button.contains(layout_.pointer) ? palette.hover
                                                                                      : colors.control);
    context.text.draw_text(context.scene,
                           {value_panel_.view_button.x0 + 7, centred_y(value_panel_.view_button, label_height)},
                           label, 12, colors.text);
  }
  const double title_right =
      (value_panel_.view_button.is_empty() ? value_panel_.copy_button : value_panel_.view_button).x0 - 8;
  const std::string title = value_panel_.column_name + " · " + value_panel_.value.caption;
  const double title_height = context.text.measure(title, 12).height;
  context.text.draw_text(context.scene, {header.x0 + kInset, centred_y(header, title_height)}, title, 12,
                         colors.text, title_right - (header.x0 + kInset));

  const double line_height = context.text.measure("Ag", kTextSize).height + 2.0;
  Rect body{panel.x0, header.y1 + 6, panel.x1, panel.y1 - 4};
  // The note takes one line above the body and pushes the body down.
  if (!value_panel_.picture_note.empty()) {
    context.text.draw_text(context.scene, {panel.x0 + kInset, body.y0}, value_panel_.picture_note, 12,
                           colors.text_muted, panel.width() - 2 * kInset);
    body.y0 += line_height + 6;
  }
  // The picture view paints only the picture and returns; no rows are drawn.
  if (!value_panel_.picture.is_empty() && !value_panel_.show_hex) {
    const Rect inside{panel.x0 + kInset, body.y0, panel.x1 - kInset, body.y1 - kInset};
    if (!inside.is_empty()) {
      value_panel_.picture_place = picture_rect(value_panel_.picture, inside);
      context.scene.draw_image(value_panel_.picture_place, value_panel_.picture);
    }
    return;
  }
  // Clamps first_row so that the last page stays full. Example: 100 rows with 30 visible caps it
  // at 70. This also pulls back any overshoot left by the wheel handler.
  const auto visible = static_cast<std::size_t>(std::max(0.0, std::floor(body.height() / line_height)));
  value_panel_.first_row =
      std::min(value_panel_.first_row,
               value_panel_.rows.size() > visible ? value_panel_.rows.size() - visible : 0);
  // The layer clips the rows to the body.
  context.scene.push_layer(body, 1.0);
  for (std::size_t offset = 0; offset < visible; ++offset) {
    const std::size_t index = value_panel_.first_row + offset;
    if (index >= value_panel_.rows.size()) {
      break;
    }
    const ValuePanelRow& shown = value_panel_.rows[index];
    const ValueLine& line = value_panel_.value.lines[shown.line];
    const double top = body.y0 + static_cast<double>(offset) * line_height;
    // Line numbers go only on a line's first row, and never on NULL.
    if (shown.first_of_line && value_panel_.value.kind != ValueKind::Null) {
      const std::string number = std::to_string(shown.line + 1);
      const double width = context.text.measure(number, kTextSize).width;
      context.scene.draw_text_run({text_left - kInset - width, top}, number, kTextSize,
                                  palette.muted_soft);
    }
    const std::string_view piece = std::string_view(line.text).substr(shown.begin, shown.end - shown.begin);
    // A line without spans is drawn in one colour, muted for NULL.
    if (line.spans.empty()) {
      context.text.draw_text(context.scene, {text_left, top}, piece, kTextSize,
                             value_panel_.value.kind == ValueKind::Null ? palette.muted_soft : colors.text,
                             text_width);
      continue;
    }
    // Each span of a coloured line is placed at the measured width of the text before it. A span
    // starting past the right inset ends the line, and the rest are clipped to the remaining
    // width.
    for (const ValueSpan& span : line.spans) {
      const double x =
          text_left + context.text.measure(std::string_view(line.text).substr(0, span.begin), kTextSize).width;
      if (x > panel.x1 - kInset) {
        break;
      }
      context.text.draw_text(context.scene, {x, top},
                             std::string_view(line.text).substr(span.begin, span.end - span.begin),
                             kTextSize, token_colour(span.token, context.theme, palette),
                             panel.x1 - kInset - x);
    }
  }
  context.scene.pop_layer();
}

bool DbClientApp::value_panel_shown() const {
  // The rectangle is the last painted place; on a tab without a grid it is stale.
  return value_panel_open_ && !value_panel_.rect.is_empty() && shown_grid_result() != nullptr;
}

// Copies the whole copy_text, not just the rows shown, and reports it in the status line.
void DbClientApp::copy_shown_value() {
  if (value_panel_shown()) {
    QGuiApplication::clipboard()->setText(QString::fromStdString(value_panel_.value.copy_text));
    session_.status = StatusInformation{"Copied the value of " + value_panel_.column_name};
  }
}

// The toggle resets the scroll because the picture view and the hex view scroll separately.
void DbClientApp::toggle_value_view() {
  if (value_panel_shown() && !value_panel_.picture.is_empty()) {
    value_panel_.show_hex = !value_panel_.show_hex;
    value_panel_.first_row = 0;
  }
}

// Consumes every pointer press inside the panel, acts on primary presses over a button, and
// returns focus to the grid. The wheel scrolls 3 rows per line, with pixel deltas counted at 24
// per line. Example: y = -48 pixels gives -2 lines, which is +6 rows. Negative results clamp to 0,
// and paint applies the upper bound.
bool DbClientApp::value_panel_event(const wexo_ui::InputEvent& event) {
  const Rect& panel = value_panel_.rect;
  if (!value_panel_shown()) {
    return false;
  }
  if (const auto* press = std::get_if<wexo_ui::PointerPress>(&event)) {
    if (!panel.contains(press->position)) {
      return false;
    }
    if (press->button == wexo_ui::PointerButton::Primary) {
      if (value_panel_.copy_button.contains(press->position)) {
        copy_shown_value();
      } else if (value_panel_.view_button.contains(press->position)) {
        toggle_value_view();
      } else if (value_panel_.close_button.contains(press->position)) {
        set_value_panel_open(false);
      }
    }
    set_focus({FocusStop::Grid, 0});
    return true;
  }
  if (const auto* wheel = std::get_if<wexo_ui::Wheel>(&event); wheel && panel.contains(wheel->position)) {
    const double lines = wheel->unit == wexo_ui::WheelUnit::Pixels ? wheel->y / 24.0 : wheel->y;
    const auto step = static_cast<std::int64_t>(std::trunc(-3.0 * lines));
    const auto first = static_cast<std::int64_t>(value_panel_.first_row) + step;
    value_panel_.first_row = first < 0 ? 0 : static_cast<std::size_t>(first);
    return true;
  }
  return false;
}

// Builds a Region node for the panel. Its value is NULL for a null cell, the picture note while
// the picture shows, and the full copy text otherwise. Its children are Copy, then the view toggle
// when a picture exists, then Close, then the picture group if the last paint placed it.
std::optional<wexo_ui::AccessNode> DbClientApp::value_panel_accessibility() const {
  if (!value_panel_shown()) {
    return std::nullopt;
  }
  wexo_ui::AccessNode copy = wexo_ui::AccessNode("db.value-panel.copy", wexo_ui::AccessRole::Button)
                                 .with_label("Copy value");
  copy.states.action_target = true;
  copy.bounds = value_panel_.copy_button;
  wexo_ui::AccessNode close = wexo_ui::AccessNode("db.value-panel.close", wexo_ui::AccessRole::Button)
                                  .with_label("Close value panel")
                                  .with_description("Escape");
  close.states.action_target = true;
  close.bounds = value_panel_.close_button;
  std::vector<wexo_ui::AccessNode> parts;  // the buttons, then the picture when one is shown
  parts.push_back(std::move(copy));
  if (!value_panel_.view_button.is_empty()) {
    wexo_ui::AccessNode view =
        wexo_ui::AccessNode("db.value-panel.view", wexo_ui::AccessRole::Button)
            .with_label(value_panel_.show_hex ? "Show the picture" : "Show the bytes as hex");
    view.states.action_target = true;
    view.bounds = value_panel_.view_button;
    parts.push_back(std::move(view));
  }
  parts.push_back(std::move(close));
  if (!value_panel_.picture_place.is_empty()) {
    wexo_ui::AccessNode picture = wexo_ui::AccessNode("db.value-panel.picture", wexo_ui::AccessRole::Group)
                                      .with_label("Picture")
                                      .with_description(value_panel_.picture_note);
    picture.bounds = value_panel_.picture_place;
    parts.push_back(std::move(picture));
  }
  const bool picture_shown = !value_panel_.picture.is_empty() && !value_panel_.show_hex;
  std::string description = value_panel_.value.caption;
  if (!value_panel_.picture_note.empty()) {
    description += " · " + value_panel_.picture_note;
  }
  wexo_ui::AccessNode panel =
      wexo_ui::AccessNode("db.value-panel", wexo_ui::AccessRole::Region)
          .with_label("Value of " + value_panel_.column_name)
          .with_description(std::move(description))
          .with_value(value_panel_.value.kind == ValueKind::Null ? std::string("NULL")
                      : picture_shown ? "Picture: " + value_panel_.picture_note
                                      : value_panel_.value.copy_text)
          .with_children(std::move(parts));
  panel.bounds = value_panel_.rect;
  return panel;
}

}  // namespace db_client
