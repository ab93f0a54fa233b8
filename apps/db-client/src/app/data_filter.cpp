// The Data tab's filter: the field above the grid where a condition is typed (Enter applies
// it, Escape clears it), the server's refusal shown beside it, and "Filter rows where column =
// value" for the active cell. The band above the grid is painted here: caption, error, field.
#include <algorithm>
#include <variant>

#include "app/db_client_app.h"
#include "app/paint_helpers.h"
#include "framework/ui/scene.h"
#include "framework/ui/text_renderer.h"
#include "framework/ui/theme.h"
#include "model/row_filter.h"

namespace db_client {

namespace {

using wexo_ui::Key;
using wexo_ui::NamedKey;
using wexo_ui::Rect;

constexpr std::string_view kFilterLabel = "WHERE";

}  // namespace

void DbClientApp::apply_data_filter(std::string_view condition) {
  if (filter_input_.text() != condition) {
    filter_input_.set_text(std::string(condition));
  }
  session_.filter_table(condition);
}

std::expected<void, std::string> DbClientApp::filter_by_active_cell() {
  const ConnectionProfile* profile = session_.active();
  const QueryResult* page = session_.table_page ? &*session_.table_page : nullptr;
  if (session_.selected_tab != WorkspaceTab::Data || page == nullptr || profile == nullptr ||
      !data_grid_.selection) {
    return std::unexpected("select a cell on the Data tab first");
  }
  const GridCell active = data_grid_.selection->active;
  if (active.row >= data_grid_.row_order.size() || active.column >= page->columns.size()) {
    return std::unexpected("select a cell on the Data tab first");
  }
  const ResultRow& row = page->rows[data_grid_.row_order[active.row]];
  const CellValue cell = active.column < row.size() ? row[active.column] : CellValue{NullCell{}};
  if (const auto* bytes = std::get_if<BytesCell>(&cell); bytes != nullptr && !bytes->bytes()) {
    return std::unexpected("the cell's bytes were not loaded, so there is no value to filter by");
  }
  const std::string condition = equality_condition(page->columns[active.column], cell, profile->engine);
  // A filter in place narrows further; parentheses keep its ORs to itself.
  apply_data_filter(session_.table_filter.empty()
                        ? condition
                        : "(" + session_.table_filter + ") AND " + condition);
  return {};
}

bool DbClientApp::filter_key(const wexo_ui::KeyPress& press) {
  const bool plain = !press.modifiers.control && !press.modifiers.alt && !press.modifiers.meta;
  if (plain && !press.repeat && press.key == Key::named(NamedKey::Enter)) {
    apply_data_filter(filter_input_.text());
    return true;
  }
  if (plain && !press.repeat && press.key == Key::named(NamedKey::Escape)) {
    if (!filter_input_.text().empty() || !session_.table_filter.empty()) {
      apply_data_filter("");
    }
    return true;
  }
  // Typing belongs to the field: its line edit with a window, the model without one.
  return filter_input_.handle_event(press) == wexo_ui::EventResult::Consumed;
}

bool DbClientApp::press_in_filter(const wexo_ui::PointerPress& press) {
  if (session_.selected_tab != WorkspaceTab::Data || !session_.table_page ||
      !filter_input_.rect().contains(press.position)) {
    return false;
  }
  set_focus({FocusStop::Filter, 0});
  static_cast<void>(filter_input_.handle_event(press));
  return true;
}

void DbClientApp::paint_data_band(wexo_ui::DrawContext& context, const Rect& band) {
  const wexo_ui::ThemeColors& colors = context.theme.colors;
  const double field_width = std::clamp(band.width() * 0.4, 180.0, 440.0);
  const double label_width = context.text.measure(kFilterLabel, 12).width;
  const Rect field{band.x1 - 12 - field_width, band.y0 + 5, band.x1 - 12, band.y1 - 5};
  const double label_x = field.x0 - kTextGap - label_width;
  const double label_height = context.text.measure(kFilterLabel, 12).height;
  context.text.draw_text(context.scene, {label_x, centred_y(band, label_height)}, kFilterLabel, 12,
                         colors.text_muted);
  filter_input_.set_rect(field);
  filter_input_.draw(context);

  // The caption keeps its own width; the filter's error takes the room left before the label.
  const double left = band.x0 + 12;
  const double room = std::max(label_x - kTextGap - left, 0.0);
  const std::string caption = data_caption();
  const double caption_height = context.text.measure(caption, 13).height;
  const double caption_width =
      session_.filter_error ? std::min(context.text.measure(caption, 13).width, room * 0.5) : room;
  shortened_.draw(context.scene, context.text, {left, centred_y(band, caption_height)}, caption, 13,
                  colors.text, caption_width, band);
  if (session_.filter_error) {
    const double error_x = left + caption_width + kTextGap * 2;
    const double height = context.text.measure(*session_.filter_error, 12).height;
    shortened_.draw(context.scene, context.text, {error_x, centred_y(band, height)},
                    *session_.filter_error, 12, colors.danger,
                    std::max(label_x - kTextGap - error_x, 0.0), band);
  }
}

}  // namespace db_client
