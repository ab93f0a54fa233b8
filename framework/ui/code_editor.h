// A code editor bound to a text object of the shared document.
//
// Binding: the editor remembers the last text it agreed with the document. A local edit
// becomes the smallest splice into the document's text object; `pull` shows what other
// replicas changed since the last agreement. Both keep the two texts equal afterwards.
// The editor also works unbound (its text stays local), and without a window.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "framework/crdt/document.h"
#include "framework/crdt/types.h"
#include "framework/ui/geometry.h"
#include "framework/ui/widget.h"

namespace wexo_ui {

class CodeEditor final : public Widget {
 public:
  // An empty editor with no language, no id and font size 13.
  static CodeEditor local();
  CodeEditor with_language(std::string language) &&;
  CodeEditor with_id(std::string id) &&;
  CodeEditor with_font_size(double size) &&;

  std::string_view type_name() const override { return "CodeEditor"; }
  const std::string& id() const { return id_; }
  const std::string& language() const { return language_; }
  double font_size() const { return font_size_; }

  // Binds the editor to `text` of `document` (both must outlive the binding). Rebinding to
  // the same object keeps the agreement; binding another object adopts its content.
  void bind_text(crdt::Document& document, const crdt::ObjectId& text);
  // Shows the bound text's changes made elsewhere since the last agreement.
  void pull();

  // The editor's current text (UTF-8).
  const std::string& text() const { return text_; }
  // A local edit replacing the whole content; the bound document receives the smallest
  // splice that turns the old text into `text`.
  void set_text(std::string_view text);

  // True when a local edit happened since the last call; clears the marker.
  bool take_dirty();

  // Where the editor is shown, in window coordinates.
  void set_rect(const Rect& rect) { rect_ = rect; }
  const Rect& rect() const { return rect_; }
  // The height of one line of text in logical pixels, once the editor has measured it.
  std::optional<double> line_height() const { return line_height_; }

  bool focused() const { return focused_; }
  void set_focused(bool focused) { focused_ = focused; }

 private:
  std::string id_;
  std::string language_;
  double font_size_ = 13.0;
  std::string text_;
  crdt::Document* document_ = nullptr;
  std::optional<crdt::ObjectId> bound_text_;
  std::string agreed_text_;  // the document text at the last local edit or pull
  Rect rect_;
  std::optional<double> line_height_;
  bool dirty_ = false;
  bool focused_ = false;
};

}  // namespace wexo_ui
