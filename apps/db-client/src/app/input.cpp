// Input routing, in a fixed order; the first step that consumes an event ends it: the
// connection dialog (modal), the password prompt (modal), the confirmation card (modal), the empty-state panel, the resize
// menu, pointer moves and the divider drag, keys (shortcuts, Tab, the focused control,
// Escape), the wheel, then button presses tested against what was last painted. What the
// workspace does not consume reaches the query editor while it owns the keyboard. Every
// event ends with settle_focus (focus.cpp), which owns who holds the keyboard.
#include <cmath>
#include <limits>
#include <variant>

#include "app/db_client_app.h"

namespace db_client {

namespace {

using wexo_ui::EventResult;
using wexo_ui::Key;
using wexo_ui::NamedKey;
using wexo_ui::Point;

// Pixels per wheel line when scrolling sideways, and pixel-wheel pixels per line.
constexpr double kPixelsPerLine = 40.0;
constexpr double kWheelPixelsPerLine = 24.0;

// Only Control is required. Shift and Alt are not looked at, so each caller checks Shift itself
// where it matters.
bool is_shortcut(const wexo_ui::KeyPress& press, Key key) {
  return press.modifiers.control && press.key == key;
}

// −3 × lines, cut toward zero and saturated to the int64 range.
std::int64_t row_step(double vertical_lines) {
  // A positive vertical value becomes a negative row count. Example: 1.5 lines gives trunc(−4.5) =
  // −4 rows, and 0.2 lines gives 0.
  const double rows = std::trunc(-3.0 * vertical_lines);
  constexpr double kLimit = static_cast<double>(std::numeric_limits<std::int64_t>::max());
  // NaN is checked first: it fails both comparisons below and cannot be cast to an integer.
  if (std::isnan(rows)) {
    return 0;
  }
  // kLimit is 2^63, because int64 max rounds up when converted to double. Any value at or beyond
  // it would overflow the cast, so it saturates instead.
  if (rows >= kLimit) {
    return std::numeric_limits<std::int64_t>::max();
  }
  if (rows <= -kLimit) {
    return std::numeric_limits<std::int64_t>::min();
  }
  return static_cast<std::int64_t>(rows);
}

}  // namespace

// settle_focus runs after every event, whichever step consumed it and even when none did.
wexo_ui::EventResult DbClientApp::handle_event(const wexo_ui::InputEvent& event) {
  const EventResult result = route_event(event);
  settle_focus();
  return result;
}

// The modal layers come first, and each one returns without passing anything further down. The
// dialog's outcome goes to finish_dialog on every event, not only when the dialog closes.
EventResult DbClientApp::route_event(const wexo_ui::InputEvent& event) {
  if (dialog_.is_open()) {
    const DialogInput answer = dialog_.handle_event(event);
    finish_dialog(answer.outcome);
    return answer.result;
  }
  if (password_prompt_.is_open()) {
    const DialogInput answer = password_prompt_.handle_event(event);
    finish_password_prompt(answer.outcome);
    return answer.result;
  }
  if (pending_confirmation_) {
    return route_confirmation(event);
  }
  if (session_.host_key_question) {
    return route_host_key_question(event);
  }
  if (leave_question_) {
    return route_leave_question(event);
  }
  // With no profiles, the empty-state panel sees the event first. Its request opens the connection
  // dialog and ends routing; whatever it ignores falls through to the later steps.
  if (session_.profiles.empty()) {
    const EventResult panel = empty_state_.handle_event(event);
    if (empty_state_.take_request()) {
      open_connection_dialog();
      return EventResult::Consumed;
    }
    if (panel == EventResult::Consumed) {
      return panel;
    }
  }
  // While the resize menu is open, a non-repeated shortcut still runs and then closes the menu.
  // Other events go to the menu, and what it ignores falls through.
  if (resize_menu_.is_open()) {
    if (const auto* press = std::get_if<wexo_ui::KeyPress>(&event);
        press != nullptr && !press->repeat && route_shortcut(*press)) {
      // Another action ran: the menu has done its part.
      resize_menu_.close();
      return EventResult::Consumed;
    }
    if (resize_menu_.handle_event(event) == EventResult::Consumed) {
      return EventResult::Consumed;
    }
  }
  if (grid_menu_.is_open() && grid_menu_.handle_event(event) == EventResult::Consumed) {
    return EventResult::Consumed;
  }
  if (session_.selected_tab == WorkspaceTab::Chart && chart_view_.menu_open() &&
      chart_view_.menu_event(event) == EventResult::Consumed) {
    return EventResult::Consumed;
  }
  // A value here ends routing with that result; none lets the event continue down.
  if (const std::optional<EventResult> edit = table_edit_event(event)) {
    return *edit;
  }
  if (value_panel_event(event)) {
    return EventResult::Consumed;
  }
  // std::visit sends the event to the route overload that matches its type.
  return std::visit([this](const auto& input) { return route(input); }, event);
}

bool DbClientApp::route_shortcut(const wexo_ui::KeyPress& press) {
  if (table_edit_shortcut(press)) {
    return true;
  }
  // Control+Shift+E exports every row of the table on the Data tab, and the current result on any
  // other tab.
  if (is_shortcut(press, Key::character_key(U'e')) && press.modifiers.shift) {
    if (session_.selected_tab == WorkspaceTab::Data) {
      export_all_rows();
    } else {
      export_current_result();
    }
    return true;
  }
  if (is_shortcut(press, Key::character_key(U's')) && !press.modifiers.shift &&
      session_.selected_tab == WorkspaceTab::Query && !session_.profiles.empty()) {
    request_save_query();
    return true;
  }
  if (is_shortcut(press, Key::character_key(U'g')) && !press.modifiers.shift &&
      session_.selected_tab == WorkspaceTab::Data && session_.table_page) {
    request_go_to_row();
    return true;
  }
  if (is_shortcut(press, Key::character_key(U'e')) && !press.modifiers.shift &&
      !session_.profiles.empty()) {
    request_explain(ExplainMode::Plan);
    return true;
  }
  if (is_shortcut(press, Key::character_key(U'n'))) {
    open_connection_dialog();
    return true;
  }
  if (is_shortcut(press, Key::character_key(U'q')) && !press.modifiers.shift) {
    close_wanted_ = true;  // closed as the window manager closes it: pending changes ask
    return true;
  }
  if (is_shortcut(press, Key::character_key(U'.'))) {
    request_cancel();
    return true;
  }
  if (is_shortcut(press, Key::character_key(U'r')) && !press.modifiers.shift) {
    // Reconnect: what a lost connection's message offers, as a click on the active row does.
    if (const ConnectionProfile* profile = session_.active()) {
      // The connect's answer is discarded, as it is for a click on a connection row.
      static_cast<void>(perform_operation(db_operation::Connect{profile->id.to_string()}));
    }
    return true;
  }
  // Control+Shift+Enter runs at the caret and Control+Enter runs everything.
  if (is_shortcut(press, Key::named(NamedKey::Enter))) {
    if (press.modifiers.shift) {
      request_run_at_caret();
    } else {
      request_run();
    }
    return true;
  }
  return false;
}

// The hover state is updated first. Then an active grid drag, then the divider drag, takes the
// move. Example: a divider drag with start_height 200 and start_y 300 moved to y 350 asks for 250;
// run_geometry then clamps it to the room there is.
EventResult DbClientApp::route(const wexo_ui::PointerMove& move) {
  layout_.pointer = move.position;
  run_hovered_ = layout_.run.contains(move.position);
  // The data grid is used on the Data tab; every other tab uses the query grid.
  GridState& grid = session_.selected_tab == WorkspaceTab::Data ? data_grid_ : query_grid_;
  grid.hover_at(move.position);
  if (drag_grid(move.position)) {
    return EventResult::Consumed;
  }
  if (drag_) {
    query_height_.manual = true;
    query_height_.manual_height =
        std::max(0.0, drag_->start_height + move.position.y - drag_->start_y);
    run_geometry();
    return EventResult::Consumed;
  }
  return EventResult::Ignored;
}

EventResult DbClientApp::route(const wexo_ui::KeyPress& press) {
  // Shortcuts fire only on the first press, never on auto-repeat.
  if (!press.repeat && route_shortcut(press)) {
    return EventResult::Consumed;
  }
  if (press.key == Key::named(NamedKey::Tab) && !press.modifiers.alt) {
    // In the editor Tab indents (or accepts an open completion), as in every code editor;
    // Control+Tab moves on from anywhere, so the keyboard never gets stuck there.
    if (focus_.stop == FocusStop::Editor && !press.modifiers.control) {
      return route_to_editor(press);
    }
    move_focus(press.modifiers.shift);
    return EventResult::Consumed;
  }
  // An open menu takes the keys before the focused control; the structure tab scrolls with
  // the keys the focused control leaves.
  if (session_.selected_tab == WorkspaceTab::Query && handle_snippets_key(press)) {
    return EventResult::Consumed;
  }
  if (focused_control_key(press)) {
    return EventResult::Consumed;
  }
  if (session_.selected_tab == WorkspaceTab::Structure && !session_.profiles.empty() &&
      handle_structure_key(press)) {
    return EventResult::Consumed;
  }
  // Repeated keys that reached this point go to the editor and skip the Escape handling below.
  if (press.repeat) {
    return route_to_editor(press);
  }
  // Escape closes the nearest thing first: the completion list, then the snippets menu, then the
  // narrow sidebar. If none of these is open, it reaches the editor.
  if (press.key == Key::named(NamedKey::Escape)) {
    // An open completion list is the nearest thing to dismiss.
    if (editor_.code_editor().completion_open()) {
      return route_to_editor(press);
    }
    if (snippets_menu_.is_open()) {
      snippets_menu_.close();
      return EventResult::Consumed;
    }
    if (is_narrow() && sidebar_.open == SidebarOverride::Open) {
      sidebar_.open = SidebarOverride::Closed;
      return EventResult::Consumed;
    }
  }
  return route_to_editor(press);
}

// Pixel wheels are converted to lines (48 px is 2 lines, so −6 rows). Line wheels are converted to
// pixels sideways (1 line is 40 px).
EventResult DbClientApp::route(const wexo_ui::Wheel& wheel) {
  const bool pixels = wheel.unit == wexo_ui::WheelUnit::Pixels;
  const double horizontal = pixels ? wheel.x : wheel.x * kPixelsPerLine;
  const double vertical = pixels ? wheel.y / kWheelPixelsPerLine : wheel.y;
  const bool data_tab = session_.selected_tab == WorkspaceTab::Data;
  if (session_.selected_tab == WorkspaceTab::Query && snippets_menu_.is_open() &&
      snippets_menu_.rect().contains(wheel.position)) {
    // One row per wheel line (row_step gives three).
    snippets_menu_.scroll(row_step(vertical) / 3);
    return EventResult::Consumed;
  }
  if (session_.selected_tab == WorkspaceTab::Query && plan_view_.is_open() &&
      plan_view_.rect().contains(wheel.position)) {
    plan_view_.scroll_by(pixels ? -wheel.y : -vertical * kPixelsPerLine);
    return EventResult::Consumed;
  }
  const bool grid_shown = !session_.profiles.empty() &&
                          (data_tab || session_.selected_tab == WorkspaceTab::Query);
  GridState& grid = data_tab ? data_grid_ : query_grid_;
  if (grid_shown && grid.rect.contains(wheel.position)) {
    // Shift turns the vertical wheel into a column scroll: 1 line moves −40 px.
    if (wheel.modifiers.shift) {
      grid.scroll_columns(-kPixelsPerLine * vertical);
    } else {
      const std::optional<QueryResult>& shown = data_tab ? session_.table_page : session_.query_result;
      // The row count bounds the scroll. It is zero when the tab has no result, which leaves
      // nothing to scroll to.
      grid.scroll_rows(row_step(vertical), shown ? shown->rows.size() : 0);
      if (horizontal != 0.0) {
        grid.scroll_columns(horizontal);
      }
    }
    return EventResult::Consumed;
  }
  if (session_.selected_tab == WorkspaceTab::Structure && !session_.profiles.empty() &&
      structure_view_.rect().contains(wheel.position)) {
    structure_view_.scroll_by(pixels ? -wheel.y : -vertical * kPixelsPerLine);
    return EventResult::Consumed;
  }
  if (sidebar_visible() && tree_.rect.contains(wheel.position)) {
    tree_.scroll(row_step(vertical), tree_.row_count(session_.catalog));
    return EventResult::Consumed;
  }
  return route_to_editor(wheel);
}

// A primary release ends the divider drag first, then a grid drag. Each consumes the release, so
// the editor never sees it.
EventResult DbClientApp::route(const wexo_ui::PointerRelease& release) {
  if (release.button == wexo_ui::PointerButton::Primary && drag_) {
    drag_.reset();
    return EventResult::Consumed;
  }
  if (release.button == wexo_ui::PointerButton::Primary && grid_pointer_.drag != GridDrag::None) {
    grid_pointer_.drag = GridDrag::None;
    return EventResult::Consumed;
  }
  return route_to_editor(release);
}

// A press on the export progress is taken before anything else, whatever the button.
EventResult DbClientApp::route(const wexo_ui::PointerPress& press) {
  layout_.pointer = press.position;
  const Point at = press.position;
  const bool query_tab = session_.selected_tab == WorkspaceTab::Query;
  const bool on_divider =
      query_tab && !session_.profiles.empty() && layout_.divider.contains(at);
  if (press_in_export_progress(at)) {
    return EventResult::Consumed;
  }
  // Non-primary presses open the resize menu on the divider, or reach the grid when connections
  // exist. Otherwise they go to the editor.
  if (press.button != wexo_ui::PointerButton::Primary) {
    if (on_divider) {
      open_resize_menu();
      return EventResult::Consumed;
    }
    if (!session_.profiles.empty() && press_in_grid(press)) {
      return EventResult::Consumed;
    }
    return route_to_editor(press);
  }
  if (on_divider) {
    // The drag remembers where it began and the editor's current height, so each move sets an
    // absolute height instead of adding up deltas.
    drag_ = DividerDrag{at.y, layout_.editor.height()};
    set_focus({FocusStop::Divider, 0});
    return EventResult::Consumed;
  }
  if (sidebar_toggle_visible() && layout_.toggle.contains(at)) {
    toggle_sidebar();
    return EventResult::Consumed;
  }
  // In narrow mode, a press on the scrim outside the sidebar closes the sidebar.
  if (!layout_.scrim.is_empty() && layout_.scrim.contains(at) && !layout_.sidebar.contains(at)) {
    sidebar_.open = SidebarOverride::Closed;
    return EventResult::Consumed;
  }
  if (sidebar_visible() && press_in_sidebar(at)) {
    return EventResult::Consumed;
  }
  if (const IndexedRect* tab = hit_at(layout_.tab_hits, at)) {
    select_tab(static_cast<WorkspaceTab>(tab->index));
    return EventResult::Consumed;
  }
  if (query_tab && press_in_query_body(at)) {
    return EventResult::Consumed;
  }
  if (session_.selected_tab == WorkspaceTab::Chart && chart_view_.rect().contains(at)) {
    if (const std::optional<std::string_view> action = chart_view_.control_at(at)) {
      perform_chart_action(*action);
    }
    set_focus({FocusStop::Chart, 0});
    return EventResult::Consumed;
  }
  if (sidebar_visible() && press_in_tree(at)) {
    return EventResult::Consumed;
  }
  if (press_in_filter(press) || press_in_grid(press)) {
    return EventResult::Consumed;
  }
  const bool grid_shown = query_tab || session_.selected_tab == WorkspaceTab::Data;
  const GridState& grid = query_tab ? query_grid_ : data_grid_;
  // An unclaimed press sets focus by region: the editor, then the grid, otherwise no focus. It
  // still goes to route_to_editor, which passes it on only when the editor now owns focus.
  if (query_tab && layout_.editor.contains(at)) {
    set_focus({FocusStop::Editor, 0});
  } else if (grid_shown && grid.rect.contains(at)) {
    set_focus({FocusStop::Grid, 0});
  } else {
    set_focus({});
  }
  return route_to_editor(press);
}

bool DbClientApp::press_in_sidebar(Point at) {
  if (layout_.new_connection.contains(at)) {
    open_connection_dialog();
    return true;
  }
  // Remove hits are tested before row hits, so a press that lies in both removes the connection
  // instead of connecting.
  if (const IndexedRect* remove = hit_at(layout_.connection_remove_hits, at)) {
    remove_connection(remove->index);
    return true;
  }
  if (const IndexedRect* row = hit_at(layout_.connection_row_hits, at)) {
    // The hit rectangles come from the last paint, so the index is checked against the current
    // profiles.
    if (row->index < session_.profiles.size()) {
      // A click connects; a refusal has nothing to tell the user that the row does not show.
      static_cast<void>(perform_operation(
          db_operation::Connect{session_.profiles[row->index].id.to_string()}));
    }
    return true;
  }
  return false;
}

bool DbClientApp::press_in_query_body(Point at) {
  if (layout_.run.contains(at)) {
    press_run_button();
    return true;
  }
  if (layout_.explain.contains(at)) {
    set_focus({FocusStop::Explain, 0});
    request_explain(ExplainMode::Plan);
    return true;
  }
  if (press_in_snippets_menu(at)) {
    return true;
  }
  if (plan_view_.is_open() && plan_view_.rect().contains(at)) {
    if (const std::optional<std::string_view> action = plan_view_.button_at(at)) {
      perform_plan_action(*action);
    }
    // The action may have closed the plan view, so focus moves there only if it is still open.
    if (plan_view_.is_open()) {
      set_focus({FocusStop::Plan, 0});
    }
    return true;
  }
  return false;
}

bool DbClientApp::press_in_tree(Point at) {
  const std::optional<TreeHit> hit = tree_.hit_test(session_.catalog, at);
  if (!hit) {
    return false;
  }
  // The pressed row becomes the keyboard's cursor row (hit_test answered, so it is a row).
  const double rows_top = tree_.rect.y0 + tree_.header_height;
  // The row comes from the press's height below the header. Example: y0 100, header 24, row height
  // 20, first_row 5 and a press at y 170 give (170 − 124) / 20 = 2.3, which is row 5 + 2 = 7.
  set_tree_cursor(tree_.first_row + static_cast<std::size_t>((at.y - rows_top) / tree_.row_height));
  set_focus({FocusStop::Tree, 0});
  std::visit(
      [this](const auto& target) {
        using Target = std::decay_t<decltype(target)>;
        if constexpr (std::is_same_v<Target, ToggleSchema>) {
          tree_.toggle_schema(target.schema);
        } else if constexpr (std::is_same_v<Target, ToggleTable>) {
          tree_.toggle_table(target.table.schema, target.table.table);
        } else if (!keeps_pending_table(target.table.schema, target.table.table)) {
          session_.select_table(target.table.schema, target.table.table);
          reveal_in_tree(target.table.schema, target.table.table);
          close_sidebar_when_narrow();
        }
      },
      *hit);
  return true;
}

// Events go to the editor only while it owns focus; otherwise they are ignored.
EventResult DbClientApp::route_to_editor(const wexo_ui::InputEvent& event) {
  if (!editor_owns_focus()) {
    return EventResult::Ignored;
  }
  const EventResult result = editor_.handle_event(event);
  // The editor's dirty flag is taken and dropped after every event it handles.
  editor_.code_editor().take_dirty();
  return result;
}

}  // namespace db_client
