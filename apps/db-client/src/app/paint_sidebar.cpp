// The sidebar (connection rows, the new-connection button, the schema tree) and its toggle.
#include "app/db_client_app.h"
#include "app/paint_helpers.h"
#include "app/profile_text.h"
#include "framework/ui/scene.h"
#include "framework/ui/surface.h"
#include "framework/ui/text_renderer.h"
#include "framework/ui/theme.h"

namespace db_client {

namespace {

using wexo_ui::Point;
using wexo_ui::Rect;

// White keeps a contrast of at least 3:1 against fills of relative luminance up to 0.3.
wexo_ui::Color badge_label_colour(wexo_ui::Color fill) {
  // Fills of relative luminance up to 0.3 take a white label.
  constexpr double kLightestFillForWhite = 0.3;
  // Lighter fills take the theme's primary text colour for that surface.
  return wexo_ui::relative_luminance(fill) <= kLightestFillForWhite
             ? wexo_ui::kWhite
             : wexo_ui::Colors::on_surface(fill).primary;
}

}  // namespace

void DbClientApp::paint_sidebar(wexo_ui::DrawContext& context, const WorkspacePalette& palette) {
  const wexo_ui::ThemeColors& colors = context.theme.colors;
  const Rect& side = layout_.sidebar;
  context.scene.fill_rect(side, palette.sidebar_ground);
  // A hairline half a pixel inside the sidebar's right edge, separating it from the content.
  context.scene.stroke_line({side.x1 - 0.5, side.y0}, {side.x1 - 0.5, side.y1}, 1.0,
                            wexo_ui::surface::edge_on(palette.sidebar_ground));
  // A narrow window's sidebar slides in under the toggle, which sits over its top-left
  // corner; the heading then starts after the toggle instead of under it.
  const double heading_x =
      is_narrow() ? side.x0 + 10 + layout_.chrome.toggle_size + 8 : side.x0 + 14;
  context.text.draw_text(context.scene, {heading_x, side.y0 + 14}, "CONNECTIONS", 10,
                         colors.text_muted);

  layout_.connection_row_hits.clear();
  layout_.connection_remove_hits.clear();
  // Rows start 32 below the sidebar's top; each is 40 high and the next starts 44 further down, so
  // the third row's top is 120 below the top.
  double y = side.y0 + 32;
  for (std::size_t index = 0; index < session_.profiles.size(); ++index) {
    const ConnectionProfile& profile = session_.profiles[index];
    const Rect row{side.x0 + 8, y, side.x1 - 8, y + 40};
    // Row hits are rebuilt each time the sidebar is painted.
    layout_.connection_row_hits.push_back({index, row});
    const bool hovered = row.contains(layout_.pointer);
    if (index == session_.active_profile) {
      context.scene.fill_rounded_rect(row, 6, palette.selection);
    } else if (hovered) {
      context.scene.fill_rounded_rect(row, 6, palette.hover);
    }

    const EngineBadge badge = engine_badge(profile.engine, colors);
    // The label is centred in its badge, in white unless the fill is so light (the dark
    // theme's bright badges) that white would wash out.
    const Rect badge_rect{row.x0 + 8, y + 9, row.x0 + 38, y + 31};
    context.scene.fill_rounded_rect(badge_rect, 5, badge.color);
    const wexo_ui::Size label = context.text.measure(badge.text, 10);
    // The label is centred horizontally within the 30-wide badge.
    context.text.draw_text(context.scene,
                           {badge_rect.x0 + (badge_rect.width() - label.width) * 0.5,
                            centred_y(badge_rect, label.height)},
                           badge.text, 10, badge_label_colour(badge.color));
    const std::optional<bool> padlock =
        padlock_state(profile, session_.connected, session_.encrypted);
    // After the 46 taken by the badge on the left, the name and subtitle end 10 short of the row's
    // right edge, or 24 short when a padlock is shown.
    const double text_width = row.width() - (padlock ? 70 : 56);
    context.text.draw_text(context.scene, {row.x0 + 46, y + 6}, profile.name, 13, colors.text,
                           text_width);
    context.text.draw_text(context.scene, {row.x0 + 46, y + 22}, profile_subtitle(profile), 10.5,
                           colors.text_muted, text_width);

    // Only a hovered row that is not the sample gets the remove cross, so remove hits hold at most
    // that one row and the sample cannot be removed here.
    if (hovered && !profile.is_sample) {
      const Rect remove{row.x1 - 26, y + 4, row.x1 - 6, y + 24};
      layout_.connection_remove_hits.push_back({index, remove});
      const bool over_remove = remove.contains(layout_.pointer);
      if (over_remove) {
        context.scene.fill_rounded_rect(remove, 5, palette.hover);
      }
      paint_cross(context.scene, centre_of(remove), 4, 1.5,
                  over_remove ? colors.danger : colors.text_muted);
    } else {
      // A connected profile gets the success dot; otherwise a non-SQLite profile gets the warning
      // dot and a SQLite one the muted dot.
      const wexo_ui::Color dot = profile.connected               ? colors.success
                                 : profile.engine != Engine::Sqlite ? colors.warning
                                                                    : colors.text_muted;
      context.scene.fill_circle({row.x1 - 12, y + 12}, 3.5, dot);
      // padlock_state gives no value when no padlock is shown; true draws it closed in the success
      // colour, false draws it open in muted text.
      if (padlock) {
        paint_padlock(context.scene, {row.x1 - 26, y + 12}, *padlock,
                      *padlock ? colors.success : colors.text_muted);
      }
    }
    y += 44;
  }
  // An empty list shows a two-line message and pushes the button 52 further down.
  if (session_.profiles.empty()) {
    context.text.draw_text(context.scene, {side.x0 + 14, y + 2}, "No connections yet", 12.5,
                           colors.text);
    context.text.draw_text(context.scene, {side.x0 + 14, y + 22}, "Add one to get started.", 11,
                           colors.text_muted);
    y += 52;
  }

  // The new-connection button sits directly below the last row, or below the empty message.
  layout_.new_connection = {side.x0 + 8, y, side.x1 - 8, y + 30};
  const bool over_new = layout_.new_connection.contains(layout_.pointer);
  context.scene.fill_rounded_rect(layout_.new_connection, 6, white_label_fill(colors, over_new));
  const std::string_view label = "+  New connection";
  const double height = context.text.measure(label, 12).height;
  context.text.draw_text(context.scene,
                         {layout_.new_connection.x0 + 12, centred_y(layout_.new_connection, height)},
                         label, 12, wexo_ui::kWhite);

  // The tree takes its rectangle, pointer and selected table from the workspace each frame before
  // it paints.
  tree_.rect = layout_.tree;
  tree_.pointer = layout_.pointer;
  tree_.selected_table = session_.selected_table
                             ? std::optional<TreeTable>(TreeTable{session_.selected_table->schema,
                                                                  session_.selected_table->table})
                             : std::nullopt;
  tree_.paint(context.scene, context.text, context.theme, palette, session_.catalog);
}

void DbClientApp::paint_sidebar_toggle(wexo_ui::DrawContext& context,
                                       const WorkspacePalette& palette) {
  const double size = layout_.chrome.toggle_size;
  const double x0 = layout_.content.x0 + 10;
  // The toggle is square, 10 in from the content's left edge and centred vertically in the tab
  // strip.
  const double y0 = layout_.content.y0 + (layout_.chrome.tab_strip_height - size) / 2;
  layout_.toggle = {x0, y0, x0 + size, y0 + size};
  const bool hovered = layout_.toggle.contains(layout_.pointer);
  wexo_ui::surface::card(context.scene, layout_.toggle, 6,
                         hovered ? palette.hover : palette.tab_strip, context.theme);
  const Point c = centre_of(layout_.toggle);
  const wexo_ui::Color ink = context.theme.colors.text;
  // Once the flap is more than half revealed the toggle shows a close cross; otherwise it shows
  // three 12-wide bars 5 apart.
  if (flap_.reveal() > 0.5) {
    paint_cross(context.scene, c, 5, 1.6, ink);
    return;
  }
  for (const double dy : {-5.0, 0.0, 5.0}) {
    context.scene.stroke_line({c.x - 6, c.y + dy}, {c.x + 6, c.y + dy}, 1.6, ink);
  }
}

}  // namespace db_client
