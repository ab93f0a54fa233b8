// Editing the Data tab's rows: the table the changes belong to, the rows the grid shows with
// the pending changes laid over them, the edit operations (a cell, NULL, new and duplicated
// rows, rows to delete, undo), Review, Apply on the worker and its answer. The bar, the cell
// editor's input and the review card are table_edits_view.cpp's.
#include <algorithm>
#include <utility>

#include "app/db_client_app.h"
#include "model/count_text.h"
#include "model/edited_value.h"
#include "model/row_identity.h"

namespace db_client {

std::string pending_changes_text(std::size_t count) {
  return grouped_count(count) + (count == 1 ? " pending change" : " pending changes");
}

namespace {

// Gives "schema.table" with no quoting, for the status text and the bar's title.
std::string table_name(const TableRef& table) {
  return table.schema + "." + table.table;
}

}  // namespace

// Keeps the editing state in step with the session's selected table. It releases and then sets the
// hold on that table, and it keeps pending changes untouched while they belong to the selection.
// Otherwise it rebuilds the refusal reason, or the edit target, from the catalog's relation and
// the active profile's engine.
void DbClientApp::follow_edited_table() {
  TableEditing& editing = table_editing_;
  // Catalog ids are compared as growing numbers: the hold ends as soon as a catalog newer than the
  // one shown at Apply has been installed.
  if (editing.held_through_catalog && session_.catalog_id > *editing.held_through_catalog) {
    editing.held_through_catalog.reset();
  }
  // The selection is held while there are changes, while an Apply is in flight, or while the
  // post-Apply catalog is still awaited.
  session_.hold_selected_table =
      !editing.changes.empty() || editing.applying != 0 || editing.held_through_catalog.has_value();
  const ConnectionProfile* profile = session_.active();
  // Pending changes on the same table keep their target and columns, so the edits stay matched to
  // the columns they were made against.
  if (!editing.changes.empty() && editing.table == session_.selected_table) {
    return;
  }
  // A different table, or a target that was refused before, starts afresh. The generation bump
  // makes refresh_shown_rows drop the old overlay.
  if (editing.table != session_.selected_table || editing.target.has_value() == false) {
    editing.changes = PendingChanges();
    editing.editing.reset();
    editing.review_open = false;
    ++editing.generation;
  }
  editing.table = session_.selected_table;
  editing.columns.clear();
  const CatalogRelation* relation =
      session_.selected_table ? find_relation(session_.catalog, session_.selected_table->schema,
                                              session_.selected_table->table)
                              : nullptr;
  // With no relation in the catalog (or no selection) or no active profile, the columns stay empty
  // and every edit is refused with this reason.
  if (relation == nullptr || profile == nullptr) {
    editing.target = std::unexpected(std::string("open a table on the Data tab first"));
    return;
  }
  editing.columns = relation->columns;
  // When row_identity finds no way to identify rows for this engine, its reason becomes the
  // refusal that editable_data_cell returns.
  auto identity = row_identity(*relation, profile->engine);
  if (!identity) {
    editing.target = std::unexpected(std::move(identity.error()));
  } else {
    EditTarget target{profile->engine,
                      session_.selected_table->schema,
                      session_.selected_table->table,
                      {},
                      {},
                      std::move(*identity)};
    for (const CatalogColumn& column : relation->columns) {
      target.columns.push_back(column.name);
      target.column_types.push_back(column.type_name);
    }
    if (target.identity.sqlite_rowid) {
      // The page's rows carry the rowid past their columns (TableQuery::row_id).
      target.columns.push_back(target.identity.columns.front());
      // The rowid gets an empty type so that column_types stays as long as columns.
      target.column_types.emplace_back();
    }
    editing.target = std::move(target);
  }
  // PendingChanges is sized by column count, so it is remade (empty) whenever that count differs,
  // for example after switching from a 3-column table to a 5-column one.
  if (editing.changes.column_count() != editing.columns.size()) {
    editing.changes = PendingChanges(editing.columns.size());
    ++editing.generation;
  }
}

// Display rows are the read page's rows followed by the new rows. The plain page is returned while
// there are no changes or before the overlay is built, and null when no page is loaded.
const QueryResult* DbClientApp::data_rows() const {
  if (!session_.table_page) {
    return nullptr;
  }
  const TableEditing& editing = table_editing_;
  return editing.changes.empty() || !editing.shown ? &*session_.table_page : &*editing.shown;
}

void DbClientApp::refresh_shown_rows() {
  TableEditing& editing = table_editing_;
  if (!session_.table_page) {
    editing.shown.reset();
    return;
  }
  // The overlay is rebuilt only when the edits (generation) or the page's rows
  // (table_rows_generation) have moved on since it was last built.
  if (editing.shown && editing.shown_generation == editing.generation &&
      editing.shown_rows_generation == session_.table_rows_generation) {
    return;
  }
  // The row count is measured before the overlay changes, so the grid's row order is rebuilt only
  // when rows appear or vanish.
  const std::size_t rows_before = data_rows()->rows.size();
  if (editing.changes.empty()) {
    editing.shown.reset();
  } else {
    QueryResult shown = *session_.table_page;
    for (const auto& [row_number, row] : editing.changes.changed_rows()) {
      // Changed rows are keyed by their absolute row number. With page_offset 100 and 50 rows
      // read, row 120 lands at index 20 and row 160 is left out.
      if (row_number < session_.page_offset ||
          row_number - session_.page_offset >= shown.rows.size()) {
        continue;
      }
      ResultRow& cells = shown.rows[row_number - session_.page_offset];
      for (const auto& [column, value] : row.cells) {
        // Cells beyond the row's width are skipped rather than written.
        if (column < cells.size()) {
          cells[column] = value;
        }
      }
    }
    for (const std::vector<NewCell>& cells : editing.changes.new_rows()) {
      ResultRow row;
      for (const NewCell& cell : cells) {
        // A new cell left at its default is shown as the text "DEFAULT".
        row.push_back(std::holds_alternative<DefaultValue>(cell) ? CellValue(std::string("DEFAULT"))
                                                                 : std::get<CellValue>(cell));
      }
      shown.rows.push_back(std::move(row));
    }
    editing.shown = std::move(shown);
  }
  editing.shown_generation = editing.generation;
  editing.shown_rows_generation = session_.table_rows_generation;
  if (data_rows()->rows.size() != rows_before ||
      data_grid_.row_order.size() != data_rows()->rows.size()) {
    data_grid_.rebuild_row_order(*data_rows());
  }
}

// The row here is a display row (an index into data_rows), not a grid position. Any row past the
// read page is a new row and is marked Added. A read row is looked up by its absolute number, and
// being deleted outranks being edited.
CellMark DbClientApp::data_cell_mark(std::size_t row, std::size_t column) const {
  const TableEditing& editing = table_editing_;
  if (editing.changes.empty() || !session_.table_page) {
    return CellMark::None;
  }
  const std::size_t read_rows = session_.table_page->rows.size();
  if (row >= read_rows) {
    return CellMark::Added;
  }
  const std::uint64_t row_number = session_.page_offset + row;
  if (editing.changes.is_deleted(row_number)) {
    return CellMark::Deleted;
  }
  return editing.changes.edited_cell(row_number, column) != nullptr ? CellMark::Edited
                                                                    : CellMark::None;
}

// The checks run in this order and the first failure is returned. New rows skip the deletion
// check, because they are removed rather than marked.
std::expected<void, std::string> DbClientApp::editable_data_cell(std::size_t row,
                                                                 std::size_t column) const {
  const TableEditing& editing = table_editing_;
  if (session_.selected_tab != WorkspaceTab::Data || !session_.table_page) {
    return std::unexpected(std::string("open a table on the Data tab first"));
  }
  if (!editing.target) {
    return std::unexpected(editing.target.error());
  }
  if (editing.applying != 0) {
    return std::unexpected(std::string("the pending changes are being applied"));
  }
  if (column >= editing.columns.size()) {
    return std::unexpected(std::string("select a cell on the Data tab first"));
  }
  // A column that read_only_reason refuses gives that reason as the refusal.
  if (std::optional<std::string> reason = read_only_reason(editing.columns[column])) {
    return std::unexpected(std::move(*reason));
  }
  if (row < session_.table_page->rows.size() &&
      editing.changes.is_deleted(session_.page_offset + row)) {
    return std::unexpected(std::string("the row is marked for deletion: undo that first"));
  }
  return {};
}

// For a page of 50 read rows, display row 52 is new row 2. A read row's change is recorded against
// its absolute number together with the row's cells as read.
std::expected<void, std::string> DbClientApp::set_data_cell(std::size_t row, std::size_t column,
                                                            CellValue value) {
  if (auto editable = editable_data_cell(row, column); !editable) {
    return editable;
  }
  TableEditing& editing = table_editing_;
  const std::size_t read_rows = session_.table_page->rows.size();
  if (row >= read_rows) {
    editing.changes.set_new_cell(row - read_rows, column, std::move(value));
  } else {
    editing.changes.set_cell(session_.page_offset + row, session_.table_page->rows[row], column,
                             std::move(value));
  }
  ++editing.generation;
  return {};
}

// Maps the selection's grid position through row_order to a display row, because the grid can show
// rows in another order.
std::optional<GridCell> DbClientApp::active_data_cell() const {
  if (session_.selected_tab != WorkspaceTab::Data || !data_grid_.selection) {
    return std::nullopt;
  }
  const GridCell active = data_grid_.selection->active;
  if (active.row >= data_grid_.row_order.size()) {
    return std::nullopt;
  }
  return GridCell{data_grid_.row_order[active.row], active.column};
}

std::expected<void, std::string> DbClientApp::begin_cell_edit() {
  const std::optional<GridCell> cell = active_data_cell();
  if (!cell) {
    return std::unexpected(std::string("select a cell on the Data tab first"));
  }
  if (auto editable = editable_data_cell(cell->row, cell->column); !editable) {
    return editable;
  }
  const QueryResult* rows = data_rows();
  const ResultRow& row = rows->rows[cell->row];
  const CellValue current = cell->column < row.size() ? row[cell->column] : CellValue(NullCell{});
  TableEditing& editing = table_editing_;
  // A Boolean cell is toggled at once through set_data_cell, and no editor is opened for it.
  if (editing.columns[cell->column].kind == ColumnKind::Boolean) {
    return set_data_cell(cell->row, cell->column, toggled_boolean(current, editing.target->engine));
  }
  // A new cell still at DEFAULT opens with empty text, as NULL does, instead of showing the
  // "DEFAULT" placeholder from the overlay.
  const bool is_new_default =
      cell->row >= session_.table_page->rows.size() &&
      data_cell_mark(cell->row, cell->column) == CellMark::Added &&
      std::holds_alternative<DefaultValue>(
          editing.changes.new_rows()[cell->row - session_.table_page->rows.size()][cell->column]);
  editing.editing = TableEditing::Editing{cell->row, cell->column, {}};
  editing.input.set_text(std::holds_alternative<NullCell>(current) || is_new_default
                             ? std::string()
                             : cell_text(current));
  editing.input.select_all();
  editing.input.set_focused(true);
  return {};
}

void DbClientApp::check_cell_edit() {
  TableEditing& editing = table_editing_;
  if (!editing.editing) {
    return;
  }
  // Re-parses the text on every change. An empty refusal means the text is accepted.
  auto value = edited_value(editing.input.text(), editing.columns[editing.editing->column]);
  editing.editing->refusal = value ? std::string() : value.error();
}

bool DbClientApp::commit_cell_edit() {
  TableEditing& editing = table_editing_;
  if (!editing.editing) {
    return false;
  }
  auto value = edited_value(editing.input.text(), editing.columns[editing.editing->column]);
  // A refused text keeps the editor open and the refusal shown, and false is returned.
  if (!value) {
    editing.editing->refusal = value.error();
    return false;
  }
  // The cell is copied first, because close_cell_edit resets `editing`.
  const TableEditing::Editing cell = *editing.editing;
  close_cell_edit();
  if (auto set = set_data_cell(cell.row, cell.column, std::move(*value)); !set) {
    // Even if the value is refused at this point, the editor stays closed and the refusal moves to
    // the status.
    session_.status = StatusError{set.error()};
  }
  return true;
}

void DbClientApp::close_cell_edit() {
  table_editing_.editing.reset();
  table_editing_.input.set_focused(false);
  // Focus returns to the grid.
  set_focus({FocusStop::Grid, 0});
}

std::expected<void, std::string> DbClientApp::set_active_cells_null() {
  if (!data_grid_.selection) {
    return std::unexpected(std::string("select a cell on the Data tab first"));
  }
  const GridRange range = data_grid_.selection->range();
  // Each grid position in the range is mapped to its display row. The loop stops at the first cell
  // refused, and the cells before it in the range stay set to NULL.
  for (std::size_t row = range.first_row; row <= range.last_row; ++row) {
    for (std::size_t column = range.first_column; column <= range.last_column; ++column) {
      if (row >= data_grid_.row_order.size()) {
        continue;
      }
      if (auto set = set_data_cell(data_grid_.row_order[row], column, NullCell{}); !set) {
        return set;
      }
    }
  }
  return {};
}

std::expected<void, std::string> DbClientApp::add_data_row(bool duplicate) {
  TableEditing& editing = table_editing_;
  // The refusal for cell (0, 0) stops the add only when no columns are known, so a read-only first
  // column alone does not prevent adding rows.
  if (auto editable = editable_data_cell(0, 0); !editable && editing.columns.empty()) {
    return editable;
  }
  if (!editing.target) {
    return std::unexpected(editing.target.error());
  }
  // Every cell starts at DEFAULT.
  std::vector<NewCell> cells(editing.columns.size(), DefaultValue{});
  if (duplicate) {
    const std::optional<GridCell> cell = active_data_cell();
    if (!cell) {
      return std::unexpected(std::string("select the row to duplicate first"));
    }
    const ResultRow& row = data_rows()->rows[cell->row];
    for (std::size_t column = 0; column < cells.size() && column < row.size(); ++column) {
      // The key and binary columns keep their defaults: a copied key would only collide.
      const bool key =
          std::ranges::find(editing.target->identity.columns, editing.columns[column].name) !=
          editing.target->identity.columns.end();
      // Copying from a read row takes only the editable columns that are not keys. Copying from a
      // new row takes its cells as they stand, DEFAULT included, for every column except the keys.
      if (!key && !read_only_reason(editing.columns[column]) &&
          data_cell_mark(cell->row, column) != CellMark::Added) {
        cells[column] = row[column];
      } else if (!key && cell->row >= session_.table_page->rows.size()) {
        cells[column] =
            editing.changes.new_rows()[cell->row - session_.table_page->rows.size()][column];
      }
    }
  }
  // refresh_shown_rows runs first so that row_order already holds the new display row (read rows
  // plus `added`) before it is found, selected and revealed.
  const std::size_t added = editing.changes.add_row(std::move(cells));
  ++editing.generation;
  refresh_shown_rows();
  const std::size_t shown_row = session_.table_page->rows.size() + added;
  const auto position = std::ranges::find(data_grid_.row_order, shown_row);
  const GridCell target{static_cast<std::size_t>(position - data_grid_.row_order.begin()), 0};
  data_grid_.select_cell(target, false);
  data_grid_.reveal(target);
  return {};
}

std::expected<void, std::string> DbClientApp::delete_selected_rows() {
  TableEditing& editing = table_editing_;
  if (!data_grid_.selection || !session_.table_page) {
    return std::unexpected(std::string("select the rows to delete first"));
  }
  if (!editing.target) {
    return std::unexpected(editing.target.error());
  }
  const GridRange range = data_grid_.selection->range();
  std::vector<std::size_t> new_rows;
  for (std::size_t row = range.first_row; row <= range.last_row; ++row) {
    if (row >= data_grid_.row_order.size()) {
      continue;
    }
    const std::size_t shown = data_grid_.row_order[row];
    // New rows are removed outright, while read rows are marked with their read cells so their
    // delete statement can be built.
    if (shown >= session_.table_page->rows.size()) {
      new_rows.push_back(shown - session_.table_page->rows.size());
    } else {
      editing.changes.mark_deleted(session_.page_offset + shown, session_.table_page->rows[shown]);
    }
  }
  // From the last, so the indexes of the others stay put.
  for (auto row = new_rows.rbegin(); row != new_rows.rend(); ++row) {
    editing.changes.remove_new_row(*row);
  }
  ++editing.generation;
  return {};
}

bool DbClientApp::undo_pending_change() {
  TableEditing& editing = table_editing_;
  // Nothing is undone while an Apply is in flight or when there is nothing left to undo.
  if (editing.applying != 0 || !editing.changes.undo()) {
    return false;
  }
  ++editing.generation;
  return true;
}

std::expected<void, std::string> DbClientApp::discard_pending_changes() {
  TableEditing& editing = table_editing_;
  if (editing.applying != 0) {
    return std::unexpected(std::string("the pending changes are being applied"));
  }
  if (editing.changes.empty()) {
    return std::unexpected(std::string("there are no pending changes to discard"));
  }
  editing.changes.clear();
  editing.editing.reset();
  editing.review_open = false;
  ++editing.generation;
  return {};
}

std::expected<std::vector<EditStatement>, std::string> DbClientApp::pending_statements() const {
  const TableEditing& editing = table_editing_;
  if (!editing.target) {
    return std::unexpected(editing.target.error());
  }
  return edit_statements(*editing.target, editing.changes);
}

// Without a target, the review shows the refusal reason itself.
std::string DbClientApp::pending_review() const {
  auto statements = pending_statements();
  if (!statements) {
    return statements.error();
  }
  return review_text(*statements, table_editing_.target->engine);
}

std::expected<void, std::string> DbClientApp::apply_pending_changes() {
  TableEditing& editing = table_editing_;
  if (editing.changes.empty()) {
    return std::unexpected(std::string("there are no pending changes to apply"));
  }
  if (editing.applying != 0) {
    return std::unexpected(std::string("the pending changes are being applied"));
  }
  auto statements = pending_statements();
  if (!statements) {
    return std::unexpected(std::move(statements.error()));
  }
  const bool deletes = std::ranges::any_of(*statements, [](const EditStatement& statement) {
    return statement.kind == EditKind::Delete;
  });
  // When the statements delete rows, the first call only raises the confirmation and reports
  // success without sending anything. The next call, with confirming_apply set, sends them.
  if (deletes && !editing.confirming_apply) {
    // Deleting rows is asked about as a destructive statement is.
    editing.confirming_apply = true;
    set_pending_confirmation(review_text(*statements, editing.target->engine));
    return {};
  }
  editing.confirming_apply = false;
  const ConnectionProfile* profile = session_.active();
  if (profile == nullptr) {
    return std::unexpected(std::string("connect to the database first"));
  }
  // The edits freeze from here on: while `applying` is nonzero, editing, undo and discard all
  // refuse.
  editing.editing.reset();
  editing.review_open = false;
  // Request ids come from a pre-incremented counter, so the first is 1 and none is 0, the value
  // that means "no Apply".
  editing.applying = ++editing.last_request;
  ++session_.user_replies_owed;
  session_.status = StatusWorking{"Saving " + pending_changes_text(editing.changes.count()) + "…"};
  session_.worker.send(ApplyTableEdits{std::move(*statements), profile->id, editing.applying});
  return {};
}

void DbClientApp::apply_table_edits_applied(TableEditsApplied reply) {
  TableEditing& editing = table_editing_;
  const ConnectionProfile* profile = session_.active();
  // A reply to an older request, or to a connection other than the active one, is ignored.
  if (reply.request_id != editing.applying || profile == nullptr ||
      profile->id != reply.connection_id) {
    return;
  }
  editing.applying = 0;
  if (reply.connection_lost) {
    // A lost connection is passed to the session as a lost statement, so the session handles it
    // the same way.
    SqlFinished lost{std::unexpected(reply.outcome.error().message), reply.connection_id};
    lost.connection_lost = true;
    session_.apply_statement_state(lost);
  }
  if (!reply.outcome) {
    // Every edit is kept, so the user can reload, fix and apply again; whoever was leaving
    // stays to see why.
    after_apply_.reset();
    session_.status = StatusError{reply.outcome.error().message};
    return;
  }
  // The count and the table name are read before the changes are cleared, for the status text.
  const std::size_t saved = editing.changes.count();
  const std::string name = editing.table ? table_name(*editing.table) : std::string();
  editing.changes.clear();
  ++editing.generation;
  // When a catalog reload follows, the selection stays held until a catalog newer than the current
  // one arrives (see follow_edited_table).
  if (reply.catalog_follows) {
    editing.held_through_catalog = session_.catalog_id;
  }
  session_.load_table_page();
  session_.status = StatusInformation{"Saved " + grouped_count(saved) +
                                      (saved == 1 ? " change to " : " changes to ") + name};
  if (after_apply_) {
    // A leave that waited for this Apply goes ahead only after a successful save.
    leave_for(*std::exchange(after_apply_, std::nullopt));
  }
}

// Staying on the table the changes belong to needs no question and returns false. Any other table
// goes through ask_before_leaving.
bool DbClientApp::keeps_pending_table(std::string_view schema, std::string_view table) {
  if (table_editing_.table && table_editing_.table->schema == schema &&
      table_editing_.table->table == table) {
    return false;
  }
  return ask_before_leaving(OpenTable{std::string(schema), std::string(table)});
}

// For example: "3 pending changes on main.tracks".
std::string DbClientApp::pending_changes_title() const {
  const TableEditing& editing = table_editing_;
  return pending_changes_text(editing.changes.count()) + " on " +
         (editing.table ? table_name(*editing.table) : std::string("the table"));
}

}  // namespace db_client
