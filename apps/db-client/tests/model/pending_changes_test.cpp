/*
 * Checks PendingChanges, the undoable record of edits to rows that were read and to new rows.
 * state() flattens changed_rows, new_rows and count() into one string, so whole states can be
 * compared. The undo test saves a state after every edit, then undoes step by step and expects
 * each earlier state in turn. The refusal test checks that refused edits leave the state
 * unchanged.
 */
#include "model/pending_changes.h"

#include <gtest/gtest.h>

namespace db_client {
namespace {

const ResultRow kRow0 = {std::int64_t{1}, std::string("a"), NullCell{}};
const ResultRow kRow1 = {std::int64_t{2}, std::string(""), std::string("b")};

// Every pending value as text, to compare whole states after each step.
std::string state(const PendingChanges& changes) {
  std::string text;
  for (const auto& [row_number, row] : changes.changed_rows()) {
    text += "row " + std::to_string(row_number) + (row.deleted ? " deleted" : "") + ":";
    for (const auto& [column, value] : row.cells) {
      // NULL is printed bare and every other value is quoted, so NULL and the empty string ('')
      // stay distinct.
      text += " " + std::to_string(column) + "=" +
              (std::holds_alternative<NullCell>(value) ? "NULL" : "'" + cell_text(value) + "'");
    }
    text += "; ";
  }
  for (const auto& cells : changes.new_rows()) {
    text += "new:";
    for (const NewCell& cell : cells) {
      text += std::holds_alternative<DefaultValue>(cell)
                  ? " DEFAULT"
                  : " '" + cell_text(std::get<CellValue>(cell)) + "'";
    }
    text += "; ";
  }
  // The step results show what count() counts. In states[4] it is 3 for three changed cells, a
  // deleted row counts 1, and a new row counts 1.
  return text + "count " + std::to_string(changes.count());
}

TEST(PendingChanges, EveryStepUndoesBackToTheStateBeforeIt) {
  PendingChanges changes(3);
  std::vector<std::string> states = {state(changes)};
  const auto step = [&](auto&& edit) {
    edit();
    states.push_back(state(changes));
  };
  // The same cell is set twice, and states[4] keeps only 'c'. Undo must still pass back through
  // 'b'.
  step([&] { changes.set_cell(0, kRow0, 1, std::string("b")); });
  step([&] { changes.set_cell(0, kRow0, 1, std::string("c")); });
  step([&] { changes.set_cell(0, kRow0, 2, std::string("")); });   // NULL -> empty string
  step([&] { changes.set_cell(1, kRow1, 1, NullCell{}); });        // empty string -> NULL
  // Setting a cell back to the value read drops it from the pending cells. Once row 0 has no cells
  // left, it leaves changed_rows, as states[6] shows.
  step([&] { changes.set_cell(0, kRow0, 1, std::string("a")); });  // back to the value read
  step([&] { changes.set_cell(0, kRow0, 2, NullCell{}); });        // row 0 has nothing left
  // Deleting a row discards its pending cell edits: states[7] shows row 1 with no cells.
  step([&] { changes.mark_deleted(1, kRow1); });
  step([&] { changes.add_row(); });
  step([&] { changes.set_new_cell(0, 1, CellValue(std::string("x"))); });
  // A new row given one value fills its remaining columns with DEFAULT. remove_new_row(0) then
  // drops the earlier new row, leaving '9' DEFAULT DEFAULT.
  step([&] { changes.add_row({CellValue(std::int64_t{9})}); });
  step([&] { changes.remove_new_row(0); });

  EXPECT_EQ(states[4], "row 0: 1='c' 2=''; row 1: 1=NULL; count 3");
  EXPECT_EQ(states[6], "row 1: 1=NULL; count 1");
  EXPECT_EQ(states[7], "row 1 deleted:; count 1");
  EXPECT_EQ(states.back(), "row 1 deleted:; new: '9' DEFAULT DEFAULT; count 2");
  // Each undo returns true and restores the state saved before its step. Once all steps are
  // undone, undo returns false and nothing is pending.
  for (std::size_t index = states.size() - 1; index > 0; --index) {
    ASSERT_TRUE(changes.undo());
    EXPECT_EQ(state(changes), states[index - 1]) << "undoing step " << index;
  }
  EXPECT_FALSE(changes.undo());
  EXPECT_TRUE(changes.empty());
}

// Each refusal is returned as an EditRefusal. Row 4 is deleted. Column 3 is out of range for 3
// columns, whichever row is named. There is no new row 0. The final state shows none of these
// edits took effect.
TEST(PendingChanges, RefusesEditsOfDeletedRowsAndMissingCells) {
  PendingChanges changes(3);
  changes.mark_deleted(4, kRow0);
  EXPECT_EQ(changes.set_cell(4, kRow0, 1, std::string("x")), EditRefusal::RowDeleted);
  EXPECT_EQ(changes.set_cell(5, kRow0, 3, std::string("x")), EditRefusal::NoSuchColumn);
  EXPECT_EQ(changes.set_new_cell(0, 0, DefaultValue{}), EditRefusal::NoSuchRow);
  EXPECT_EQ(changes.remove_new_row(0), EditRefusal::NoSuchRow);
  EXPECT_EQ(state(changes), "row 4 deleted:; count 1");
}

}  // namespace
}  // namespace db_client
