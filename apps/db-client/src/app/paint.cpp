// Painting, in its fixed order: ground, chrome metrics, grid measurement, tab strip and tabs,
// the selected tab's body, scrim, sidebar, toggle, status pill, then the overlays. Paint
// reads the workspace and writes back only hit rectangles, chrome metrics and the
// generations the grids were measured for.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "app/db_client_app.h"
#include "app/paint_helpers.h"
#include "framework/ui/scene.h"
#include "framework/ui/surface.h"
#include "framework/ui/text_renderer.h"
#include "framework/ui/theme.h"

namespace db_client {

namespace {

using wexo_ui::Rect;

}  // namespace

// Each frame paints bottom to top, so later fills cover earlier ones: the scrim lies over the tab
// body, the sidebar over the scrim, and the overlays, prompt and dialog over everything. The hit
// rectangles that the paint_* helpers write are the ones from this frame's pass.
void DbClientApp::draw(wexo_ui::DrawContext& context) {
  const WorkspacePalette palette = workspace_palette(context.theme);
  // Cleared before any painter draws through it, so it holds only what this frame's tab caption
  // and snippets menu put into it.
  shortened_.clear();
  context.scene.fill_rect(layout_.app, palette.background);
  // When the chrome metrics change, geometry is run again before anything below reads layout_, so
  // the tab strip and the bodies use the new metrics in this same frame.
  if (update_chrome_metrics(context.text, context.theme)) {
    run_geometry();
  }

  // A grid is measured once for each new result generation. The measured generation is recorded
  // even when no result is present, so an absent result is not checked again every frame.
  if (session_.result_generation != measured_result_generation_) {
    if (session_.query_result) {
      query_grid_.start_result(*session_.query_result, context.text);
    }
    measured_result_generation_ = session_.result_generation;
  }
  // A new page measures the whole grid and also records the rows generation, so the gutter check
  // below does not measure the same page a second time.
  if (session_.table_page_generation != measured_page_generation_) {
    if (session_.table_page) {
      data_grid_.start_result(*session_.table_page, context.text);
      show_data_row_target();
    }
    measured_page_generation_ = session_.table_page_generation;
    measured_rows_generation_ = session_.table_rows_generation;
  }
  // Only the row window moved within an already measured page, so only the gutter is measured
  // again.
  if (session_.table_rows_generation != measured_rows_generation_) {
    // The window moved: its row numbers may need another digit.
    if (session_.table_page) {
      data_grid_.measure_gutter(*session_.table_page, context.text);
    }
    measured_rows_generation_ = session_.table_rows_generation;
  }

  // std::exchange takes the one-shot fit request and clears it, so each request fits its column
  // once; if no grid result is shown, the request is dropped.
  if (const std::optional<std::size_t> column = std::exchange(grid_pointer_.fit_column, std::nullopt)) {
    if (const QueryResult* result = shown_grid_result()) {
      shown_grid().set_column_width(*column, shown_grid().fitted_width(*column, *result, context.text));
    }
  }

  paint_tabs(context, palette);
  // With no profiles at all, the empty state takes the place of every tab body.
  if (session_.profiles.empty()) {
    empty_state_.draw(context);
  } else {
    switch (session_.selected_tab) {
      case WorkspaceTab::Query:
        // Only Query and Data set chart_of_data_; Structure and Chart leave it alone, so it keeps
        // whichever of those two tabs was painted last.
        chart_of_data_ = false;
        paint_query_body(context, palette);
        break;
      case WorkspaceTab::Data:
        chart_of_data_ = true;
        paint_data_body(context, palette);
        break;
      case WorkspaceTab::Structure:
        paint_structure_body(context, palette);
        break;
      case WorkspaceTab::Chart:
        paint_chart_body(context, palette);
        break;
    }
  }

  if (!layout_.scrim.is_empty()) {
    // Full reveal gives alpha 128, about half opacity, and reveal 0.5 gives 64; the clamp keeps
    // the rounded value within a byte before the cast.
    const double opacity = std::clamp(std::round(flap_.reveal() * 128.0), 0.0, 255.0);
    context.scene.fill_rect(layout_.scrim, wexo_ui::paint::with_alpha(
                                               context.theme.colors.scrim,
                                               static_cast<std::uint8_t>(opacity)));
  }
  // An almost closed flap, reveal at or below 0.001, skips the sidebar entirely.
  if (flap_.reveal() > 0.001) {
    paint_sidebar(context, palette);
  }
  if (sidebar_toggle_visible()) {
    paint_sidebar_toggle(context, palette);
  } else {
    // A hidden toggle gets an empty rectangle, so a pointer over its old place finds no toggle and
    // the focus ring, which skips empty rectangles, draws none.
    layout_.toggle = {};
  }
  // Painted after the bodies and sidebar but before the pill and overlays, so those cover the
  // ring.
  paint_focus_ring(context);
  paint_export_progress(context, palette);
  paint_status_pill(context);
  // The resize menu is drawn only on the Query tab, even when it is open while another tab is
  // selected.
  if (session_.selected_tab == WorkspaceTab::Query && resize_menu_.is_open()) {
    resize_menu_.draw(context);
  }
  if (grid_menu_.is_open()) {
    grid_menu_.draw(context);
  }
  // At most one of the three questions is drawn per frame; a pending confirmation wins over the
  // host key question, which wins over the leave question.
  if (pending_confirmation_) {
    paint_confirmation(context);
  } else if (session_.host_key_question) {
    paint_host_key_question(context);
  } else if (leave_question_) {
    paint_leave_question(context);
  }
  // The password prompt and the dialog come last, so they lie above the questions as well.
  if (password_prompt_.is_open()) {
    password_prompt_.draw(context, layout_.app);
  }
  if (dialog_.is_open()) {
    dialog_.draw(context, layout_.app);
  }
}

void DbClientApp::paint_tabs(wexo_ui::DrawContext& context, const WorkspacePalette& palette) {
  const Rect& content = layout_.content;
  const double strip_height = layout_.chrome.tab_strip_height;
  const Rect strip{content.x0, content.y0, content.x1, content.y0 + strip_height};
  context.scene.fill_rect(strip, palette.tab_strip);
  // The line sits half a pixel inside the strip's bottom edge, so a 1-wide stroke fills exactly
  // the strip's last pixel row.
  context.scene.stroke_line({strip.x0, strip.y1 - 0.5}, {strip.x1, strip.y1 - 0.5}, 1.0,
                            wexo_ui::surface::edge_on(palette.tab_strip));

  layout_.tab_hits.clear();
  // Tabs begin 8 in; with the toggle shown they also skip its size plus 14, because the toggle is
  // drawn 10 in from the same edge.
  double x = content.x0 + 8;
  if (sidebar_toggle_visible()) {
    x += layout_.chrome.toggle_size + 14;
  }
  // The tab enum's value is used as an index into kTabLabels, so the enum and the label array must
  // list the tabs in the same order.
  const auto selected = static_cast<std::size_t>(session_.selected_tab);
  for (std::size_t index = 0; index < std::size(kTabLabels); ++index) {
    const wexo_ui::Size label = context.text.measure(kTabLabels[index], 13);
    // Each tab pads its label by 14 on both sides: a label 40 wide gives a tab 68 wide, and the
    // next tab starts 72 further right after the 4 gap.
    const double width = label.width + 28;
    const Rect tab{x, content.y0 + 6, x + width, content.y0 + strip_height - 6};
    // Rebuilt each frame, so clicks are tested against the tabs as last drawn.
    layout_.tab_hits.push_back({index, tab});
    const bool hovered = tab.contains(layout_.pointer);
    if (index == selected) {
      context.scene.fill_rounded_rect(tab, 6, palette.selection);
    } else if (hovered) {
      context.scene.fill_rounded_rect(tab, 6, palette.hover);
    }
    context.text.draw_text(context.scene, {x + 14, centred_y(tab, label.height)}, kTabLabels[index],
                           13,
                           index == selected ? context.theme.colors.text
                                             : context.theme.colors.text_muted);
    x += width + 4;
  }

  if (session_.selected_table) {
    // Right-aligned, and never over the tabs: shortened to the room after the last one.
    const std::string caption =
        session_.selected_table->schema + " · " + session_.selected_table->table;
    const double right = content.x1 - 14;
    // x is 4 past the last tab's right edge, so x - 4 is that edge; the caption may use what
    // remains from there plus kTextGap up to 14 short of the content's right side. Many tabs or a
    // narrow window can make this negative.
    const double room = right - (x - 4 + kTextGap);
    const wexo_ui::Size size = context.text.measure(caption, 12);
    // The drawn width is the caption's width capped at the room and never below zero; starting at
    // right - width keeps the caption's right end at right, so a shortened caption grows leftward
    // only up to the tabs.
    const double width = std::min(size.width, std::max(room, 0.0));
    shortened_.draw(context.scene, context.text, {right - width, centred_y(strip, size.height)},
                    caption, 12, context.theme.colors.text_muted, room, strip);
  }
}

void DbClientApp::paint_data_body(wexo_ui::DrawContext& context, const WorkspacePalette& palette) {
  const Rect& content = layout_.content;
  const double top = content.y0 + layout_.chrome.tab_strip_height;
  const Rect band{content.x0, top, content.x1, top + layout_.chrome.toolbar_height};
  context.scene.fill_rect(band, palette.background);
  // Without both a selected table and a loaded page, the band shows only the hint and nothing else
  // of the data body is painted.
  if (!session_.selected_table || !session_.table_page) {
    const std::string_view hint = "Select a table in the schema browser to view its rows.";
    const double height = context.text.measure(hint, 14).height;
    context.text.draw_text(context.scene, {content.x0 + 12, centred_y(band, height)}, hint, 14,
                           context.theme.colors.text_muted);
    return;
  }
  paint_data_band(context, band);
  // The pending bar is placed first within layout_.data_grid, then the value panel within what
  // that returns, and the grid gets the rectangle that remains.
  data_grid_.rect = place_value_panel(place_pending_bar(layout_.data_grid));
  // The mark callback captures this and is passed by address; it lives only as long as this paint
  // call.
  const CellMarks marks = [this](std::size_t row, std::size_t column) {
    return data_cell_mark(row, column);
  };
  data_grid_.paint(context.scene, context.text, context.theme, palette, *data_rows(),
                   focus_.stop == FocusStop::Grid, &marks);
  // Edits and the value panel are painted after the grid, so they lie over its cells.
  paint_table_edits(context);
  paint_value_panel(context, palette);
}

}  // namespace db_client
