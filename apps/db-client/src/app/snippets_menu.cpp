/*
 * Lays out, scrolls, hit-tests, paints and describes the Snippets menu over a single row
 * numbering: the fixed sample snippets first, then the saved queries. place works out the menu's
 * rectangle and how many rows fit. first_row_ is the row at the top of the view, and row_rect
 * derives every row's position from both, so paint, hit_test and accessibility agree on which rows
 * are in view. Whenever the row count or the room changes, set_saved and place clamp the highlight
 * and the scroll again.
 */
#include "app/snippets_menu.h"

#include <algorithm>
#include <string>
#include <utility>

#include "app/paint_helpers.h"
#include "engine_sqlite/sample_snippets.h"
#include "framework/ui/scene.h"
#include "framework/ui/text_renderer.h"
#include "framework/ui/theme.h"

namespace db_client {

namespace {

using wexo_ui::Rect;

// Saved queries start at this row index.
constexpr std::size_t kSampleRows = kSampleSnippets.size();
constexpr double kTextInset = 12.0;
// The remove button is a square of this side, set this far in from the row's right edge.
constexpr double kRemoveSize = 20.0;
constexpr double kRemoveInset = 6.0;
constexpr double kScrollbarWidth = 3.0;

}  // namespace

void SnippetsMenu::open() {
  open_ = true;
  first_row_ = 0;
  highlighted_.reset();
}

void SnippetsMenu::set_saved(std::vector<SavedQuery> saved) {
  saved_ = std::move(saved);
  // A highlight past the new end moves to the last row. For example, with 10 rows and row 9
  // highlighted, dropping two saved queries leaves 8 rows and the highlight on row 7. scroll(0)
  // then clamps first_row_ to the new count.
  if (highlighted_ && *highlighted_ >= row_count()) {
    highlighted_ = row_count() - 1;
  }
  scroll(0);
}

std::size_t SnippetsMenu::row_count() const { return kSampleRows + saved_.size(); }

std::string_view SnippetsMenu::name(std::size_t row) const {
  if (row < kSampleRows) {
    return kSampleSnippets[row].name;
  }
  const SavedQuery* saved = saved_at(row);
  // saved_at is null past the end, so such a row has an empty name; sql below behaves the same.
  return saved != nullptr ? std::string_view(saved->name) : std::string_view();
}

std::string_view SnippetsMenu::sql(std::size_t row) const {
  if (row < kSampleRows) {
    return kSampleSnippets[row].sql;
  }
  const SavedQuery* saved = saved_at(row);
  return saved != nullptr ? std::string_view(saved->sql) : std::string_view();
}

const SavedQuery* SnippetsMenu::saved_at(std::size_t row) const {
  // The row >= kSampleRows test runs first, so the unsigned subtraction never wraps.
  return row >= kSampleRows && row - kSampleRows < saved_.size() ? &saved_[row - kSampleRows]
                                                                  : nullptr;
}

void SnippetsMenu::place(const Rect& button, double window_bottom) {
  const double top = button.y1 + 2;
  const double room = window_bottom - kBottomMargin - top;
  // Example: a button bottom of 40 puts the top at 42. A window bottom of 300 leaves 300 − 8 − 42
  // = 250, and 250 / 28 truncates to 8 rows. Negative room gives 0, which the clamp raises to 1.
  const auto fitting = static_cast<std::size_t>(std::max(room, 0.0) / kRowHeight);
  // The upper bound uses max(row_count, 1) so the clamp's range stays valid even with no rows.
  visible_rows_ = std::clamp<std::size_t>(fitting, 1, std::max<std::size_t>(row_count(), 1));
  rect_ = {button.x0, top, button.x0 + kWidth,
           top + kRowHeight * static_cast<double>(std::min(visible_rows_, row_count()))};
  // The highlight is brought into view first; scroll(0) then keeps first_row_ low enough that the
  // view stays full.
  keep_highlight_in_view();
  scroll(0);
}

Rect SnippetsMenu::row_rect(std::size_t row) const {
  // Rows above first_row_ get a y above the menu's top and rows below the view fall past its
  // bottom, hence the signed arithmetic in doubles.
  const double y =
      rect_.y0 + kRowHeight * (static_cast<double>(row) - static_cast<double>(first_row_));
  return {rect_.x0, y, rect_.x1, y + kRowHeight};
}

Rect SnippetsMenu::remove_rect(std::size_t row) const {
  const Rect line = row_rect(row);
  // Centred vertically: (28 − 20) / 2 puts the square 4 below the row's top.
  const double top = line.y0 + (kRowHeight - kRemoveSize) * 0.5;
  return {line.x1 - kRemoveInset - kRemoveSize, top, line.x1 - kRemoveInset, top + kRemoveSize};
}

std::optional<SnippetsMenu::Hit> SnippetsMenu::hit_test(wexo_ui::Point point) const {
  if (!open_ || !rect_.contains(point)) {
    return std::nullopt;
  }
  const auto offset = static_cast<std::size_t>((point.y - rect_.y0) / kRowHeight);
  // min keeps a point on the menu's bottom edge on the last row. A row counts as a remove hit only
  // for a saved query, and only inside its square.
  const std::size_t row = std::min(first_row_ + offset, row_count() - 1);
  return Hit{row, saved_at(row) != nullptr && remove_rect(row).contains(point)};
}

void SnippetsMenu::scroll(std::int64_t rows) {
  // The highest first row that still fills the view. For example, 12 rows with 8 visible gives 4.
  // A negative target clamps to 0.
  const std::size_t last_first = row_count() - std::min(visible_rows_, row_count());
  const std::int64_t target = static_cast<std::int64_t>(first_row_) + rows;
  first_row_ = std::min(static_cast<std::size_t>(std::max<std::int64_t>(target, 0)), last_first);
}

void SnippetsMenu::move_highlight(std::int64_t delta) {
  const auto last = static_cast<std::int64_t>(row_count()) - 1;
  std::int64_t target = 0;
  if (highlighted_) {
    target = static_cast<std::int64_t>(*highlighted_) + delta;
  } else {
    // With nothing highlighted, a positive delta counts from just before row 0 and a negative one
    // from just after the last row. So Down (1) lands on row 0, Up (−1) on the last row, and a
    // page of 8 on row 7.
    target = delta > 0 ? delta - 1 : last + delta + 1;
  }
  highlighted_ = static_cast<std::size_t>(std::clamp<std::int64_t>(target, 0, last));
  keep_highlight_in_view();
}

void SnippetsMenu::keep_highlight_in_view() {
  // visible_rows_ is 0 until the first place, and no row can be brought into view then.
  if (!highlighted_ || visible_rows_ == 0) {
    return;
  }
  if (*highlighted_ < first_row_) {
    first_row_ = *highlighted_;
  } else if (*highlighted_ >= first_row_ + visible_rows_) {
    // Makes the highlighted row the bottom row in view; for example, highlight 10 with 8 visible
    // gives first row 3.
    first_row_ = *highlighted_ + 1 - visible_rows_;
  }
}

void SnippetsMenu::paint(wexo_ui::DrawContext& context, const WorkspacePalette& palette,
                         wexo_ui::Point pointer, ShortenedTexts& shortened) const {
  const wexo_ui::ThemeColors& colors = context.theme.colors;
  paint_panel(context, rect_, 8);
  // The layer is bounded by the menu's rectangle; rows and the thumb are painted inside it until
  // pop_layer.
  context.scene.push_layer(rect_, 1.0);
  const std::size_t end = std::min(first_row_ + visible_rows_, row_count());
  for (std::size_t row = first_row_; row < end; ++row) {
    const Rect line = row_rect(row);
    if (line.contains(pointer) || highlighted_ == row) {
      context.scene.fill_rect(line, palette.hover);
    }
    // The divider is drawn on the first saved query's top edge, except when that row is the top
    // row in view.
    if (row == kSampleRows && row > first_row_) {
      // Where the samples end and the shared queries begin.
      context.scene.fill_rect({line.x0 + 8, line.y0, line.x1 - 8, line.y0 + 1}, palette.outline);
    }
    const SavedQuery* saved = saved_at(row);
    double text_right = line.x1 - kTextInset;
    if (saved != nullptr) {
      const Rect remove = remove_rect(row);
      const bool over_remove = remove.contains(pointer);
      if (over_remove) {
        context.scene.fill_rounded_rect(remove, 5, palette.hover);
      }
      paint_cross(context.scene, centre_of(remove), 3.5, 1.4,
                  over_remove ? colors.danger : colors.text_muted);
      // The name stops 6 short of the cross so it never runs under it.
      text_right = remove.x0 - 6;
    }
    const std::string_view label = name(row);
    const double height = context.text.measure(label, 12).height;
    shortened.draw(context.scene, context.text, {line.x0 + kTextInset, centred_y(line, height)},
                   label, 12, colors.text, text_right - (line.x0 + kTextInset), rect_);
  }
  // The thumb's height is the visible share of the track, at least 12. Its top moves across the
  // free track as first_row_ goes from 0 to its maximum. For example, track 216 with 8 of 16 rows
  // gives a thumb of 108, and first_row_ 4 of 8 puts its top 54 below the track's start. Division
  // is safe because visible_rows_ < row_count() here.
  if (visible_rows_ < row_count()) {
    // Where the rows in view stand among all of them.
    const double track = rect_.height() - 8;
    const double thumb = std::max(track * static_cast<double>(visible_rows_) /
                                      static_cast<double>(row_count()),
                                  12.0);
    const double top = rect_.y0 + 4 + (track - thumb) * static_cast<double>(first_row_) /
                                          static_cast<double>(row_count() - visible_rows_);
    context.scene.fill_rounded_rect(
        {rect_.x1 - 2 - kScrollbarWidth, top, rect_.x1 - 2, top + thumb}, kScrollbarWidth * 0.5,
        palette.outline);
  }
  context.scene.pop_layer();
}

wexo_ui::AccessNode SnippetsMenu::accessibility() const {
  using wexo_ui::AccessNode;
  using wexo_ui::AccessRole;
  AccessNode menu = AccessNode("db.snippets-menu", AccessRole::Menu).with_label("SQL snippets");
  menu.bounds = rect_;
  const std::size_t end = std::min(first_row_ + visible_rows_, row_count());
  for (std::size_t row = first_row_; row < end; ++row) {
    // The id carries the row index, which perform_snippets_action parses back after reading the
    // saved queries afresh.
    AccessNode item = AccessNode(std::string(kSnippetActionPrefix) + std::to_string(row),
                                 AccessRole::MenuItem)
                          .with_label(std::string(name(row)));
    item.bounds = row_rect(row);
    item.states.focusable = true;
    item.states.focused = highlighted_ == row;
    if (const SavedQuery* saved = saved_at(row)) {
      item.description = "Saved query, shared with collaborators";
      // The id carries the profile id text, which ProfileId::parse turns back when the button is
      // performed.
      AccessNode remove = AccessNode(std::string(kRemoveSavedQueryPrefix) + saved->id.to_string(),
                                     AccessRole::Button)
                              .with_label("Remove")
                              .with_description("Removes \"" + saved->name + "\" for everyone");
      remove.bounds = remove_rect(row);
      item.children.push_back(std::move(remove));
    }
    menu.children.push_back(std::move(item));
  }
  return menu;
}

}  // namespace db_client
