// The status pill in the bottom-right corner, the keyboard's focus ring and the
// destructive-statement confirmation.
#include <algorithm>
#include <string>

#include "app/db_client_app.h"
#include "app/paint_helpers.h"
#include "app/profile_text.h"
#include "framework/ui/button.h"
#include "framework/ui/scene.h"
#include "framework/ui/text_renderer.h"
#include "framework/ui/theme.h"
#include "model/count_text.h"
#include "model/utf8.h"

namespace db_client {

namespace {

using wexo_ui::Rect;

constexpr double kPillTextSize = kStatusPillTextSize;
// The confirmation card shows at most this many code points of the statement.
constexpr std::size_t kConfirmationStatementChars = 220;

// Counts relations across every schema, leaving out views.
std::size_t table_count(const Catalog& catalog) {
  std::size_t tables = 0;
  for (const CatalogSchema& schema : catalog.schemas) {
    tables += static_cast<std::size_t>(std::count_if(
        schema.tables.begin(), schema.tables.end(),
        [](const CatalogRelation& relation) { return !relation.is_view; }));
  }
  return tables;
}

// The first `count` code points of `text`.
std::string_view first_code_points(std::string_view text, std::size_t count) {
  // Steps one UTF-8 sequence at a time; a byte that starts no valid sequence counts as one, so the
  // loop always advances. For "héllo" and count 2 the offset goes 1 then 3, giving "hé".
  std::size_t offset = 0;
  for (std::size_t taken = 0; taken < count && offset < text.size(); ++taken) {
    offset += utf8_sequence_length(text, offset).value_or(1);
  }
  return text.substr(0, offset);
}

}  // namespace

// Builds the pill as engine, name, an optional "TLS", the table count, an optional transaction
// note, and the status, joined by "  ·  "; with no active connection it is only "No connection"
// and the status.
std::string DbClientApp::status_pill_text() const {
  const std::string state = std::visit(
      [](const auto& status) -> std::string {
        using S = std::decay_t<decltype(status)>;
        if constexpr (std::is_same_v<S, StatusIdle>) {
          return "ready";
        } else if constexpr (std::is_same_v<S, StatusWorking>) {
          return "working…";
        } else if constexpr (std::is_same_v<S, StatusInformation>) {
          return status.text;
        } else {
          // Every other status alternative is shown only as "error"; the full text belongs to the
          // query tab's status line.
          return "error";
        }
      },
      session_.status);
  const ConnectionProfile* profile = session_.active();
  if (profile == nullptr) {
    return "No connection  ·  " + state;
  }
  // The connection's own facts come before the status: whether it is encrypted, and the
  // transaction the user's statements left open.
  std::string text = std::string(engine_name(profile->engine)) + "  ·  " + profile->name;
  // "TLS" appears only while the session is both connected and encrypted.
  if (session_.connected && session_.encrypted) {
    text += "  ·  TLS";
  }
  text += "  ·  " + counted(table_count(session_.catalog), "table", "tables");
  // The transaction segment is left out when transaction_text gives an empty string.
  if (const std::string_view transaction = transaction_text(session_.transaction);
      !transaction.empty()) {
    text += "  ·  " + std::string(transaction);
  }
  return text + "  ·  " + state;
}

void DbClientApp::paint_status_pill(wexo_ui::DrawContext& context) {
  const Clock::time_point now = Clock::now();
  std::string text = status_pill_text();
  // The bubble is poked only when the text changes. The text built above is never empty, so an
  // empty last text means the pill has not been painted yet.
  if (text != last_pill_text_) {
    // The first paint shows the pill as the window appears; later changes fade it in.
    if (last_pill_text_.empty()) {
      status_bubble_.show_at_once(now);
    } else {
      status_bubble_.poke(now);
    }
    last_pill_text_ = std::move(text);
  }
  const wexo_ui::Size size =
      wexo_ui::status_bubble::pill_size(context.text, last_pill_text_, kPillTextSize);
  const Rect& app = layout_.app;
  // Anchored 12 in from the window's right and bottom edges.
  const Rect pill{app.x1 - 12 - size.width, app.y1 - 12 - size.height, app.x1 - 12, app.y1 - 12};
  const wexo_ui::Point pointer = layout_.pointer;
  // The hover zone reaches 40 left of and 24 above the pill and runs to the window's right and
  // bottom edges, so a pointer approaching the corner counts; status_demonstration_ forces hover
  // on.
  const bool hovered = status_demonstration_ || (pointer.x >= pill.x0 - 40 &&
                                                  pointer.y >= pill.y0 - 24 && pointer.x < app.x1 &&
                                                  pointer.y < app.y1);
  status_bubble_.set_hover(hovered);
  const double opacity = status_bubble_.alpha(now);
  // A fully faded pill paints nothing.
  if (opacity <= 0.0) {
    return;
  }
  // The layer extends 12 beyond the pill on each side and 14 above and below, so drawing just
  // outside the pill fades with it.
  context.scene.push_layer({pill.x0 - 12, pill.y0 - 14, pill.x1 + 12, pill.y1 + 14}, opacity);
  wexo_ui::status_bubble::draw_pill(context, pill, last_pill_text_, kPillTextSize);
  context.scene.pop_layer();
}

void DbClientApp::paint_focus_ring(wexo_ui::DrawContext& context) {
  // No ring is drawn while a modal is open.
  if (modal()) {
    return;
  }
  Rect ring;
  double radius = 6;
  switch (focus_.stop) {
    case FocusStop::None:
    case FocusStop::Editor:  // the editor draws its own ring
    case FocusStop::Filter:  // so does the filter field
    case FocusStop::ExportCancel:  // and the export card's button
    case FocusStop::Plan:    // and the plan view, on its cursor's node
    case FocusStop::Chart:   // and the chart's band, on its focused control
      return;
    case FocusStop::SidebarToggle:
      ring = layout_.toggle;
      break;
    case FocusStop::Connection:
      // Keeps the last row whose index matches the focus; if none match, the ring stays empty and
      // is skipped below.
      for (const IndexedRect& row : layout_.connection_row_hits) {
        ring = row.index == focus_.index ? row.rect : ring;
      }
      break;
    case FocusStop::NewConnection:
      ring = layout_.new_connection;
      break;
    case FocusStop::Tree: {
      // A cursor row scrolled out of view gets no ring.
      if (tree_cursor_ < tree_.first_row || tree_cursor_ >= tree_.first_row + tree_.visible_rows()) {
        return;
      }
      // The row's top is its offset from the first visible row: first_row 10, cursor 12 and
      // row_height 24 place it 48 below the header.
      const double top = tree_.rect.y0 + tree_.header_height +
                         static_cast<double>(tree_cursor_ - tree_.first_row) * tree_.row_height;
      ring = {tree_.rect.x0 + 6, top, tree_.rect.x1 - 6, top + tree_.row_height};
      break;
    }
    case FocusStop::Tabs:
      for (const IndexedRect& tab : layout_.tab_hits) {
        ring = tab.index == static_cast<std::size_t>(session_.selected_tab) ? tab.rect : ring;
      }
      break;
    case FocusStop::Run:
      ring = layout_.run;
      break;
    case FocusStop::Snippets:
      ring = layout_.snippets;
      break;
    case FocusStop::Explain:
      ring = layout_.explain;
      break;
    case FocusStop::Divider:
      ring = layout_.divider;
      radius = 3;
      break;
    case FocusStop::Grid:
      // On the Data tab the ring goes round the data grid, otherwise round the query grid, whose
      // rectangle is empty while the plan view is open.
      ring = session_.selected_tab == WorkspaceTab::Data ? data_grid_.rect : query_grid_.rect;
      radius = 4;
      break;
  }
  if (ring.is_empty()) {
    return;
  }
  // Grown 2 on each side with a radius 2 larger, so the ring stays concentric with the focused
  // shape's corners.
  const Rect outline = ring.grown(2, 2);
  context.scene.stroke_rect(outline, radius + 2, 2.0, context.theme.colors.accent);
}

void DbClientApp::paint_confirmation(wexo_ui::DrawContext& context) {
  const wexo_ui::ThemeColors& colors = context.theme.colors;
  const Rect& app = layout_.app;
  // A full-window scrim under the card.
  context.scene.fill_rect(app, colors.scrim);
  // At most 520 wide and always 238 high, centred: an 800 by 600 window puts the card at x 140 to
  // 660 and y 181 to 419.
  const double width = std::min(app.width(), 520.0);
  const double height = 238.0;
  const Rect card{app.x0 + (app.width() - width) / 2, app.y0 + (app.height() - height) / 2,
                  app.x0 + (app.width() + width) / 2, app.y0 + (app.height() + height) / 2};
  paint_panel(context, card, 10);
  context.text.draw_text(context.scene, {card.x0 + 24, card.y0 + 22}, "Run destructive statement?",
                         18, colors.text);
  const ConnectionProfile* profile = session_.active();
  const std::string connection =
      profile != nullptr ? "Connection: " + profile->name + " · " + profile_subtitle(*profile)
                         : "No active connection";
  context.text.draw_text(context.scene, {card.x0 + 24, card.y0 + 52}, connection, 12,
                         colors.text_muted, width - 48);
  const Rect code{card.x0 + 24, card.y0 + 74, card.x1 - 24, card.y0 + 144};
  context.scene.fill_rounded_rect(code, 6, colors.code_surface);
  context.text.draw_text(context.scene, {code.x0 + 10, code.y0 + 10},
                         first_code_points(*pending_confirmation_, kConfirmationStatementChars), 12,
                         colors.text, code.width() - 20);
  context.text.draw_text(context.scene, {card.x0 + 24, card.y0 + 162},
                         "This cannot be undone by the database client.", 11.5, colors.danger);

  // The buttons are anchored to the card's bottom-right corner; writing these rectangles here,
  // after paint_query_body has emptied them, makes them the click targets for this frame.
  layout_.confirm_cancel = {card.x1 - 194, card.y1 - 48, card.x1 - 106, card.y1 - 16};
  layout_.confirm_run = {card.x1 - 96, card.y1 - 48, card.x1 - 20, card.y1 - 16};
  wexo_ui::Button::paint(context, layout_.confirm_cancel, "Cancel",
                         {.variant = wexo_ui::ButtonVariant::Default,
                          .corner_radius = 6,
                          .label_size = 12,
                          .hovered = layout_.confirm_cancel.contains(layout_.pointer)});
  wexo_ui::Button::paint(context, layout_.confirm_run, "Run",
                         {.variant = wexo_ui::ButtonVariant::Destructive,
                          .corner_radius = 6,
                          .label_size = 12,
                          .hovered = layout_.confirm_run.contains(layout_.pointer)});
}

}  // namespace db_client
