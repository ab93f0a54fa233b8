// The query tab's body: toolbar with the run and snippets buttons, the editor, the divider,
// the status line, the query grid and the snippets menu.
#include <algorithm>
#include <string>

#include "actions/shortcut_text.h"
#include "app/db_client_app.h"
#include "app/paint_helpers.h"
#include "framework/ui/scene.h"
#include "framework/ui/surface.h"
#include "framework/ui/text_renderer.h"
#include "framework/ui/theme.h"

namespace db_client {

using wexo_ui::Rect;

// Empty while a confirmation is pending, because the confirmation card stands in for the status.
std::string DbClientApp::status_line_text() const {
  if (pending_confirmation_) {
    return {};
  }
  return std::visit(
      [this](const auto& status) -> std::string {
        using S = std::decay_t<decltype(status)>;
        if constexpr (std::is_same_v<S, StatusIdle>) {
          return "Ready";
        } else if constexpr (std::is_same_v<S, StatusError>) {
          // An error keeps the earlier result visible and says so; with no earlier result only the
          // error text is shown.
          return session_.query_result
                     ? "✕ Query failed — previous result remains visible: " + status.text
                     : "✕ " + status.text;
        } else {
          // Working and Information statuses show their own text.
          return status.text;
        }
      },
      session_.status);
}

void DbClientApp::paint_query_body(wexo_ui::DrawContext& context, const WorkspacePalette& palette) {
  const wexo_ui::ThemeColors& colors = context.theme.colors;
  const Rect& toolbar = layout_.toolbar;
  context.scene.fill_rect(toolbar, palette.background);

  // While a statement runs the same button, in the same place, stops it.
  const bool running = session_.running_query.has_value();
  const std::string_view label = running ? "■  Stop" : "▶  Run";
  const std::string_view hint = running ? kStopKeyHint : kRunKeyHint;
  const wexo_ui::Size run_label = context.text.measure(label, 13);
  const wexo_ui::Size key_label = context.text.measure(hint, 12);
  // Width is 14 padding, the label, a 16 gap, the key hint and 14 padding, but never under 150: a
  // 40-wide label with a 50-wide hint gives 134, so 150.
  const double run_width = std::max(run_label.width + 14 + 16 + key_label.width + 14, 150.0);
  layout_.run = {toolbar.x0 + 10, toolbar.y0 + 6, toolbar.x0 + 10 + run_width, toolbar.y1 - 6};
  const wexo_ui::Color idle_fill = white_label_fill(colors, run_hovered_);
  // Running, the button turns to the danger fill and its label takes the surface's primary text
  // colour; idle, it uses the accent fill with a white label.
  const wexo_ui::Color run_fill = running ? colors.danger : idle_fill;
  context.scene.fill_rounded_rect(layout_.run, 6, run_fill);
  context.text.draw_text(context.scene, {layout_.run.x0 + 14, centred_y(layout_.run, run_label.height)},
                         label, 13,
                         running ? wexo_ui::Colors::on_surface(run_fill).primary : wexo_ui::kWhite);
  context.text.draw_text(
      context.scene,
      {layout_.run.x1 - 14 - key_label.width, centred_y(layout_.run, key_label.height)}, hint, 12,
      wexo_ui::Colors::on_surface(run_fill).muted);

  const wexo_ui::Size snippets_label = context.text.measure("Snippets ▾", 12.5);
  const double snippets_width = std::max(snippets_label.width + 24, 110.0);
  // Snippets follows the run button after an 8 gap with the same vertical extent, and is at least
  // 110 wide.
  layout_.snippets = {layout_.run.x1 + 8, layout_.run.y0, layout_.run.x1 + 8 + snippets_width,
                      layout_.run.y1};
  const bool snippets_lit = snippets_menu_.is_open() || layout_.snippets.contains(layout_.pointer);
  wexo_ui::surface::card(context.scene, layout_.snippets, 6,
                         snippets_lit ? palette.hover : colors.control, context.theme);
  context.text.draw_text(context.scene,
                         {layout_.snippets.x0 + 12, centred_y(layout_.snippets, snippets_label.height)},
                         "Snippets ▾", 12.5, colors.text);

  constexpr std::string_view explain_label = "Explain";
  const wexo_ui::Size explain_size = context.text.measure(explain_label, 12.5);
  // Explain follows Snippets the same way, sized only by its label plus 24, with no minimum.
  layout_.explain = {layout_.snippets.x1 + 8, layout_.run.y0,
                     layout_.snippets.x1 + 8 + explain_size.width + 24, layout_.run.y1};
  wexo_ui::surface::card(context.scene, layout_.explain, 6,
                         layout_.explain.contains(layout_.pointer) ? palette.hover : colors.control,
                         context.theme);
  context.text.draw_text(context.scene,
                         {layout_.explain.x0 + 12, centred_y(layout_.explain, explain_size.height)},
                         explain_label, 12.5, colors.text);

  editor_.draw(context);
  const Rect& divider = layout_.divider;
  // The divider draws a hairline inset 8 from both ends and a 48-wide grip at its centre, in the
  // accent while it has focus.
  const double cx = (divider.x0 + divider.x1) * 0.5;
  const double cy = (divider.y0 + divider.y1) * 0.5;
  context.scene.fill_rect({divider.x0 + 8, cy - 0.5, divider.x1 - 8, cy + 0.5}, palette.outline);
  context.scene.fill_rounded_rect({cx - 24, cy - 1.5, cx + 24, cy + 1.5}, 1.5,
                                  divider_.focused() ? colors.accent : colors.text_muted);

  // Emptied here each frame; paint_confirmation, which draw calls later, sets them again while a
  // confirmation is pending.
  layout_.confirm_run = {};
  layout_.confirm_cancel = {};
  if (!pending_confirmation_) {
    const std::string line = status_line_text();
    // Idle is muted, Working uses the accent, Information uses success, and every other status
    // uses danger.
    const wexo_ui::Color color = std::visit(
        [&colors](const auto& status) {
          using S = std::decay_t<decltype(status)>;
          if constexpr (std::is_same_v<S, StatusIdle>) {
            return colors.text_muted;
          } else if constexpr (std::is_same_v<S, StatusWorking>) {
            return colors.accent;
          } else if constexpr (std::is_same_v<S, StatusInformation>) {
            return colors.success;
          } else {
            return colors.danger;
          }
        },
        session_.status);
    const double height = context.text.measure(line, 12).height;
    // The line is limited to the width from the content's left side plus 12 up to the status
    // strip's right edge.
    context.text.draw_text(context.scene,
                           {layout_.content.x0 + 12, centred_y(layout_.status_strip, height)}, line,
                           12, color, layout_.status_strip.x1 - layout_.content.x0 - 12);
  }

  // With the plan open, the plan takes the grid's area and the grid's rectangle is emptied, so
  // grid hit tests and the grid focus ring find nothing.
  plan_view_.forget_rect();
  if (plan_view_.is_open()) {
    // Both branches start the area 8 plus 20 * density below the editor, but never below the
    // grid's bottom: editor bottom 300 at density 1 gives 328.
    const Rect area{layout_.query_grid.x0,
                    std::min(layout_.editor.y1 + 8 + 20 * context.theme.density, layout_.query_grid.y1),
                    layout_.query_grid.x1, layout_.query_grid.y1};
    query_grid_.rect = {};
    plan_view_.paint(context, palette, area, layout_.pointer, focus_.stop == FocusStop::Plan);
  } else if (session_.query_result) {
    // Written back into layout_, so whatever reads the query grid's rectangle later sees the moved
    // top.
    layout_.query_grid.y0 =
        std::min(layout_.editor.y1 + 8 + 20 * context.theme.density, layout_.query_grid.y1);
    query_grid_.rect = place_value_panel(layout_.query_grid);
    query_grid_.paint(context.scene, context.text, context.theme, palette, *session_.query_result,
                      focus_.stop == FocusStop::Grid);
    paint_value_panel(context, palette);
  }

  // Placed and painted last in the body, so the menu lies over the editor and the grid; placement
  // is given the window's bottom edge as its limit.
  if (snippets_menu_.is_open()) {
    snippets_menu_.place(layout_.snippets, layout_.app.y1);
    snippets_menu_.paint(context, palette, layout_.pointer, shortened_);
  }
}

}  // namespace db_client
