// The one owner of keyboard focus and modality. Input routing, semantic actions, typed
// operations and the frame all end in settle_focus, which keeps three promises:
//   - the keyboard is never on a control that is not shown (a hidden editor loses focus the
//     moment its tab is left, however it was left);
//   - while the connection dialog or the confirmation card is up, nothing under it holds the
//     keyboard (the editor gets it back when the card goes);
//   - the resize menu is open only while the query tab is shown and nothing is modal.
// Tab and Shift+Tab walk focus_stops() in reading order; the keys of the focused control
// (tree, tabs, buttons, divider) are handled here too; the grid's in grid_input.cpp.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "app/db_client_app.h"

namespace db_client {

namespace {

using wexo_ui::EventResult;
using wexo_ui::Key;
using wexo_ui::KeyPress;
using wexo_ui::NamedKey;

// Shift is allowed: only Control, Alt and Meta make a press not plain.
bool plain(const KeyPress& press) {
  return !press.modifiers.control && !press.modifiers.alt && !press.modifiers.meta;
}

// Enter or Space activates. A held key's auto-repeat is ignored, so holding it down fires once.
bool activates(const KeyPress& press) {
  return plain(press) && !press.repeat &&
         (press.key == Key::named(NamedKey::Enter) || press.key == Key::character_key(U' '));
}

// rows is clamped to the int64 maximum before the cast, so a huge count cannot turn into a
// negative scroll.
std::int64_t signed_rows(std::size_t rows) {
  return static_cast<std::int64_t>(
      std::min<std::size_t>(rows, static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max())));
}

}  // namespace

bool DbClientApp::editor_owns_focus() const {
  return !session_.profiles.empty() && session_.selected_tab == WorkspaceTab::Query && !modal();
}

// With no profiles, only None counts as shown. On the query tab the grid gives way to an open
// plan. The Cancel stop follows the export alone, whatever tab is selected.
bool DbClientApp::focus_shown(const WorkspaceFocus& focus) const {
  if (session_.profiles.empty()) {
    return focus.stop == FocusStop::None;
  }
  const bool query_tab = session_.selected_tab == WorkspaceTab::Query;
  switch (focus.stop) {
    case FocusStop::None:
      return true;
    case FocusStop::SidebarToggle:
      return sidebar_toggle_visible();
    case FocusStop::Connection:
      return sidebar_visible() && focus.index < session_.profiles.size();
    case FocusStop::NewConnection:
      return sidebar_visible();
    case FocusStop::Tree:
      return sidebar_visible() && !session_.catalog.schemas.empty();
    case FocusStop::Tabs:
      return true;
    case FocusStop::Run:
    case FocusStop::Snippets:
    case FocusStop::Explain:
    case FocusStop::Editor:
    case FocusStop::Divider:
      return query_tab;
    case FocusStop::Filter:
      return session_.selected_tab == WorkspaceTab::Data && session_.table_page.has_value();
    case FocusStop::Grid:
      return query_tab ? session_.query_result.has_value() && !plan_view_.is_open()
                       : session_.selected_tab == WorkspaceTab::Data && session_.table_page;
    case FocusStop::ExportCancel:
      return rows_export_.has_value();
    case FocusStop::Plan:
      return query_tab && plan_view_.is_open();
    case FocusStop::Chart:
      return session_.selected_tab == WorkspaceTab::Chart && chart_view_.choice().has_value();
  }
  return false;
}

std::vector<WorkspaceFocus> DbClientApp::focus_stops() const {
  // The candidates are in reading order: the sidebar toggle, one stop per connection row, then the
  // fixed list. Filtering by focus_shown leaves only what is on screen now.
  std::vector<WorkspaceFocus> candidates{{FocusStop::SidebarToggle, 0}};
  for (std::size_t index = 0; index < session_.profiles.size(); ++index) {
    candidates.push_back({FocusStop::Connection, index});
  }
  for (const FocusStop stop :
       {FocusStop::NewConnection, FocusStop::Tree, FocusStop::Tabs, FocusStop::Run,
        FocusStop::Snippets, FocusStop::Explain, FocusStop::Editor, FocusStop::Divider,
        FocusStop::Filter, FocusStop::Grid, FocusStop::Plan, FocusStop::Chart,
        FocusStop::ExportCancel}) {
    candidates.push_back({stop, 0});
  }
  std::vector<WorkspaceFocus> stops;
  for (const WorkspaceFocus& candidate : candidates) {
    if (focus_shown(candidate)) {
      stops.push_back(candidate);
    }
  }
  return stops;
}

