// The workspace's accessibility tree, rebuilt from the current state on every call. Node ids
// are also the semantic action names perform_semantic_action accepts, so a screen reader,
// the command system and tests address a control by the same string.
#include <algorithm>
#include <string>
#include <vector>

#include "actions/shortcut_text.h"
#include "app/db_client_app.h"
#include "app/profile_text.h"
#include "model/query_result.h"

namespace db_client {

namespace {

using wexo_ui::AccessNode;
using wexo_ui::AccessRole;
using wexo_ui::Rect;


// Every node made here is flagged as an action target, so its id is also a name that can be
// performed.
AccessNode action_node(std::string id, AccessRole role, std::string label) {
  AccessNode node = AccessNode(std::move(id), role).with_label(std::move(label));
  node.states.action_target = true;
  return node;
}

// The rectangle the last layout gave item `index` of a list, or an empty one (nothing is
// found there) while the item is not laid out.
Rect indexed_bounds(const std::vector<IndexedRect>& hits, std::size_t index) {
  // A linear scan that returns the first entry whose index matches; later duplicates are ignored.
  for (const IndexedRect& hit : hits) {
    if (hit.index == index) {
      return hit.rect;
    }
  }
  return {};
}

// The smallest rectangle that covers every hit, e.g. (0,0,10,10) and (5,20,30,25) give
// (0,0,30,25); an empty list gives an empty Rect.
Rect union_of(const std::vector<IndexedRect>& hits) {
  if (hits.empty()) {
    return {};
  }
  Rect bounds = hits.front().rect;
  // The front rectangle is visited again in the loop, which leaves the bounds unchanged.
  for (const IndexedRect& hit : hits) {
    bounds = Rect{std::min(bounds.x0, hit.rect.x0), std::min(bounds.y0, hit.rect.y0),
                  std::max(bounds.x1, hit.rect.x1), std::max(bounds.y1, hit.rect.y1)};
  }
  return bounds;
}

// Takes the node by value so it can be used inline on a freshly built temporary.
AccessNode with_bounds(AccessNode node, const Rect& bounds) {
  node.bounds = bounds;
  return node;
}

}  // namespace

std::vector<AccessNode> DbClientApp::connection_nodes() const {
  std::vector<AccessNode> items;
  // Computed once for set_size, because each item reports the same total.
  const auto count = static_cast<std::uint32_t>(session_.profiles.size());
  for (std::size_t index = 0; index < session_.profiles.size(); ++index) {
    const ConnectionProfile& profile = session_.profiles[index];
    const std::string id_text = profile.id.to_string();
    std::string description = profile_subtitle(profile);
    // The padlock text is added only when padlock_state gives a value, joined by " · ".
    if (const std::optional<bool> padlock =
            padlock_state(profile, session_.connected, session_.encrypted)) {
      description += " · " + std::string(padlock_description(*padlock));
    }
    // The id carries the profile's id text, so the node keeps the same name when the list is
    // reordered.
    AccessNode connect = action_node("db.connection:" + id_text, AccessRole::Button, profile.name)
                             .with_description(std::move(description));
    connect.bounds = indexed_bounds(layout_.connection_row_hits, index);
    connect.states.focusable = true;
    // Focused only when the focus sits on the Connection stop at this exact index.
    connect.states.focused = focus_ == WorkspaceFocus{FocusStop::Connection, index};
    // live and busy are set only on the active profile; the other rows leave them at their
    // defaults.
    if (index == session_.active_profile) {
      connect.states.live = session_.connected;
      connect.states.busy = session_.busy();
    }
    std::vector<AccessNode> children;
    children.push_back(std::move(connect));
    // Sample profiles get no remove button, so their item holds the connect button alone.
    if (!profile.is_sample) {
      AccessNode remove = action_node("db.connection.remove:" + id_text, AccessRole::Button,
                                      "Remove " + profile.name);
      remove.bounds = indexed_bounds(layout_.connection_remove_hits, index);
      children.push_back(std::move(remove));
    }
    AccessNode item("db.connection-item:" + id_text, AccessRole::ListItem);
    item.bounds = connect.bounds;
    item.states.selected = index == session_.active_profile;
    // position_in_set is 1-based, so the first profile reports 1 of count.
    item.position_in_set = static_cast<std::uint32_t>(index + 1);
    item.set_size = count;
    items.push_back(std::move(item).with_children(std::move(children)));
  }
  return items;
}

std::vector<AccessNode> DbClientApp::schema_nodes() const {
  // The tree's cursor row while the tree holds the keyboard (a column row: its table).
  const std::string_view cursor =
      focus_.stop == FocusStop::Tree && !modal() ? std::string_view(tree_cursor_id_) : "";
  // Rows are counted as the tree lists them, so each item gets the band it is painted in;
  // a row scrolled out of view gets an empty one.
  std::size_t row = 0;
  const auto row_bounds = [&](std::size_t at) {
    // With first_row 2 and 5 visible rows, rows 2 to 6 get a band; row 7 or row 1 gets an empty
    // Rect.
    if (at < tree_.first_row || at >= tree_.first_row + tree_.visible_rows()) {
      return Rect{};
    }
    // Row 4 in that example starts at rect.y0 + header_height + 2 * row_height.
    const double top = tree_.rect.y0 + tree_.header_height +
                       static_cast<double>(at - tree_.first_row) * tree_.row_height;
    return Rect{tree_.rect.x0, top, tree_.rect.x1, top + tree_.row_height};
  };
  std::vector<AccessNode> schemas;
  for (const CatalogSchema& schema : session_.catalog.schemas) {
    const bool expanded = tree_.is_schema_expanded(schema.name);
    AccessNode node = action_node("db.schema:" + schema.name, AccessRole::TreeItem, schema.name);
    node.states.focusable = true;
    node.states.expandable = true;
    node.states.expanded = expanded;
    // Compared by id, so the cursor string must use the same "db.schema:" form as the node ids
    // built here.
    node.states.focused = node.id == cursor;
    node.bounds = row_bounds(row++);
    if (expanded) {
      for (const CatalogRelation& relation : schema.tables) {
        // A NUL byte separates schema and table, so schema "a" with table "bc" and schema "ab"
        // with table "c" give different ids.
        std::string id = "db.table:" + schema.name;
        id.push_back('\0');
        id += relation.name;
        // Compared before the id is moved into the node.
        const bool focused = id == cursor;
        AccessNode table = action_node(std::move(id), AccessRole::TreeItem, relation.name)
                               .with_description(relation.is_view ? "View" : "Table");
        table.states.focusable = true;
        table.states.focused = focused;
        // A table with no columns is not expandable, since expanding it would show nothing.
        table.states.expandable = !relation.columns.empty();
        table.states.expanded = tree_.is_table_expanded(schema.name, relation.name);
        table.states.selected = tree_.selected_table == TreeTable{schema.name, relation.name};
        table.bounds = row_bounds(row++);
        if (table.states.expanded) {
          // Expanded columns get no nodes here but still take rows, so the rows after them keep
          // the band they are painted in.
          row += relation.columns.size();
        }
        node.children.push_back(std::move(table));
      }
    }
    schemas.push_back(std::move(node));
  }
  return schemas;
}

AccessNode DbClientApp::editor_accessibility() const {
  // The editor's own node (its native editor, when there is one, is the object assistive
  // technology reads and writes), under the workspace's id and label.
  AccessNode editor = editor_.code_editor().accessibility().value_or(
      AccessNode("", AccessRole::TextEditor));
  editor.id = "db.editor.sql";
  editor.label = "SQL query";
  editor.states.action_target = true;
  // Children from the editor's node are dropped, leaving the completion list as its only child
  // when one is shown.
  editor.children.clear();
  if (std::optional<AccessNode> completions =
          editor_.code_editor().completion_accessibility("db.editor.completions")) {
    editor.children.push_back(std::move(*completions));
  }
  return editor;
}

AccessNode DbClientApp::confirmation_accessibility() const {
  AccessNode cancel = action_node(std::string(kConfirmationCancel), AccessRole::Button, "Cancel")
                          .with_description("Escape");
  AccessNode run = action_node(std::string(kConfirmationRun), AccessRole::Button, "Run")
                       .with_description("Shortcut: Control Enter");
  cancel.states.focusable = true;
  run.states.focusable = true;
  // The value is the pending statement's text, or empty when there is none.
  AccessNode card = AccessNode("db.confirmation", AccessRole::Dialog)
                        .with_label("Run destructive statement?")
                        .with_description("This cannot be undone by the database client.")
                        .with_value(pending_confirmation_.value_or(std::string()))
                        .with_children({std::move(cancel), std::move(run)});
  // The dialog covers the whole app, matching the backdrop that hides everything under it.
  card.bounds = layout_.app;
  return card;
}

std::optional<AccessNode> DbClientApp::accessibility() const {
  // Each overlay is checked in this order and the first open one is returned alone, so a dialog
  // outranks the password prompt, which outranks the confirmation, and so on down to the empty
  // state.
  if (dialog_.is_open()) {
    return dialog_.accessibility();
  }
  if (password_prompt_.is_open()) {
    return password_prompt_.accessibility();
  }
  if (pending_confirmation_) {
    // Modal: nothing under the backdrop is offered.
    return confirmation_accessibility();
  }
  if (session_.host_key_question) {
    return host_key_accessibility();
  }
  if (leave_question_) {
    return leave_question_accessibility();
  }
  // With no profiles, only the empty state's tree is offered, not the navigator or the tabs.
  if (session_.profiles.empty()) {
    return empty_state_.accessibility();
  }

  AccessNode new_connection =
      action_node("db.new-connection", AccessRole::Button, "New connection")
          .with_description("Shortcut: Control N");
  new_connection.states.focusable = true;
  new_connection.states.focused = focus_.stop == FocusStop::NewConnection;
  // The shortcut string stays "Control+N" on every platform; per shortcut_text.h, Qt reports
  // Command as the control modifier on macOS.
  new_connection.shortcut = "Control+N";
  new_connection.bounds = layout_.new_connection;
  AccessNode sidebar = with_bounds(
      AccessNode("db.sidebar", AccessRole::Group)
          .with_label("Database navigator")
          .with_children({with_bounds(AccessNode("db.connections", AccessRole::List)
                                          .with_label("Connections")
                                          .with_children(connection_nodes()),
                                      union_of(layout_.connection_row_hits)),
                          std::move(new_connection),
                          with_bounds(AccessNode("db.schema-tree", AccessRole::Tree)
                                          .with_label("Schema")
                                          .with_children(schema_nodes()),
                                      tree_.rect)}),
      layout_.sidebar);

  std::vector<AccessNode> tabs;
  // One tab node per entry of kTabActionIds, with the label taken from kTabLabels at the same
  // index.
  for (std::size_t index = 0; index < std::size(kTabActionIds); ++index) {
    AccessNode tab = action_node(std::string(kTabActionIds[index]), AccessRole::Tab,
                                 std::string(kTabLabels[index]));
    tab.states.selected = index == static_cast<std::size_t>(session_.selected_tab);
    tab.states.focusable = true;
    // Only the selected tab can show focus, and only while the Tabs stop has it.
    tab.states.focused = tab.states.selected && focus_.stop == FocusStop::Tabs;
    tab.bounds = indexed_bounds(layout_.tab_hits, index);
    tabs.push_back(std::move(tab));
  }

  // While a statement runs the button stops it, under the id of that action.
  const bool running = session_.running_query.has_value();
  // While a statement runs, the button takes the stop action's id and label, so the same control
  // performs a different action.
  AccessNode run = running ? action_node("db.query.stop", AccessRole::Button, "Stop query")
                                 .with_description("Shortcut: " + std::string(kShortcutModifier) + " Period")
                           : action_node("db.query.run", AccessRole::Button, "Run query")
                                 .with_description("Shortcut: " + std::string(kShortcutModifier) + " Enter");
  // The shortcut keys stay in Control form while the descriptions use kShortcutModifier, so that
  // on macOS the spoken text says Command.
  run.shortcut = running ? "Control+Period" : "Control+Enter";
  run.states.focusable = true;
  run.states.focused = focus_.stop == FocusStop::Run;
  // Run and Explain are disabled while not connected; Snippets stays enabled.
  run.states.disabled = !session_.connected;
  run.bounds = layout_.run;
  AccessNode snippets = action_node("db.query.snippets", AccessRole::Button, "SQL snippets");
  snippets.states.focusable = true;
  snippets.states.focused = focus_.stop == FocusStop::Snippets;
  snippets.bounds = layout_.snippets;
  AccessNode explain = action_node("db.query.explain", AccessRole::Button, "Explain")
                           .with_description("The plan of the statement at the caret, without "
                                             "running it. Shortcut: " +
                                             std::string(kShortcutModifier) + " E");
  explain.shortcut = "Control+E";
  explain.states.focusable = true;
  explain.states.focused = focus_.stop == FocusStop::Explain;
  explain.states.disabled = !session_.connected;
  explain.bounds = layout_.explain;

  std::vector<AccessNode> panel;
  // The toolbar, snippet menu, editor, divider, resize menu and plan view appear only on the Query
  // tab.
  if (session_.selected_tab == WorkspaceTab::Query) {
    panel.push_back(with_bounds(AccessNode("db.query-toolbar", AccessRole::Toolbar)
                                    .with_label("Query tools")
                                    .with_children({std::move(run), std::move(snippets),
                                                    std::move(explain)}),
                                layout_.toolbar));
    if (snippets_menu_.is_open()) {
      panel.push_back(snippets_menu_.accessibility());
    }
    panel.push_back(editor_accessibility());
    panel.push_back(with_bounds(divider_.accessibility(query_height_, layout_.editor.height()),
                                layout_.divider));
    if (std::optional<AccessNode> menu = resize_menu_accessibility()) {
      panel.push_back(std::move(*menu));
    }
    if (plan_view_.is_open()) {
      panel.push_back(plan_view_.accessibility(focus_.stop == FocusStop::Plan));
    }
  }
  // The filter input appears only on the Data tab, and only while a table page is loaded.
  if (session_.selected_tab == WorkspaceTab::Data && session_.table_page) {
    if (std::optional<AccessNode> filter = filter_input_.accessibility()) {
      filter->label = "Filter rows (WHERE condition)";
      // A filter error replaces the input's description, so a screen reader hears why the
      // condition was rejected.
      if (session_.filter_error) {
        filter->description = *session_.filter_error;
      }
      panel.push_back(std::move(*filter));
    }
  }
  if (session_.selected_tab == WorkspaceTab::Chart && !session_.profiles.empty()) {
    panel.push_back(chart_view_.accessibility(focus_.stop == FocusStop::Chart));
  }
  // The grid, edit nodes, menus, value panel and export progress follow on every tab, each only
  // when its own function gives a node.
  if (std::optional<AccessNode> grid = grid_accessibility()) {
    panel.push_back(std::move(*grid));
  }
  append_table_edit_nodes(panel);
  if (std::optional<AccessNode> menu = grid_menu_accessibility()) {
    panel.push_back(std::move(*menu));
  }
  if (std::optional<AccessNode> value = value_panel_accessibility()) {
    panel.push_back(std::move(*value));
  }
  if (std::optional<AccessNode> exporting = export_progress_accessibility()) {
    panel.push_back(std::move(*exporting));
  }
  // The status node is always the last child of the panel.
  panel.push_back(with_bounds(
      AccessNode("db.status", AccessRole::Status).with_label(status_pill_text()),
      layout_.status_strip));
  // The panel starts below the tab strip, so its bounds do not overlap the tab list.
  const double panel_top = layout_.content.y0 + layout_.chrome.tab_strip_height;
  AccessNode tab_panel =
      AccessNode("db.tab-panel", AccessRole::TabPanel)
          .with_label(std::string(kTabLabels[static_cast<std::size_t>(session_.selected_tab)]))
          .with_children(std::move(panel));
  tab_panel.bounds = Rect{layout_.content.x0, panel_top, layout_.content.x1, layout_.content.y1};
  // The whole panel reports busy while a statement runs, not only the run button.
  tab_panel.states.busy = running;

  AccessNode workspace = with_bounds(
      AccessNode("db.workspace", AccessRole::Group)
          .with_label("Database workspace")
          .with_children({with_bounds(AccessNode("db.tabs", AccessRole::TabList)
                                          .with_label("Workspace views")
                                          .with_children(std::move(tabs)),
                                      union_of(layout_.tab_hits)),
                          std::move(tab_panel)}),
      layout_.content);

  std::vector<AccessNode> root_children;
  // The sidebar node is built in any case but is only attached while the sidebar is visible.
  if (sidebar_visible()) {
    root_children.push_back(std::move(sidebar));
  }
  root_children.push_back(std::move(workspace));
  if (sidebar_toggle_visible()) {
    AccessNode toggle = action_node("db.sidebar.toggle", AccessRole::ToggleButton,
                                    "Toggle database navigator");
    // The toggle reads as checked whenever sidebar_target() is above 0.5.
    toggle.states.checked = sidebar_target() > 0.5;
    toggle.states.focusable = true;
    toggle.states.focused = focus_.stop == FocusStop::SidebarToggle;
    toggle.bounds = layout_.toggle;
    root_children.push_back(std::move(toggle));
  }
  // The root has an empty id, so it is not one of the named action targets.
  AccessNode root = AccessNode("", AccessRole::Application)
                        .with_label("Database Client")
                        .with_description("Collaborative database connections and SQL workspace")
                        .with_children(std::move(root_children));
  root.bounds = layout_.app;
  return root;
}

}  // namespace db_client
