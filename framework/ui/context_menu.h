// A pop-up menu of commands: the owner pushes items with callbacks, opens the menu against
// an anchor rectangle, lists it as a child while it is open and lets it paint and handle
// events. Clicking an item (pointer, Enter, or click_item from a semantic action) runs its
// callback and closes the menu; Escape or a press outside closes it without running one.
//
// Geometry: the menu is kWidth wide (or the bounds' width when narrower), kPadding above
// and below its items, each item kItemHeight high. It is centred on the anchor horizontally
// and placed below it, or above it when it does not fit below, always kept inside the
// bounds.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/ui/widget.h"

namespace wexo_ui {

class ContextMenu final : public Widget {
 public:
  static constexpr double kWidth = 240.0;
  static constexpr double kItemHeight = 30.0;
  static constexpr double kPadding = 6.0;
  static constexpr double kAnchorGap = 4.0;
  static constexpr double kLabelSize = 12.5;
  static constexpr double kCornerRadius = 8.0;

  // `id` is the accessibility id of the menu node.
  explicit ContextMenu(std::string id = {});

  std::string_view type_name() const override { return "ContextMenu"; }

  // Appends an item; `on_click` runs when it is clicked.
  void push(std::string label, std::function<void()> on_click);
  std::size_t item_count() const { return items_.size(); }

  // Opens the menu next to `anchor`, kept inside `bounds` (window coordinates). No item is
  // highlighted until the pointer or a key picks one.
  void open_anchored(const Rect& anchor, const Rect& bounds);
  // Places an open menu again for a moved anchor or bounds; keeps the highlighted item.
  // Does nothing while closed.
  void reanchor(const Rect& anchor, const Rect& bounds);
  // Highlights the first item, so Enter clicks it (keyboard use after opening).
  void focus_first_action();
  void close();
  bool is_open() const { return open_; }

  // The menu's rectangle; empty while closed.
  Rect rect() const { return open_ ? rect_ : Rect{}; }
  // The rectangle of item `index` while the menu is open; none while closed or out of range.
  std::optional<Rect> item_rect(std::size_t index) const;
  // The highlighted item, if any.
  std::optional<std::size_t> highlighted() const { return highlighted_; }

  // Runs item `index`'s callback and closes the menu, whether it was open or not. False when
  // there is no such item.
  bool click_item(std::size_t index);

  // A floating panel with the theme's panel ground and border; the highlighted item is
  // filled with the ink hover wash.
  void draw(DrawContext& context) override;
  // While open: pointer moves highlight the item under the pointer; a primary press on an
  // item clicks it, inside the menu is consumed, outside closes the menu (and is left for
  // whatever lies below). Up and Down move the highlight (wrapping), Home and End jump,
  // Enter clicks the highlighted item, Escape closes. Nothing is handled while closed.
  EventResult handle_event(const InputEvent& event) override;
  std::optional<CursorShape> cursor_shape(Point point) const override;
  // While open: a menu node (the id given at construction, bounds = the menu) with one
  // menu item per item, labelled, positioned in the set, with its bounds; the highlighted
  // item is marked focused. None while closed.
  std::optional<AccessNode> accessibility() const override;

 private:
  struct Item {
    std::string label;
    std::function<void()> on_click;
  };

  void place(const Rect& anchor, const Rect& bounds);
  std::optional<std::size_t> item_at(Point point) const;
  void move_highlight(int step);

  std::string id_;
  std::vector<Item> items_;
  Rect rect_;
  bool open_ = false;
  std::optional<std::size_t> highlighted_;
};

}  // namespace wexo_ui
