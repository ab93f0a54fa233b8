// The edits the user has made to a table's rows and not yet applied: changed cells of rows
// that were read, new rows, and rows to delete; undone one step at a time, newest first.
//
// Rows that were read are named by their row number in the table's read order (from 0), and
// keep a copy of the row as it was read: the statements find the row by its key values and
// compare the original values of the edited columns, so the copy must be the row as read,
// never as edited. NULL (NullCell) and the empty string are different values throughout.
//
// Invariants: every row in changed_rows() has at least one edited cell or is marked deleted;
// a deleted row has no edited cells; an edited cell never equals the value read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <variant>
#include <vector>

#include "model/query_result.h"

namespace db_client {

// A new row's cell left to the column's default.
struct DefaultValue {
  friend bool operator==(DefaultValue, DefaultValue) = default;
};
using NewCell = std::variant<DefaultValue, CellValue>;

// A row that was read, with what is pending for it.
struct ChangedRow {
  ResultRow original;                      // as read
  std::map<std::size_t, CellValue> cells;  // column index -> new value
  bool deleted = false;
};

// Why an edit was refused.
enum class EditRefusal : std::uint8_t { None, RowDeleted, NoSuchColumn, NoSuchRow };

class PendingChanges {
 public:
  // Rows hold `column_count` cells.
  explicit PendingChanges(std::size_t column_count = 0) : column_count_(column_count) {}

  // Sets cell `column` of the read row `row_number` (read as `original`) to `value`; a value
  // equal to the one read drops the edit. Refused on a row marked deleted.
  EditRefusal set_cell(std::uint64_t row_number, const ResultRow& original, std::size_t column,
                       CellValue value);
  // Marks the read row for deletion, dropping its edited cells (undo brings them back).
  void mark_deleted(std::uint64_t row_number, const ResultRow& original);

  // Appends a new row (every cell DEFAULT, or `cells`) and answers its index.
  std::size_t add_row();
  std::size_t add_row(std::vector<NewCell> cells);
  EditRefusal set_new_cell(std::size_t new_row, std::size_t column, NewCell value);
  // Drops a new row that was never applied.
  EditRefusal remove_new_row(std::size_t new_row);

  // Reverts the newest step still pending; false when there is none.
  bool undo();
  void clear();

  bool empty() const { return rows_.empty() && new_rows_.empty(); }
  // Edited cells, plus rows to delete, plus new rows.
  std::size_t count() const;
  std::size_t column_count() const { return column_count_; }

  const std::map<std::uint64_t, ChangedRow>& changed_rows() const { return rows_; }
  const std::vector<std::vector<NewCell>>& new_rows() const { return new_rows_; }
  // The pending value of a read row's cell, or null when it is not edited.
  const CellValue* edited_cell(std::uint64_t row_number, std::size_t column) const;
  bool is_deleted(std::uint64_t row_number) const;

 private:
  // What one step changed, enough to put it back.
  struct CellStep {
    std::uint64_t row_number = 0;
    std::size_t column = 0;
    std::optional<CellValue> previous;  // none: the cell was not edited
    // The row as read, when this step left the row with nothing pending (its entry dropped).
    std::optional<ResultRow> dropped_original;
  };
  struct DeleteStep {
    std::uint64_t row_number = 0;
    std::map<std::size_t, CellValue> dropped_cells;
  };
  struct AddStep {};
  struct NewCellStep {
    std::size_t new_row = 0;
    std::size_t column = 0;
    NewCell previous;
  };
  struct RemoveNewRowStep {
    std::size_t new_row = 0;
    std::vector<NewCell> cells;
  };
  using Step = std::variant<CellStep, DeleteStep, AddStep, NewCellStep, RemoveNewRowStep>;

  void revert(CellStep& step);
  void revert(DeleteStep& step);
  void revert(AddStep& step);
  void revert(NewCellStep& step);
  void revert(RemoveNewRowStep& step);
  // Drops the entry of a read row that no longer has anything pending, answering the row
  // as read then.
  std::optional<ResultRow> forget_if_unchanged(std::uint64_t row_number);

  std::size_t column_count_ = 0;
  std::map<std::uint64_t, ChangedRow> rows_;
  std::vector<std::vector<NewCell>> new_rows_;
  std::vector<Step> steps_;  // oldest first
  std::size_t edited_cells_ = 0;
  std::size_t deleted_rows_ = 0;
};

}  // namespace db_client
