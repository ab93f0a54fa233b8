// A placeholder panel for a view with nothing to show yet: a title, an explanation and one
// button that invites the first step. The panel centres its content in the rectangle its
// owner gives it. Activating the button (pointer press, Enter or Space while it has the
// keyboard focus, its accessibility action) records a request naming the button's action;
// the owner takes it with take_request and does what the action means.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "framework/ui/widget.h"

namespace wexo_ui {

class EmptyState final : public Widget {
 public:
  static constexpr double kTitleSize = 18.0;
  static constexpr double kTextSize = 13.0;
  static constexpr double kButtonLabelSize = 12.5;
  // The explanation wraps at this width, or narrower when the panel is narrower.
  static constexpr double kTextWidth = 420.0;

  // `action_name` names the button's action: its request and its accessibility node id.
  EmptyState(std::string title, std::string text, std::string button_label,
             std::string action_name);

  std::string_view type_name() const override { return "EmptyState"; }

  const std::string& title() const { return title_; }
  const std::string& text() const { return text_; }
  const std::string& button_label() const { return button_label_; }
  const std::string& action_name() const { return action_name_; }

  // Where the panel paints (window coordinates); apply_layout sets it too.
  void set_rect(const Rect& rect) { rect_ = rect; }
  const Rect& rect() const { return rect_; }
  // The button as last painted; empty before the first paint. Hit tests use it.
  const Rect& button_rect() const { return button_rect_; }

  // The action name once per activation of the button since the last call, else none.
  std::optional<std::string> take_request();

  bool focused() const { return focused_; }
  void set_focused(bool focused) { focused_ = focused; }

  // One node filling the space its parent offers.
  std::optional<NodeId> build_layout(LayoutTree& tree) override;
  void apply_layout(const LayoutTree& tree, Point origin) override;
  // Paints into rect(); records the button rectangle for hit tests.
  void draw(DrawContext& context) override;
  // A primary press on the button activates it; Tab gives the button the keyboard focus
  // (and a second Tab passes it on, unconsumed); Enter and Space activate a focused button.
  EventResult handle_event(const InputEvent& event) override;
  std::optional<CursorShape> cursor_shape(Point point) const override;
  // A group labelled by the title, described by the text, holding the button (id: the
  // action name), each with the bounds last painted.
  std::optional<AccessNode> accessibility() const override;
  // Activate presses the button.
  bool perform_action(AccessAction action) override;
  // The action name: with a focus request it focuses the button, otherwise presses it.
  bool perform_semantic_action(std::string_view id, const SemanticValue& value) override;

 private:
  void activate();

  std::string title_;
  std::string text_;
  std::string button_label_;
  std::string action_name_;
  Rect rect_;
  Rect button_rect_;
  std::optional<NodeId> node_;
  bool hovered_ = false;
  bool focused_ = false;
  bool requested_ = false;
};

}  // namespace wexo_ui
