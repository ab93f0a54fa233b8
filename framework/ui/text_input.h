// A single-line text input. Its text lives in the widget (the model), so it works without
// a window: owners and tests can set, read and type into it headlessly. Attached to a host
// (Widget::attach_native) it also owns a real QLineEdit that shows while the input is
// drawn, placed inside the input's frame; what the user types there updates the model, and
// keyboard input for it is left to Qt (handle_event ignores it).
//
//   TextInput port = TextInput::local().with_id("db_connection_port").with_initial_value("5432");
//   TextInput password = TextInput::local().with_id("db_connection_password").masked();
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "framework/ui/widget.h"

namespace wexo_ui {

class TextInput final : public Widget {
 public:
  // Font size of the text (logical pixels) and its line height: kFontSize x 1.25.
  static constexpr double kFontSize = 13.0;
  static constexpr double kLineHeight = kFontSize * 1.25;
  // Room between the frame and the text, left and right.
  static constexpr double kTextInset = 8.0;

  // An empty input held by its owner (not bound to any shared document).
  static TextInput local();
  TextInput with_id(std::string id) &&;
  TextInput with_initial_value(std::string text) &&;
  // Shows bullets instead of the text and keeps the text out of accessibility.
  TextInput masked() &&;

  TextInput(TextInput&&) noexcept;
  TextInput& operator=(TextInput&&) noexcept;
  ~TextInput() override;

  std::string_view type_name() const override { return "TextInput"; }

  const std::string& id() const;
  const std::string& text() const;
  // Replaces the text (also in the native line edit, caret at the end).
  void set_text(std::string text);
  bool is_masked() const;

  // Height of the text's line, without the frame: kLineHeight.
  double content_height() const;

  // The input's frame (window coordinates). The native line edit sits inside it.
  void set_rect(const Rect& rect);
  const Rect& rect() const;

  // Keyboard focus. Setting it moves Qt's focus to the native line edit (once shown).
  void set_focused(bool focused);
  bool focused() const;
  // Selects the whole text, so that what is typed next replaces it (a field reached by Tab).
  void select_all();

  void attach_native(NativeParent* parent) override;
  // The frame: a `code_surface` card with an accent ring while focused; then the native
  // line edit is shown inside it. Headless, the text (or its bullets) is painted instead.
  void draw(DrawContext& context) override;
  // Headless only (with a native line edit Qt handles the keys): a primary press inside the
  // frame focuses the input, a press outside removes the focus; while focused, keys that
  // type text (without Control or Alt) append it (or replace a selected whole text),
  // Backspace removes the last code point (or the selected whole text).
  EventResult handle_event(const InputEvent& event) override;
  std::optional<CursorShape> cursor_shape(Point point) const override;
  // A text field node with the input's id, its text as value (none when masked, which is
  // marked protected), focusable and focused as stored, bounded by the frame.
  std::optional<AccessNode> accessibility() const override;
  // The input's id: with a text it sets the text; with any value it takes the focus.
  bool perform_semantic_action(std::string_view id, const SemanticValue& value) override;

 private:
  struct State;
  explicit TextInput(std::unique_ptr<State> state);

  // On the heap, so the native line edit's signal handlers survive moves of the widget.
  std::unique_ptr<State> state_;
};

}  // namespace wexo_ui