void DbClientApp::set_focus(WorkspaceFocus focus) {
  // A stop that is not shown becomes None rather than being kept.
  focus_ = focus_shown(focus) ? focus : WorkspaceFocus{};
  if (focus_.stop == FocusStop::Tree) {
    // The catalog may have changed since the cursor last moved.
    set_tree_cursor(tree_cursor_);
  }
  settle_focus();
}

void DbClientApp::move_focus(bool backwards) {
  const std::vector<WorkspaceFocus> stops = focus_stops();
  if (stops.empty()) {
    return;
  }
  const auto at = std::find(stops.begin(), stops.end(), focus_);
  const auto count = static_cast<std::ptrdiff_t>(stops.size());
  std::ptrdiff_t next = 0;
  if (at == stops.end()) {
    next = backwards ? count - 1 : 0;
  } else {
    // The walk wraps at both ends. With 5 stops, going backwards from index 0 gives (0 − 1 + 5) %
    // 5 = 4. Focus that is not in the list starts from the first stop, or the last when going
    // backwards.
    next = ((at - stops.begin()) + (backwards ? -1 : 1) + count) % count;
  }
  set_focus(stops[static_cast<std::size_t>(next)]);
}

void DbClientApp::settle_focus() {
  // Menus are closed first. Then focus that is no longer shown is dropped. Only after that are the
  // focus flags of the editor, divider and filter brought in line with focus_.
  if (resize_menu_.is_open() && (session_.selected_tab != WorkspaceTab::Query || modal())) {
    resize_menu_.close();
  }
  if (grid_menu_.is_open() && (shown_grid_result() == nullptr || modal())) {
    grid_menu_.close();
  }
  // A confirmation leaves the snippets menu open under its backdrop (inert there: the card
  // takes every key), so Escape dismisses one thing at a time.
  if (snippets_menu_.is_open() && session_.selected_tab != WorkspaceTab::Query) {
    snippets_menu_.close();
  }
  if (!focus_shown(focus_)) {
    focus_ = {};
  }
  const bool editor_wanted = focus_.stop == FocusStop::Editor && editor_owns_focus();
  // The editor is told only when its state actually changes, so settling every frame does not keep
  // re-setting its focus.
  if (editor_.focused() != editor_wanted) {
    editor_.set_focused(editor_wanted);
  }
  divider_.set_focused(focus_.stop == FocusStop::Divider && !modal());
  const bool filter_wanted = focus_.stop == FocusStop::Filter && !modal();
  if (filter_input_.focused() != filter_wanted) {
    filter_input_.set_focused(filter_wanted);
  }
}

