// What the Data tab shows of its pending changes and the input that edits them: the bar
// "N pending changes · Review · Apply · Discard", the in-place cell editor over its cell (its
// refusal below it), the review card with the exact statements, their keys and presses,
// their semantic actions and accessibility nodes.
#include <algorithm>

#include "app/db_client_app.h"
#include "app/paint_helpers.h"
#include "framework/ui/scene.h"
#include "framework/ui/surface.h"
#include "framework/ui/text_renderer.h"
#include "framework/ui/theme.h"

namespace db_client {
namespace {

using wexo_ui::AccessNode;
using wexo_ui::AccessRole;
using wexo_ui::Key;
using wexo_ui::NamedKey;
using wexo_ui::Rect;

// Lays out, paints and handles input for the Data tab's pending table edits. place_pending_bar
// reserves a strip at the bottom of the grid area while changes are pending or an apply is
// running. paint_table_edits draws the cell editor, that bar and the review card, and records each
// bar link's hit rectangle as it draws it. table_edit_event, table_edit_shortcut and data_edit_key
// route keys and pointer presses to the editing calls, with perform_table_edit_action as the
// shared entry for the bar's actions. append_table_edit_nodes builds accessibility nodes from the
// same rectangles, so both hit testing and accessibility follow the last paint.
constexpr double kBarHeight = 30.0;
constexpr double kBarTextSize = 13.0;
constexpr double kReviewTextSize = 12.0;

// True when no Control, Alt or Meta is held. Shift is allowed, so Shift+Enter still counts as
// plain here.
bool plain(const wexo_ui::KeyPress& press) {
  return !press.modifiers.control && !press.modifiers.alt && !press.modifiers.meta;
}

// Builds a focusable, actionable button node whose id is the given id; the callers pass the same
// action ids that perform_table_edit_action accepts.
AccessNode button_node(std::string_view id, std::string label, const Rect& bounds) {
  AccessNode node = AccessNode(std::string(id), AccessRole::Button).with_label(std::move(label));
  node.states.action_target = true;
  node.states.focusable = true;
  node.bounds = bounds;
  return node;
}

}  // namespace

// Returns the grid area minus the bar. The bar shows while changes are pending or while an apply
// is in flight (applying non-zero), so "Saving …" stays visible even once the change list is
// empty. Otherwise the bar is cleared so later hit tests and accessibility treat it as absent.
// Example: a grid area with y from 100 to 500 gives a bar from 470 to 500 and a grid from 100 to
// 470.
Rect DbClientApp::place_pending_bar(Rect grid_area) {
  TableEditing& editing = table_editing_;
  if (editing.changes.empty() && editing.applying == 0) {
    editing.bar = {};
    return grid_area;
  }
  editing.bar = Rect{grid_area.x0, grid_area.y1 - kBarHeight, grid_area.x1, grid_area.y1};
  grid_area.y1 -= kBarHeight;
  return grid_area;
}

// Paints the cell editor, then the bar, then the review card, so the card lands on top. Each paint
// recomputes the bar's hit rectangles, and table_edit_event tests those.
void DbClientApp::paint_table_edits(wexo_ui::DrawContext& context) {
  TableEditing& editing = table_editing_;
  const wexo_ui::ThemeColors& colors = context.theme.colors;
  if (editing.editing) {
    // The editor is drawn only while its cell is on screen. A cell scrolled away yields nullopt,
    // and the edit stays open but unseen.
    const std::optional<Rect> cell = data_cell_rect(editing.editing->row, editing.editing->column);
    if (cell) {
      editing.input.set_rect(*cell);
      editing.input.draw(context);
      if (!editing.editing->refusal.empty()) {
        // The refusal text sits 2 units below the cell's bottom edge, outside the cell, in the
        // danger colour.
        context.scene.draw_text_run({cell->x0, cell->y1 + 2.0}, editing.editing->refusal, 12.0,
                                    colors.danger);
      }
    }
  }
  if (!editing.bar.is_empty()) {
    context.scene.fill_rect(editing.bar, colors.surface);
    context.scene.stroke_line({editing.bar.x0, editing.bar.y0}, {editing.bar.x1, editing.bar.y0},
                              1.0, colors.warning);
    double x = editing.bar.x0 + 12.0;
    // Draws one label at the running x and advances x by the label's width. The returned hit box
    // pads 4 units on each side and spans the bar's full height.
    const auto part = [&](std::string_view label, wexo_ui::Color colour) {
      const wexo_ui::Size size = context.text.measure(label, kBarTextSize);
      const Rect hit{x - 4.0, editing.bar.y0, x + size.width + 4.0, editing.bar.y1};
      context.scene.draw_text_run({x, centred_y(editing.bar, size.height)}, label, kBarTextSize,
                                  colour);
      x += size.width;
      return hit;
    };
    // While applying, the count reads "Saving N …" and the Review, Apply and Discard links are not
    // drawn.
    const std::string count = editing.applying != 0
                                  ? "Saving " + pending_changes_text(editing.changes.count()) + "…"
                                  : pending_changes_text(editing.changes.count());
    part("\u270E " + count, colors.text);
    if (editing.applying == 0) {
      part(" · ", colors.text_muted);
      editing.review_hit = part("Review", colors.accent);
      part(" · ", colors.text_muted);
      editing.apply_hit = part("Apply", colors.accent);
      part(" · ", colors.text_muted);
      editing.discard_hit = part("Discard", colors.accent);
    }
  }
  // Cleared on every paint so that a closed card leaves no area for table_edit_event to hit.
  editing.review_card = {};
  if (editing.review_open && !editing.changes.empty()) {
    const Rect& grid = data_grid_.rect;
    // The card is inset 24 on every side of the data grid's rectangle.
    editing.review_card = grid.grown(-24.0, -24.0);
    wexo_ui::surface::card(context.scene, editing.review_card, 8.0, colors.code_surface,
                           context.theme);
    const std::string text = pending_review();
    double y = editing.review_card.y0 + 12.0;
    std::size_t start = 0;
    // Writes pending_review() one text line per row. It stops when the text ends or when y comes
    // within 16 of the card's bottom. Lines are elided to the card width minus both 12 insets, and
    // lines beginning with "--" are muted.
    while (start < text.size() && y < editing.review_card.y1 - 16.0) {
      // find returns npos on the last line, and min turns that into text.size(). start then
      // becomes size + 1, which ends the loop.
      const std::size_t end = std::min(text.find('\n', start), text.size());
      const std::string_view line(text.data() + start, end - start);
      const std::string shown =
          context.text.elide_to_width(line, kReviewTextSize, editing.review_card.width() - 24.0);
      context.scene.draw_text_run({editing.review_card.x0 + 12.0, y}, shown, kReviewTextSize,
                                  line.starts_with("--") ? colors.text_muted : colors.text);
      // The row pitch is the measured height of "Ag" plus 4.
      y += context.text.measure("Ag", kReviewTextSize).height + 4.0;
      start = end + 1;
    }
  }
}

// Maps a model row and column to the on-screen rectangle of that cell. The row's index in
// row_order gives its display position, which is offset by first_row. The left edge sums the
// widths of the preceding columns minus the horizontal scroll. Returns nullopt for an unknown row,
// an out-of-range column, or a row not wholly inside the cell area. A partly scrolled column is
// clipped to the area instead. Example: display 12, first_row 10, row_height 20 and cells.y0 50
// give top 90.
std::optional<Rect> DbClientApp::data_cell_rect(std::size_t row, std::size_t column) const {
  const GridState& grid = data_grid_;
  const auto position = std::ranges::find(grid.row_order, row);
  if (position == grid.row_order.end() || column >= grid.column_widths.size()) {
    return std::nullopt;
  }
  const auto display = static_cast<double>(position - grid.row_order.begin());
  const Rect cells = grid.cells_rect();
  const double top = cells.y0 + (display - static_cast<double>(grid.first_row)) * grid.row_height;
  double left = cells.x0 - grid.scroll_x;
  for (std::size_t index = 0; index < column; ++index) {
    left += grid.column_widths[index];
  }
  if (top < cells.y0 || top + grid.row_height > cells.y1) {
    return std::nullopt;
  }
  return Rect{std::max(left, cells.x0), top, std::min(left + grid.column_widths[column], cells.x1),
              top + grid.row_height};
}

// Handles Data tab key and pointer events for the editor, the bar and the review card. Returning
// nullopt means the event is not this view's and passes on. While an edit is open, every key press
// ends here, either in the editor's commands or in its line edit.
std::optional<wexo_ui::EventResult> DbClientApp::table_edit_event(
    const wexo_ui::InputEvent& event) {
  TableEditing& editing = table_editing_;
  if (session_.selected_tab != WorkspaceTab::Data) {
    return std::nullopt;
  }
  if (const auto* press = std::get_if<wexo_ui::KeyPress>(&event)) {
    if (editing.editing) {
      // Plain Enter and any Tab commit; the commit's result is ignored here. Escape drops the
      // edit. Enter with Control, Alt or Meta falls through to the line edit.
      if (plain(*press) && press->key == Key::named(NamedKey::Enter)) {
        static_cast<void>(commit_cell_edit());
        return wexo_ui::EventResult::Consumed;
      }
      if (press->key == Key::named(NamedKey::Escape)) {
        close_cell_edit();
        return wexo_ui::EventResult::Consumed;
      }
      if (press->key == Key::named(NamedKey::Tab)) {
        static_cast<void>(commit_cell_edit());
        return wexo_ui::EventResult::Consumed;
      }
      // Typing belongs to the editor: its line edit with a window, the model without one.
      const wexo_ui::EventResult typed = editing.input.handle_event(event);
      check_cell_edit();
      return typed;
    }
    // With no edit open, Escape only closes the review card; every other key passes on.
    if (editing.review_open && press->key == Key::named(NamedKey::Escape)) {
      editing.review_open = false;
      return wexo_ui::EventResult::Consumed;
    }
    return std::nullopt;
  }
  if (const auto* press = std::get_if<wexo_ui::PointerPress>(&event)) {
    // Presses inside the editor go to its line edit. A press anywhere else first tries to commit,
    // and closes the edit if the commit fails.
    if (editing.editing && editing.input.rect().contains(press->position)) {
      return editing.input.handle_event(event);
    }
    if (editing.editing && !commit_cell_edit()) {
      close_cell_edit();
    }
    // For anything other than a primary press inside the bar, a click on the open review card
    // closes it; otherwise the press passes on. A press outside the card leaves the card open.
    if (press->button != wexo_ui::PointerButton::Primary || editing.bar.is_empty() ||
        !editing.bar.contains(press->position)) {
      if (editing.review_open && editing.review_card.contains(press->position)) {
        editing.review_open = false;
        return wexo_ui::EventResult::Consumed;
      }
      return std::nullopt;
    }
    // A primary press inside the bar is always consumed, even when it falls between links.
    if (editing.review_hit.contains(press->position)) {
      static_cast<void>(perform_table_edit_action(kReviewChangesAction));
    } else if (editing.apply_hit.contains(press->position)) {
      static_cast<void>(perform_table_edit_action(kApplyChangesAction));
    } else if (editing.discard_hit.contains(press->position)) {
      static_cast<void>(perform_table_edit_action(kDiscardChangesAction));
    }
    return wexo_ui::EventResult::Consumed;
  }
  return std::nullopt;
}

bool DbClientApp::table_edit_shortcut(const wexo_ui::KeyPress& press) {
  if (session_.selected_tab != WorkspaceTab::Data || !session_.table_page ||
      !press.modifiers.control || press.modifiers.alt || press.modifiers.meta) {
    return false;
  }
  const auto show = [this](const std::expected<void, std::string>& outcome) {
    if (!outcome) {
      session_.status = StatusError{outcome.error()};
    }
    return true;
  };
  const bool shift = press.modifiers.shift;
  if (press.key == Key::character_key(U'n') && shift) {
    return show(set_active_cells_null());
  }
  if (press.key == Key::character_key(U'i') && !shift) {
    return show(add_data_row(false));
  }
  if (press.key == Key::character_key(U'd') && shift) {
    return show(add_data_row(true));
  }
  if (press.key == Key::character_key(U'-') && !shift) {
    return show(delete_selected_rows());
  }
  if (table_editing_.changes.empty()) {
    return false;
  }
  if (press.key == Key::character_key(U's') && !shift) {
    return show(apply_pending_changes());
  }
  // Ctrl+Z is not taken while focus is on the filter; it returns false there and passes on.
  if (press.key == Key::character_key(U'z') && !shift && focus_.stop != FocusStop::Filter) {
    undo_pending_change();
    return true;
  }
  return false;
}

// Handles plain, non-repeating keys on the Data tab. F2, or Enter without Shift, opens the editor
// on the active cell, and Delete removes the selected rows. Both report failures to the status
// line and count as handled either way. Refusing repeats keeps a held Enter or Delete from acting
// again.
bool DbClientApp::data_edit_key(const wexo_ui::KeyPress& press) {
  if (session_.selected_tab != WorkspaceTab::Data || !plain(press) || press.repeat) {
    return false;
  }
  if (press.key == Key::named(NamedKey::F2) ||
      (press.key == Key::named(NamedKey::Enter) && !press.modifiers.shift)) {
    if (auto begun = begin_cell_edit(); !begun) {
      session_.status = StatusError{begun.error()};
    }
    return true;
  }
  if (press.key == Key::named(NamedKey::Delete)) {
    if (auto deleted = delete_selected_rows(); !deleted) {
      session_.status = StatusError{deleted.error()};
    }
    return true;
  }
  return false;
}

// Runs a named action from the bar or from accessibility, and returns false only for an unknown
// id. Review toggles the card, but the card can open only while changes exist. The
// default-constructed expected holds success, so Review never sets an error status.
bool DbClientApp::perform_table_edit_action(std::string_view id) {
  TableEditing& editing = table_editing_;
  std::expected<void, std::string> outcome;
  if (id == kReviewChangesAction) {
    editing.review_open = !editing.review_open && !editing.changes.empty();
  } else if (id == kApplyChangesAction) {
    outcome = apply_pending_changes();
  } else if (id == kDiscardChangesAction) {
    outcome = discard_pending_changes();
  } else if (id == kCellEditorId) {
    outcome = begin_cell_edit();
  } else {
    return false;
  }
  if (!outcome) {
    session_.status = StatusError{outcome.error()};
  }
  return true;
}

// Adds the Data tab's nodes to panel: first the editor's line edit, relabelled and given the
// refusal as its description, then the bar as a toolbar labelled with the count and marked busy
// while applying. Buttons are added only when not applying and reuse the hit rectangles from the
// last paint. children[1] is Apply, which gets the shortcut hint. The review dialog carries the
// full, unelided statement text as its value.
void DbClientApp::append_table_edit_nodes(std::vector<AccessNode>& panel) const {
  const TableEditing& editing = table_editing_;
  if (session_.selected_tab != WorkspaceTab::Data) {
    return;
  }
  if (editing.editing) {
    if (std::optional<AccessNode> input = editing.input.accessibility()) {
      input->label = "Edit cell";
      input->description = editing.editing->refusal;
      panel.push_back(std::move(*input));
    }
  }
  if (editing.bar.is_empty()) {
    return;
  }
  AccessNode bar = AccessNode("db.data.pending", AccessRole::Toolbar)
                       .with_label(pending_changes_text(editing.changes.count()));
  bar.states.busy = editing.applying != 0;
  bar.bounds = editing.bar;
  if (editing.applying == 0) {
    bar.children = {button_node(kReviewChangesAction, "Review", editing.review_hit),
                    button_node(kApplyChangesAction, "Apply", editing.apply_hit),
                    button_node(kDiscardChangesAction, "Discard", editing.discard_hit)};
    bar.children[1].description = "Shortcut: Control S";
  }
  panel.push_back(std::move(bar));
  if (editing.review_open) {
    AccessNode review = AccessNode("db.data.review-text", AccessRole::Dialog)
                            .with_label("Statements to apply")
                            .with_value(pending_review());
    review.bounds = editing.review_card;
    panel.push_back(std::move(review));
  }
}

}  // namespace db_client
