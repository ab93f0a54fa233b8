// Layout: the sidebar's flap step, the workspace geometry and the chrome metrics. The
// workspace places its regions by hand; the framework's layout only supplies the window's
// rectangle and the empty-state panel's node.
#include <algorithm>
#include <cmath>

#include "app/db_client_app.h"
#include "framework/ui/text_renderer.h"
#include "framework/ui/theme.h"

namespace db_client {

namespace {

using wexo_ui::Rect;

// The sidebar is 268 wide, or the whole window when the window is narrower.
constexpr double kSidebarWidth = 268.0;
constexpr double kDividerHeight = 10.0;
constexpr double kMinimumResultsHeight = 56.0;
constexpr double kMargin = 8.0;

}  // namespace

// In narrow mode only an explicit Open shows the sidebar, so Automatic means closed. In wide mode
// an override wins, and Automatic follows wide_default.
double DbClientApp::sidebar_target() const {
  if (is_narrow()) {
    return sidebar_.open == SidebarOverride::Open ? 1.0 : 0.0;
  }
  switch (sidebar_.open) {
    case SidebarOverride::Open:
      return 1.0;
    case SidebarOverride::Closed:
      return 0.0;
    case SidebarOverride::Automatic:
      break;
  }
  return sidebar_.wide_default ? 1.0 : 0.0;
}

// The 0.999 tolerance treats a wide sidebar that is nearly fully revealed as open, so the toggle
// hides.
bool DbClientApp::sidebar_toggle_visible() const { return is_narrow() || flap_.reveal() < 0.999; }

// In wide mode the sidebar counts as visible once it is more than half revealed.
bool DbClientApp::sidebar_visible() const {
  return is_narrow() ? sidebar_.open == SidebarOverride::Open : flap_.reveal() > 0.5;
}

double DbClientApp::editor_line_height() const {
  if (const std::optional<double> measured = editor_.code_editor().line_height()) {
    return *measured;
  }
  // Used until the editor has measured a line: the font size × 1.25.
  return QueryEditorChild::kFontSize * 1.25;
}

bool DbClientApp::needs_relayout() {
  const LayoutShape shape{session_.profiles.size(), resize_menu_.is_open(), session_.selected_tab};
  const bool shape_changed = built_shape_ != shape;
  // std::exchange clears the flag as it reads it, so each setting of the flag causes exactly one
  // relayout. A flap still moving asks again every frame until it settles.
  const bool dirty = std::exchange(layout_dirty_, false);
  // The editor's automatic height follows its lines, also those typed into the native editor.
  const bool editor_grew = editor_.code_editor().content_height() != laid_out_editor_content_;
  return dirty || shape_changed || editor_grew || flap_.is_moving_towards(sidebar_target());
}

std::optional<wexo_ui::NodeId> DbClientApp::build_layout(wexo_ui::LayoutTree& tree) {
  empty_state_node_.reset();
  built_shape_ = LayoutShape{session_.profiles.size(), resize_menu_.is_open(), session_.selected_tab};
  std::vector<wexo_ui::NodeId> children;
  if (session_.profiles.empty()) {
    empty_state_node_ = empty_state_.build_layout(tree);
    if (empty_state_node_) {
      children.push_back(*empty_state_node_);
    }
  } else if (session_.selected_tab == WorkspaceTab::Query) {
    if (const std::optional<wexo_ui::NodeId> editor = editor_.build_layout(tree)) {
      children.push_back(*editor);
    }
  }
  // The root is added after its children, so it is the tree's last node; apply_layout relies on
  // that.
  return tree.add(wexo_ui::Dimension::percent(100), wexo_ui::Dimension::percent(100),
                  std::move(children));
}

void DbClientApp::apply_layout(const wexo_ui::LayoutTree& tree, wexo_ui::Point origin) {
  if (tree.size() > 0) {
    const wexo_ui::NodeId root{tree.size() - 1};
    const wexo_ui::NodeLayout box = tree.layout(root);
    const wexo_ui::Point position = tree.absolute_position(root);
    layout_.app = Rect{origin.x + position.x, origin.y + position.y,
                       origin.x + position.x + box.size.width,
                       origin.y + position.y + box.size.height};
  }
  layout_width_ = layout_.app.width();
  flap_step();
  run_geometry();
  // The empty-state panel fills the content area below the tab strip.
  if (empty_state_node_) {
    empty_state_.apply_layout(tree, origin);
    empty_state_.set_rect({layout_.content.x0, layout_.content.y0 + layout_.chrome.tab_strip_height,
                           layout_.content.x1, layout_.content.y1});
  }
}

void DbClientApp::flap_step() {
  const SidebarMode mode = is_narrow() ? SidebarMode::Narrow : SidebarMode::Wide;
  const Clock::time_point now = Clock::now();
  const double seconds = std::chrono::duration<double>(now - animation_clock_).count();
  animation_clock_ = now;
  // The first step jumps straight to the target without animating. Crossing between narrow and
  // wide drops any override back to Automatic.
  if (sidebar_.last_mode == SidebarMode::Undecided) {
    sidebar_.last_mode = mode;
    flap_.jump_to(sidebar_target());
    return;
  }
  if (mode != sidebar_.last_mode) {
    sidebar_.last_mode = mode;
    sidebar_.open = SidebarOverride::Automatic;
  }
  flap_.step_towards(sidebar_target(), seconds);
}

void DbClientApp::run_geometry() {
  const Rect& app = layout_.app;
  const double width = app.width();
  const double sidebar_width = std::min(width, kSidebarWidth);
  if (!is_narrow()) {
    // Wide mode: the revealed part of the sidebar pushes the content right, and there is no scrim.
    const double shown = flap_.reveal() * sidebar_width;
    layout_.sidebar = {app.x0, app.y0, app.x0 + shown, app.y1};
    layout_.content = {app.x0 + shown, app.y0, app.x1, app.y1};
    layout_.scrim = {};
  } else {
    // Narrow mode: the sidebar overlays the full-width content, sliding in from the left, and the
    // scrim appears once any of it is revealed.
    const double left = app.x0 - (1.0 - flap_.slide()) * sidebar_width;
    layout_.content = app;
    layout_.sidebar = {left, app.y0, left + sidebar_width, app.y1};
    layout_.scrim = flap_.reveal() > 0.001 ? app : Rect{};
  }

  const double profiles = static_cast<double>(session_.profiles.size());
  const double empty_note = session_.profiles.empty() ? 52.0 : 0.0;
  // The tree sits below the header (32), 44 per profile, the 52-pixel empty note when there are no
  // profiles, and a further 46. Example: 3 profiles put it 210 below the sidebar top.
  layout_.tree = {layout_.sidebar.x0, layout_.sidebar.y0 + 32 + 44 * profiles + empty_note + 30 + 16,
                  layout_.sidebar.x1, layout_.sidebar.y1};
  const Rect& content = layout_.content;
  const ChromeMetrics& chrome = layout_.chrome;
  const double body_top = content.y0 + chrome.tab_strip_height;

  switch (session_.selected_tab) {
    case WorkspaceTab::Data:
      layout_.data_grid = {content.x0 + kMargin, body_top + chrome.toolbar_height,
                           content.x1 - kMargin, content.y1 - kMargin};
      data_grid_.rect = layout_.data_grid;
      break;
    case WorkspaceTab::Structure:
    case WorkspaceTab::Chart:
      break;
    case WorkspaceTab::Query: {
      layout_.toolbar = {content.x0, body_top, content.x1, body_top + chrome.toolbar_height};
      const double band_bottom = layout_.toolbar.y1;
      const double line = editor_line_height();
      // The editor may grow only as far as leaves the divider, the status strip, 56 pixels of
      // results and the margin. Example: 500 of height with a 26 status strip allows 500 − 10 − 26
      // − 56 − 8 = 400.
      const double largest = std::max(0.0, content.y1 - band_bottom - kDividerHeight -
                                               chrome.status_strip_height -
                                               kMinimumResultsHeight - kMargin);
      laid_out_editor_content_ = editor_.code_editor().content_height();
      const double wanted = query_height_.manual
                                ? query_height_.manual_height
                                : 2 * line + laid_out_editor_content_;
      // The lower bound is min(3 lines, largest), so clamp's low never exceeds its high. Example:
      // with 20-pixel lines and room for 400, a manual height of 10 shows 60 and one of 500 shows
      // 400.
      const double shown = std::clamp(wanted, std::min(3 * line, largest), largest);
      const double x0 = content.x0 + kMargin;
      const double x1 = content.x1 - kMargin;
      layout_.editor = {x0, band_bottom, x1, band_bottom + shown};
      layout_.divider = {x0, layout_.editor.y1, x1, layout_.editor.y1 + kDividerHeight};
      layout_.status_strip = {x0, layout_.divider.y1, x1,
                              layout_.divider.y1 + chrome.status_strip_height};
      layout_.results = {x0, layout_.status_strip.y1, x1, content.y1 - kMargin};
      layout_.query_grid = layout_.results;
      query_grid_.rect = layout_.query_grid;
      resize_menu_.reanchor(layout_.divider, content);
      // A true answer marks the layout dirty, so the next frame lays out again with the new width.
      if (editor_.set_layout_width(static_cast<float>(std::max(x1 - x0, 1.0)))) {
        layout_dirty_ = true;
      }
      editor_.code_editor().set_rect(layout_.editor);
      break;
    }
  }
  tree_.rect = layout_.tree;
}

bool DbClientApp::update_chrome_metrics(const wexo_ui::TextRenderer& text,
                                        const wexo_ui::Theme& theme) {
  // Heights come from measured text, each with a floor. Example: h13 = 16 and an inset of 4 give a
  // tab strip of max(36, 38) = 38. The answer is true only when the metrics changed.
  const double h13 = text.measure("Ag", 13).height;
  const double h12 = text.measure("Ag", 12).height;
  const double tab_strip = std::max(2 * theme.control_inset + h13 + 12, 38.0);
  ChromeMetrics metrics{.tab_strip_height = tab_strip,
                        .toolbar_height = std::max(h13 + 10 + 12, 40.0),
                        .status_strip_height = std::max(h12 + 10, 26.0),
                        .toggle_size = std::max(tab_strip - 12, 26.0),
                        .inset = 6.0};
  if (metrics == layout_.chrome) {
    return false;
  }
  layout_.chrome = metrics;
  return true;
}

// With no connections, the empty-state panel alone picks the cursor. Otherwise the grid's cursor
// comes first, then on the Query tab the divider, then the editor.
std::optional<wexo_ui::CursorShape> DbClientApp::cursor_shape(wexo_ui::Point point) const {
  if (session_.profiles.empty()) {
    return empty_state_.cursor_shape(point);
  }
  if (std::optional<wexo_ui::CursorShape> grid = grid_cursor(point)) {
    return grid;
  }
  if (session_.selected_tab == WorkspaceTab::Query) {
    if (layout_.divider.contains(point)) {
      return wexo_ui::CursorShape::RowResize;
    }
    if (layout_.editor.contains(point)) {
      return wexo_ui::CursorShape::Text;
    }
  }
  return std::nullopt;
}

}  // namespace db_client