// Returns true when the focused control used the key. None and Editor return false so the key can
// go elsewhere.
bool DbClientApp::focused_control_key(const KeyPress& press) {
  switch (focus_.stop) {
    case FocusStop::None:
    case FocusStop::Editor:
      return false;
    case FocusStop::SidebarToggle:
      if (activates(press)) {
        toggle_sidebar();
        return true;
      }
      return false;
    case FocusStop::Connection:
      // The index is checked against the profile list before it is used, and the Connect
      // operation's refusal is ignored.
      if (activates(press) && focus_.index < session_.profiles.size()) {
        // As a click on the row: a refusal has nothing to add to what the row shows.
        static_cast<void>(perform_operation(
            db_operation::Connect{session_.profiles[focus_.index].id.to_string()}));
        return true;
      }
      return false;
    case FocusStop::NewConnection:
      if (activates(press)) {
        open_connection_dialog();
        return true;
      }
      return false;
    case FocusStop::Tree:
      return tree_key(press);
    case FocusStop::Tabs: {
      if (!plain(press) || (press.key.name != NamedKey::Left && press.key.name != NamedKey::Right)) {
        return false;
      }
      // The arrows wrap, and this relies on WorkspaceTab values running 0 to count−1 in label
      // order. With 3 tabs, Left from tab 0 gives (0 + 3 − 1) % 3 = 2.
      const std::size_t count = kTabLabels.size();
      const auto current = static_cast<std::size_t>(session_.selected_tab);
      const std::size_t next =
          press.key.name == NamedKey::Right ? (current + 1) % count : (current + count - 1) % count;
      select_tab(static_cast<WorkspaceTab>(next));
      return true;
    }
    case FocusStop::Run:
      if (activates(press)) {
        press_run_button();
        return true;
      }
      return false;
    case FocusStop::Snippets:
      if (activates(press)) {
        toggle_snippets_menu();
        return true;
      }
      return false;
    case FocusStop::Explain:
      if (activates(press)) {
        request_explain(ExplainMode::Plan);
        return true;
      }
      return false;
    case FocusStop::Plan:
      return plan_view_.handle_key(press);
    case FocusStop::Chart:
      // chart_view_.key gives nullopt for a key it did not use, and an empty action for a key it
      // used that needs nothing more.
      if (const std::optional<std::string_view> action = chart_view_.key(press)) {
        if (!action->empty()) {
          perform_chart_action(*action);
        }
        return true;
      }
      return false;
    case FocusStop::Divider:
      return divider_.handle_key(press);
    case FocusStop::Filter:
      return filter_key(press);
    case FocusStop::Grid:
      return grid_key(press);
    case FocusStop::ExportCancel:
      if (activates(press)) {
        cancel_rows_export();
        return true;
      }
      return false;
  }
  return false;
}

// The row is clamped to the last row, or to 0 when the tree is empty. The cursor id is rebuilt as
// "db.schema:" plus the schema, or "db.table:" plus schema, a NUL byte and the table; a column row
// also gets its table's id. The tree then scrolls just enough to show the cursor.
void DbClientApp::set_tree_cursor(std::size_t row) {
  const std::size_t rows = tree_.row_count(session_.catalog);
  tree_cursor_ = rows == 0 ? 0 : std::min(row, rows - 1);
  tree_cursor_id_.clear();
  if (const std::optional<TreeRow> cursor = tree_.row_at(session_.catalog, tree_cursor_)) {
    const CatalogSchema& schema = session_.catalog.schemas[cursor->schema];
    if (cursor->kind == TreeRowKind::Schema) {
      tree_cursor_id_ = "db.schema:" + schema.name;
    } else {
      tree_cursor_id_ = "db.table:" + schema.name;
      tree_cursor_id_.push_back('\0');
      tree_cursor_id_ += schema.tables[cursor->table].name;
    }
  }
  const std::size_t visible = std::max<std::size_t>(tree_.visible_rows(), 1);
  if (tree_cursor_ < tree_.first_row) {
    tree_.scroll(-signed_rows(tree_.first_row - tree_cursor_), rows);
  } else if (tree_cursor_ >= tree_.first_row + visible) {
    // The cursor lands on the last visible row. With first_row 10, 8 rows visible and the cursor
    // at 20, the scroll is 20 − 17 = 3, so rows 13 to 20 show.
    tree_.scroll(signed_rows(tree_cursor_ - (tree_.first_row + visible - 1)), rows);
  }
}

