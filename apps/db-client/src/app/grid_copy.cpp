// Copying the grid's selection to the system clipboard, and the grid's context menu.
#include <QClipboard>
#include <QGuiApplication>
#include <QString>

#include "app/db_client_app.h"
#include "model/count_text.h"
#include "model/single_table.h"
#include "grid/cell_display.h"

namespace db_client {

namespace {

// One item of the grid's context menu. open_grid_menu pushes them in table order, and choosing one
// hands its action string to perform_grid_action.
struct MenuEntry {
  std::string_view label;
  std::string_view action;  // the semantic action the item performs
};

// The fixed items, in the order the menu shows them; the filter item is added after them only when
// filter_menu_label yields a label. Each action must be an id that perform_grid_action recognises,
// or choosing the item only closes the menu.
constexpr MenuEntry kMenuEntries[] = {
    {"Copy", "db.grid.copy"},
    {"Copy with column names", "db.grid.copy-with-header"},
    {"Copy as CSV", "db.grid.copy-csv"},
    {"Copy as JSON", "db.grid.copy-json"},
    {"Copy as SQL INSERT", "db.grid.copy-insert"},
    {"Copy as Markdown", "db.grid.copy-markdown"},
    {"Show whole value", "db.grid.value"},
    {"Export all rows to CSV", "db.export.all_rows"},
};

// The words the copy status line ends with. Both tab-separated formats share one name, so the
// status does not tell whether the header row was included.
std::string_view format_name(CopyFormat format) {
  switch (format) {
    case CopyFormat::Tsv:
    case CopyFormat::TsvWithHeader:
      return "tab-separated text";
    case CopyFormat::Csv:
      return "CSV";
    case CopyFormat::Json:
      return "JSON";
    case CopyFormat::SqlInsert:
      return "SQL INSERT";
    case CopyFormat::Markdown:
      return "Markdown";
  }
  return "text";
}

}  // namespace

// The dot-joined, quoted table an SQL INSERT copy writes into. There is none without an active
// connection. On the Data tab it is the selected table's schema and name; elsewhere it is the
// single table read by the query that produced the shown result.
std::optional<std::string> DbClientApp::insert_target() const {
  const ConnectionProfile* profile = session_.active();
  if (profile == nullptr) {
    return std::nullopt;
  }
  std::vector<std::string> parts;
  if (session_.selected_tab == WorkspaceTab::Data) {
    if (!session_.selected_table) {
      return std::nullopt;
    }
    parts = {session_.selected_table->schema, session_.selected_table->table};
  } else {
    // Searches newest first for the run whose generation is the shown result's and whose
    // connection is the active one. Example: entries (A, 5) and (B, 5) with B active give B's SQL.
    const auto ran = std::find_if(session_.recent_queries.rbegin(), session_.recent_queries.rend(),
                                  [&](const RecentQuery& entry) {
                                    return entry.result_generation == session_.result_generation &&
                                           entry.connection_id == profile->id;
                                  });
    if (ran == session_.recent_queries.rend()) {
      return std::nullopt;
    }
    std::optional<std::vector<std::string>> table = single_table_of(ran->sql);
    if (!table) {
      return std::nullopt;
    }
    parts = std::move(*table);
  }
  std::string quoted;
  for (const std::string& part : parts) {
    // The first part gets no dot because quoted is still empty. With parts {schema, table}, the
    // result is the quoted schema, then ".", then the quoted table, each quoted by the engine's
    // rules.
    quoted += (quoted.empty() ? "" : ".") + quoted_identifier(part, profile->engine);
  }
  return quoted;
}

// Returns an error instead of showing it, so each caller decides what a refusal looks like. The
// clipboard and status change only after the text is built.
std::expected<void, std::string> DbClientApp::copy_grid_selection(CopyFormat format) {
  const QueryResult* result = shown_grid_result();
  if (result == nullptr || !shown_grid().selection) {
    return std::unexpected(std::string("Nothing is selected to copy"));
  }
  const CopyTable table = selected_cells(shown_grid(), *result);
  std::string text;
  switch (format) {
    case CopyFormat::Tsv:
    case CopyFormat::TsvWithHeader:
      text = tsv_text(table, format == CopyFormat::TsvWithHeader);
      break;
    case CopyFormat::Csv:
      text = csv_text(table);
      break;
    case CopyFormat::Json:
      text = json_text(table);
      break;
    // The only format that can fail once a selection exists. If insert_target returns a value
    // there is an active profile, so active() is not null below.
    case CopyFormat::SqlInsert: {
      const std::optional<std::string> target = insert_target();
      if (!target) {
        return std::unexpected(
            std::string("Copy as SQL INSERT needs a table's rows or a result read from one table"));
      }
      text = insert_text(table, *target, session_.active()->engine);
      break;
    }
    case CopyFormat::Markdown:
      text = markdown_text(table);
      break;
  }
  QGuiApplication::clipboard()->setText(QString::fromStdString(text));
  // The count is of the copied table's rows, not its cells.
  session_.status = StatusInformation{"Copied " + counted(table.rows.size(), "row", "rows") + " as " +
                                      std::string(format_name(format))};
  return {};
}

// Only on the Data tab with a loaded page and a selection. The active cell's row is in display
// order and is mapped through row_order to the page's own row.
std::optional<std::string> DbClientApp::filter_menu_label() const {
  if (session_.selected_tab != WorkspaceTab::Data || !session_.table_page ||
      !data_grid_.selection) {
    return std::nullopt;
  }
  const GridCell active = data_grid_.selection->active;
  const QueryResult& page = *session_.table_page;
  // A row past the display order, or a column past the page's columns, gives no filter item.
  if (active.row >= data_grid_.row_order.size() || active.column >= page.columns.size()) {
    return std::nullopt;
  }
  const ResultRow& row = page.rows[data_grid_.row_order[active.row]];
  // A row shorter than the column list is read as NULL at that column, so the label uses IS NULL.
  const CellValue* cell = active.column < row.size() ? &row[active.column] : nullptr;
  const std::string& column = page.columns[active.column];
  if (cell == nullptr || std::holds_alternative<NullCell>(*cell)) {
    return "Filter rows where " + column + " IS NULL";
  }
  constexpr std::size_t kShownCharacters = 30;
  std::string value = cell_text(*cell);
  // kept is the byte length first_characters_bytes gives for 30 characters. The ellipsis is added
  // only when bytes were actually dropped.
  if (const std::size_t kept = first_characters_bytes(value, kShownCharacters); kept < value.size()) {
    value = value.substr(0, kept) + "…";
  }
  return "Filter rows where " + column + " = " + value;
}

void DbClientApp::open_grid_menu(wexo_ui::Point at) {
  // Rebuilt at every opening: the filter entry names the cell under the pointer. The
  // workspace is never moved once built, so the items may point back at it.
  grid_menu_ = wexo_ui::ContextMenu{"db.grid-menu"};
  // grid_menu_actions_ follows the menu's items index for index, and grid_menu_accessibility
  // relies on this to name each item by its action.
  grid_menu_actions_.clear();
  const auto add = [this](std::string label, std::string_view action) {
    grid_menu_.push(std::move(label), [this, action] { perform_grid_action(action); });
    grid_menu_actions_.push_back(action);
  };
  for (const MenuEntry& entry : kMenuEntries) {
    add(std::string(entry.label), entry.action);
  }
  if (std::optional<std::string> filter = filter_menu_label()) {
    add(std::move(*filter), kFilterByCellAction);
  }
  // Anchored to a one-pixel rectangle at the press point and placed within the content area.
  grid_menu_.open_anchored({at.x, at.y, at.x + 1.0, at.y + 1.0}, layout_.content);
}

// Renames each menu item to its action id, gives it its on-screen rectangle and marks it as an
// action target. The loop stops at the shorter of the two lists.
std::optional<wexo_ui::AccessNode> DbClientApp::grid_menu_accessibility() const {
  std::optional<wexo_ui::AccessNode> menu = grid_menu_.accessibility();
  if (!menu) {
    return std::nullopt;
  }
  for (std::size_t index = 0; index < grid_menu_actions_.size() && index < menu->children.size();
       ++index) {
    wexo_ui::AccessNode& item = menu->children[index];
    item.id = std::string(grid_menu_actions_[index]);
    item.bounds = grid_menu_.item_rect(index);
    item.states.action_target = true;
  }
  return menu;
}

}  // namespace db_client
