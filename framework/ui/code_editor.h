// A code editor bound to a text object of the shared document.
//
// Binding: the editor remembers the last text it agreed with the document. Every local edit
// (a key typed, a deletion, a paste, an undo) becomes one splice into the document's text
// object, as small as the edit itself; `pull` shows what other replicas changed since the
// last agreement, applied as the smallest replacement so the caret and selection stay where
// they were relative to the text around them. Undo and redo cover the local edits only and
// follow remote edits (see detail::EditHistory).
//
// The text model works unbound (its text stays local) and without a window. Attached to a
// host (Widget::attach_native) the editor also owns a real QsciScintilla (with the SQL
// lexer for the language "sql", line numbers and the theme's colours) that shows while the
// editor is drawn; what the user types there goes through the same model.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <string_view>

#include "framework/crdt/document.h"
#include "framework/crdt/types.h"
#include "framework/ui/code_completion.h"
#include "framework/ui/geometry.h"
#include "framework/ui/widget.h"

namespace wexo_ui {

class CodeEditor final : public Widget {
 public:
  // Room between the editor's frame and its native widget.
  static constexpr double kFrameInset = 3.0;

  // An empty editor with no language, no id and font size 13.
  static CodeEditor local();
  // "sql" (any case) highlights SQL; any other language shows plain text.
  CodeEditor with_language(std::string language) &&;
  CodeEditor with_id(std::string id) &&;
  // Font size of the code in logical pixels.
  CodeEditor with_font_size(double size) &&;

  CodeEditor(CodeEditor&&) noexcept;
  CodeEditor& operator=(CodeEditor&&) noexcept;
  ~CodeEditor() override;

  std::string_view type_name() const override { return "CodeEditor"; }
  const std::string& id() const;
  const std::string& language() const;
  double font_size() const;

  // Binds the editor to `text` of `document` (both must outlive the binding). Rebinding to
  // the same object keeps the agreement; binding another object adopts its content and
  // forgets the undo history.
  void bind_text(crdt::Document& document, const crdt::ObjectId& text);
  // Shows the bound text's changes made elsewhere since the last agreement. A text object
  // that cannot be read leaves the editor as it is.
  void pull();

  // The editor's current text (UTF-8).
  const std::string& text() const;
  // A local edit replacing the whole content; the bound document receives the smallest
  // splice that turns the old text into `text`.
  void set_text(std::string_view text);

  // Undoes / redoes the latest local step; false when there is none.
  bool undo();
  bool redo();

  // True when a local edit happened since the last call; clears the marker.
  bool take_dirty();

  // The caret and the other end of the selection, as byte offsets into text(); equal when
  // nothing is selected. Headless the caret follows the end of the text.
  std::size_t caret() const;
  std::size_t anchor() const;
  // Selects bytes between `anchor` and `caret` (clamped to the text) and moves the caret.
  void set_selection(std::size_t anchor, std::size_t caret);

  // Highlights bytes [begin, end) for a moment, e.g. the statement just run.
  void flash_range(std::size_t begin, std::size_t end);
  // The range highlighted now, if any.
  std::optional<std::pair<std::size_t, std::size_t>> flashed_range() const;

  // Completion (see the top of this file). The provider is asked on keystrokes; none turns
  // completion off. Tab accepts the highlighted entry; Enter does too, except when that
  // entry is already the typed word (ASCII case ignored), where it closes the list and
  // breaks the line, so typing a keyword in full and Enter starts the next line.
  void set_completion_provider(CompletionProvider provider);
  // Opens the list for the caret, as Control+Space does; false when nothing is offered.
  bool open_completion();
  bool completion_open() const;
  // The entries of the open list (empty while closed) and the selected one's index.
  const std::vector<CompletionEntry>& completion_entries() const;
  std::size_t completion_selected() const;
  // Replaces the typed word with entry `index`'s text and closes the list; false when the
  // list is closed or has no such entry.
  bool accept_completion(std::size_t index);
  void close_completion();

  // Where the editor is shown, in window coordinates.
  void set_rect(const Rect& rect);
  const Rect& rect() const;
  // The height of one line of text in logical pixels, once the native editor has measured
  // it; none before (callers fall back to font_size() x 1.25).
  std::optional<double> line_height() const;
  // Height of the whole text: its lines times the line height (or its fallback).
  double content_height() const;

  bool focused() const;
  // Moves Qt's focus into the native editor (once it shows) or out of it.
  void set_focused(bool focused);

  // Paints the editor's frame (a `code_surface` card, with an accent ring while focused)
  // in rect() and shows the native editor inside it. Headless, the text lines are painted
  // instead, clipped to the frame.
  void draw_embedded(DrawContext& context);

  void attach_native(NativeParent* parent) override;
  // A leaf node as wide as its parent and as high as the content.
  std::optional<NodeId> build_layout(LayoutTree& tree) override;
  Size measure(const MeasureRequest& request) const override;
  // The same as draw_embedded.
  void draw(DrawContext& context) override;
  // Headless only (with a native editor Qt delivers the keys to it): a primary press inside
  // rect() focuses the editor, one outside unfocuses it; while focused, typed text and
  // Enter insert at the end, Backspace deletes the last code point, Control+Z undoes,
  // Control+Shift+Z and Control+Y redo, Control+Space opens the completion list; while the
  // list is open Up and Down select, Tab accepts, Enter accepts unless the highlighted
  // entry is the word already typed (case aside: then the list closes and the line breaks,
  // as with a native editor), Escape closes it.
  EventResult handle_event(const InputEvent& event) override;
  std::optional<CursorShape> cursor_shape(Point point) const override;
  // A text editor node with the editor's id and its text as value, focusable, bounded by
  // rect(); while the completion list is open it has that list as its child
  // (completion_accessibility).
  std::optional<AccessNode> accessibility() const override;
  // The open completion list as a list node "{node_id}" with one item per entry (label,
  // detail as description), its value the selected entry's label; none while closed.
  std::optional<AccessNode> completion_accessibility(std::string node_id) const;

  struct State;

 private:
  explicit CodeEditor(std::unique_ptr<State> state);

  // On the heap, so the native editor's signal handlers survive moves of the widget.
  std::unique_ptr<State> state_;
};

}  // namespace wexo_ui
