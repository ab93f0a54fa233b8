// The Data tab's editing state: the table its pending changes belong to, how its rows are
// found (or why they are read-only), the changes, the in-place cell editor, the rows the grid
// shows with the changes laid over the window, and the Apply in flight.
//
// States: no changes --edit--> pending (the bar shows) --Apply--> applying (ApplyTableEdits
// sent; edits frozen) --applied--> no changes (the page is read again) | --failed--> pending
// (the failure in the status, every edit kept). Discard and undoing the last step go back to
// no changes. While changes are pending the table, the connection and its page stay put.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "framework/ui/geometry.h"
#include "framework/ui/text_input.h"
#include "grid/grid_state.h"
#include "model/edit_statements.h"
#include "model/query_result.h"
#include "session/db_session.h"

namespace db_client {

// The semantic actions (and accessibility ids) of the pending-changes bar and the review.
inline constexpr std::string_view kReviewChangesAction = "db.data.review";
inline constexpr std::string_view kApplyChangesAction = "db.data.apply";
inline constexpr std::string_view kDiscardChangesAction = "db.data.discard";
inline constexpr std::string_view kCellEditorId = "db.data.cell-editor";

struct TableEditing {
  std::optional<TableRef> table;  // the table the changes belong to
  // How its rows are found, or why they cannot be edited.
  std::expected<EditTarget, std::string> target = std::unexpected(std::string());
  std::vector<CatalogColumn> columns;  // the catalog's columns, in cell order
  PendingChanges changes;
  std::uint64_t applying = 0;    // the ApplyTableEdits in flight (its request id); 0: none
  std::uint64_t last_request = 0;
  std::uint64_t generation = 0;  // advanced by every change of `changes`
  // After a saved Apply: the catalog id shown then; the selection stays held
  // (DbSession::hold_selected_table) until the reload with the new row counts is installed.
  std::optional<std::uint64_t> held_through_catalog;
  // The cell being edited (display row, column) and why its text is refused, if it is.
  struct Editing {
    std::size_t row = 0;
    std::size_t column = 0;
    std::string refusal;
  };
  std::optional<Editing> editing;
  wexo_ui::TextInput input = wexo_ui::TextInput::local().with_id(std::string(kCellEditorId));
  bool review_open = false;
  // Whether the destructive confirmation card stands for this Apply (it deletes rows).
  bool confirming_apply = false;
  // The window with the changes laid over it and the new rows after it, for the generations
  // it was built from.
  std::optional<QueryResult> shown;
  std::uint64_t shown_generation = 0;
  std::uint64_t shown_rows_generation = 0;
  // Where the bar's texts were painted, for presses.
  wexo_ui::Rect bar, review_hit, apply_hit, discard_hit, review_card;
};

// "1 pending change", "N pending changes".
std::string pending_changes_text(std::size_t count);

}  // namespace db_client
