/*
 * Records edits to read rows, deletions and new rows, with an undo history. rows_ maps a row
 * number to a ChangedRow holding the row as read, its edited cells and a deleted flag. An entry
 * exists only while it holds something: forget_if_unchanged drops it once it has no cells and is
 * not deleted. Each call that records a change pushes one step holding what it replaced, and undo
 * pops the newest and hands it to the matching revert overload. edited_cells_ and deleted_rows_
 * are running counts kept in step with rows_, so count() needs no walk.
 */
#include "model/pending_changes.h"

#include <utility>

namespace db_client {

EditRefusal PendingChanges::set_cell(std::uint64_t row_number, const ResultRow& original,
                                     std::size_t column, CellValue value) {
  if (column >= column_count_ || column >= original.size()) {
    return EditRefusal::NoSuchColumn;
  }
  // The first touch of a row snapshots it as read; later edits keep that snapshot, which the
  // statements compare against.
  auto [entry, inserted] = rows_.try_emplace(row_number);
  ChangedRow& row = entry->second;
  if (inserted) {
    row.original = original;
  } else if (row.deleted) {
    return EditRefusal::RowDeleted;
  }
  CellStep step{row_number, column, std::nullopt, std::nullopt};
  // Any earlier edit of the cell is taken out first, so the count stays right and undo can restore
  // it.
  if (const auto edited = row.cells.find(column); edited != row.cells.end()) {
    step.previous = std::move(edited->second);
    row.cells.erase(edited);
    --edited_cells_;
  }
  // A value equal to the original is not stored. Example: original 5 edited to 7 and then set back
  // to 5 removes the 7, stores nothing, and the row entry may be dropped.
  if (value != row.original[column]) {
    row.cells.emplace(column, std::move(value));
    ++edited_cells_;
  }
  // A dropped entry's original is kept in the step, so undo can recreate the entry.
  step.dropped_original = forget_if_unchanged(row_number);
  steps_.emplace_back(std::move(step));
  return EditRefusal::None;
}

void PendingChanges::mark_deleted(std::uint64_t row_number, const ResultRow& original) {
  auto [entry, inserted] = rows_.try_emplace(row_number);
  ChangedRow& row = entry->second;
  if (inserted) {
    row.original = original;
  } else if (row.deleted) {
    // Deleting a row twice does nothing and records no step.
    return;
  }
  // The row's edits leave the count and move into the step, so undoing the delete brings them
  // back.
  edited_cells_ -= row.cells.size();
  ++deleted_rows_;
  row.deleted = true;
  steps_.emplace_back(DeleteStep{row_number, std::exchange(row.cells, {})});
}

std::size_t PendingChanges::add_row() {
  return add_row(std::vector<NewCell>(column_count_, DefaultValue{}));
}

std::size_t PendingChanges::add_row(std::vector<NewCell> cells) {
  // A shorter list is padded with DefaultValue, a longer one is cut to column_count_.
  cells.resize(column_count_, DefaultValue{});
  new_rows_.push_back(std::move(cells));
  steps_.emplace_back(AddStep{});
  return new_rows_.size() - 1;
}

EditRefusal PendingChanges::set_new_cell(std::size_t new_row, std::size_t column, NewCell value) {
  if (new_row >= new_rows_.size()) {
    return EditRefusal::NoSuchRow;
  }
  if (column >= column_count_) {
    return EditRefusal::NoSuchColumn;
  }
  NewCell& cell = new_rows_[new_row][column];
  steps_.emplace_back(NewCellStep{new_row, column, std::exchange(cell, std::move(value))});
  return EditRefusal::None;
}

EditRefusal PendingChanges::remove_new_row(std::size_t new_row) {
  if (new_row >= new_rows_.size()) {
    return EditRefusal::NoSuchRow;
  }
  const auto position = new_rows_.begin() + static_cast<std::ptrdiff_t>(new_row);
  // Later new rows shift down one index; undo reinserts the row at the same index.
  steps_.emplace_back(RemoveNewRowStep{new_row, std::move(*position)});
  new_rows_.erase(position);
  return EditRefusal::None;
}

bool PendingChanges::undo() {
  if (steps_.empty()) {
    return false;
  }
  // The step is moved out before reverting, so revert may consume its contents.
  Step step = std::move(steps_.back());
  steps_.pop_back();
  std::visit([this](auto& taken) { revert(taken); }, step);
  return true;
}

void PendingChanges::clear() {
  rows_.clear();
  new_rows_.clear();
  steps_.clear();
  edited_cells_ = 0;
  deleted_rows_ = 0;
}

std::size_t PendingChanges::count() const {
  return edited_cells_ + deleted_rows_ + new_rows_.size();
}

const CellValue* PendingChanges::edited_cell(std::uint64_t row_number, std::size_t column) const {
  const auto row = rows_.find(row_number);
  if (row == rows_.end()) {
    return nullptr;
  }
  const auto cell = row->second.cells.find(column);
  return cell == row->second.cells.end() ? nullptr : &cell->second;
}

bool PendingChanges::is_deleted(std::uint64_t row_number) const {
  const auto row = rows_.find(row_number);
  return row != rows_.end() && row->second.deleted;
}

// Steps are reverted newest first, so the state each one recorded is the state it finds.
void PendingChanges::revert(CellStep& step) {
  auto entry = rows_.find(step.row_number);
  // A missing entry means this step dropped it, since newer steps are already undone; it is
  // rebuilt from the saved original.
  if (entry == rows_.end()) {
    entry = rows_.emplace(step.row_number, ChangedRow{std::move(*step.dropped_original), {}, false})
                .first;
  }
  ChangedRow& row = entry->second;
  if (row.cells.erase(step.column) > 0) {
    --edited_cells_;
  }
  if (step.previous) {
    row.cells.emplace(step.column, std::move(*step.previous));
    ++edited_cells_;
  }
  forget_if_unchanged(step.row_number);
}

void PendingChanges::revert(DeleteStep& step) {
  // A deleted row's entry is never forgotten, so it is still there.
  ChangedRow& row = rows_.at(step.row_number);
  row.deleted = false;
  --deleted_rows_;
  edited_cells_ += step.dropped_cells.size();
  row.cells = std::move(step.dropped_cells);
  forget_if_unchanged(step.row_number);
}

void PendingChanges::revert(AddStep&) {
  // Valid because steps undo newest first: the last new row is the one this step added.
  new_rows_.pop_back();
}

void PendingChanges::revert(NewCellStep& step) {
  new_rows_[step.new_row][step.column] = std::move(step.previous);
}

void PendingChanges::revert(RemoveNewRowStep& step) {
  new_rows_.insert(new_rows_.begin() + static_cast<std::ptrdiff_t>(step.new_row),
                   std::move(step.cells));
}

std::optional<ResultRow> PendingChanges::forget_if_unchanged(std::uint64_t row_number) {
  const auto row = rows_.find(row_number);
  if (row == rows_.end() || !row->second.cells.empty() || row->second.deleted) {
    return std::nullopt;
  }
  // The original is handed back for the step to keep, so undo can recreate the entry.
  ResultRow original = std::move(row->second.original);
  rows_.erase(row);
  return original;
}

}  // namespace db_client