bool DbClientApp::tree_key(const KeyPress& press) {
  const std::size_t rows = tree_.row_count(session_.catalog);
  // Shift still counts as plain here, like every other key test in this file.
  if (rows == 0 || !plain(press)) {
    return false;
  }
  const std::size_t cursor = std::min(tree_cursor_, rows - 1);
  const TreeRow row = *tree_.row_at(session_.catalog, cursor);
  const CatalogSchema& schema = session_.catalog.schemas[row.schema];
  const std::string_view table =
      row.kind == TreeRowKind::Schema ? std::string_view() : schema.tables[row.table].name;
  // The nearest row above the cursor of `kind`: a column's table, a table's schema.
  const auto parent_row = [&](TreeRowKind kind) {
    std::size_t index = cursor;
    while (index > 0 && tree_.row_at(session_.catalog, index)->kind != kind) {
      --index;
    }
    return index;
  };
  switch (press.key.name) {
    case NamedKey::Up:
      set_tree_cursor(cursor == 0 ? 0 : cursor - 1);
      return true;
    case NamedKey::Down:
      set_tree_cursor(cursor + 1);
      return true;
    case NamedKey::Home:
      set_tree_cursor(0);
      return true;
    case NamedKey::End:
      set_tree_cursor(rows - 1);
      return true;
    // Right expands a collapsed schema or table, or steps into the first child of an expanded one.
    // On a column it does nothing but is still consumed.
    case NamedKey::Right:
      if (row.kind == TreeRowKind::Schema && !tree_.is_schema_expanded(schema.name)) {
        tree_.toggle_schema(schema.name);
      } else if (row.kind == TreeRowKind::Table &&
                 !tree_.is_table_expanded(schema.name, table)) {
        tree_.toggle_table(schema.name, table);
      } else if (row.kind != TreeRowKind::Column) {
        set_tree_cursor(cursor + 1);
      }
      return true;
    // Left collapses an expanded row. Otherwise it moves to the parent: a table goes to its
    // schema, a column to its table. On a collapsed schema it does nothing.
    case NamedKey::Left:
      if (row.kind == TreeRowKind::Schema) {
        if (tree_.is_schema_expanded(schema.name)) {
          tree_.toggle_schema(schema.name);
        }
      } else if (row.kind == TreeRowKind::Table && tree_.is_table_expanded(schema.name, table)) {
        tree_.toggle_table(schema.name, table);
      } else {
        set_tree_cursor(parent_row(row.kind == TreeRowKind::Table ? TreeRowKind::Schema
                                                                  : TreeRowKind::Table));
      }
      return true;
    case NamedKey::Enter:
      // A repeated Enter is consumed without acting, so holding Enter does not browse or toggle
      // over and over.
      if (press.repeat) {
        return true;
      }
      if (row.kind == TreeRowKind::Schema) {
        tree_.toggle_schema(schema.name);
      } else {
        // Browsing shows the rows: the data tab opens with the table.
        static_cast<void>(browse_table(schema.name, std::string(table)));
        close_sidebar_when_narrow();
      }
      return true;
    default:
      return false;
  }
}

// Pointer moves and presses update the hover point. Only primary presses on the card's two buttons
// act. A release ends any drag begun before the card appeared. Escape dismisses, and Control+Enter
// confirms.
EventResult DbClientApp::route_confirmation(const wexo_ui::InputEvent& event) {
  if (const auto* move = std::get_if<wexo_ui::PointerMove>(&event)) {
    layout_.pointer = move->position;
  } else if (const auto* press = std::get_if<wexo_ui::PointerPress>(&event)) {
    layout_.pointer = press->position;
    if (press->button == wexo_ui::PointerButton::Primary) {
      if (layout_.confirm_cancel.contains(press->position)) {
        dismiss_pending();
      } else if (layout_.confirm_run.contains(press->position)) {
        confirm_pending();
      }
    }
  } else if (std::holds_alternative<wexo_ui::PointerRelease>(event)) {
    drag_.reset();
  } else if (const auto* key = std::get_if<KeyPress>(&event); key != nullptr && !key->repeat) {
    if (key->key == Key::named(NamedKey::Escape)) {
      dismiss_pending();
    } else if (key->modifiers.control && key->key == Key::named(NamedKey::Enter)) {
      confirm_pending();
    }
  }
  // Everything under the card's backdrop is inert.
  return EventResult::Consumed;
}

}  // namespace db_client
