// The Snippets menu under the query toolbar: the sample snippets, then the saved queries of
// the shared document in document order. The menu grows to fit its rows; where it would
// pass the window's bottom it shows what fits and scrolls (wheel, arrow keys). Each saved
// query carries a small remove button (✕).
//
// Rows are numbered from 0: the samples first, then the saved queries. One row may be
// highlighted (by the arrow keys); Enter chooses it, Delete removes it when it is a saved
// query. The list of saved queries is replaced whenever the document is read, so a
// collaborator's saved or removed query shows while the menu is open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "doc/records.h"
#include "framework/ui/access_node.h"
#include "framework/ui/geometry.h"
#include "framework/ui/widget.h"
#include "palette/workspace_palette.h"
#include "schema_tree/shortened_texts.h"

namespace db_client {

class SnippetsMenu {
 public:
  static constexpr double kRowHeight = 28.0;
  static constexpr double kWidth = 240.0;
  // Room kept between the menu and the window's bottom edge.
  static constexpr double kBottomMargin = 8.0;

  bool is_open() const { return open_; }
  // Opening starts at the top with nothing highlighted.
  void open();
  void close() { open_ = false; }
  void toggle() { open_ ? close() : open(); }

  void set_saved(std::vector<SavedQuery> saved);
  const std::vector<SavedQuery>& saved() const { return saved_; }
  std::size_t row_count() const;
  std::string_view name(std::size_t row) const;
  std::string_view sql(std::size_t row) const;
  // The saved query shown in `row`; nullptr for a sample snippet or a row past the end.
  const SavedQuery* saved_at(std::size_t row) const;

  // Places the menu 2 below `button`, its bottom no lower than `window_bottom` less the
  // margin (at least one row shows); keeps the highlighted row in view.
  void place(const wexo_ui::Rect& button, double window_bottom);
  const wexo_ui::Rect& rect() const { return rect_; }
  std::size_t first_row() const { return first_row_; }
  std::size_t visible_rows() const { return visible_rows_; }
  // The rectangle of `row` and of its remove button as placed now (rows out of view are
  // outside rect()).
  wexo_ui::Rect row_rect(std::size_t row) const;
  wexo_ui::Rect remove_rect(std::size_t row) const;

  struct Hit {
    std::size_t row = 0;
    bool remove = false;  // on a saved query's ✕
  };
  std::optional<Hit> hit_test(wexo_ui::Point point) const;

  // Scrolls by `rows` (positive: down), clamped to the rows there are.
  void scroll(std::int64_t rows);
  // Moves the highlight by `delta` rows (none highlighted: Down starts at the first row, Up
  // at the last), clamped, and scrolls it into view.
  void move_highlight(std::int64_t delta);
  std::optional<std::size_t> highlighted() const { return highlighted_; }

  // Paints the open menu as last placed; the row under `pointer` and the highlighted row
  // are filled with `hover`, names shortened before the ✕ (recorded in `shortened`).
  void paint(wexo_ui::DrawContext& context, const WorkspacePalette& palette,
             wexo_ui::Point pointer, ShortenedTexts& shortened) const;
  // A menu node with one item per row in view ("db.snippet:{row}", the full name as label)
  // and, for a saved query, its "Remove" button ("db.saved-query.remove:{id}").
  wexo_ui::AccessNode accessibility() const;

 private:
  void keep_highlight_in_view();

  bool open_ = false;
  std::vector<SavedQuery> saved_;
  wexo_ui::Rect rect_;
  std::size_t first_row_ = 0;
  std::size_t visible_rows_ = 0;
  std::optional<std::size_t> highlighted_;
};

// Semantic action ids of the menu's rows and remove buttons.
inline constexpr std::string_view kSnippetActionPrefix = "db.snippet:";
inline constexpr std::string_view kRemoveSavedQueryPrefix = "db.saved-query.remove:";

}  // namespace db_client
