#include "framework/ui/code_editor.h"

#include <utility>

#include "framework/crdt/text_diff.h"

namespace wexo_ui {

CodeEditor CodeEditor::local() { return CodeEditor(); }

CodeEditor CodeEditor::with_language(std::string language) && {
  language_ = std::move(language);
  return std::move(*this);
}

CodeEditor CodeEditor::with_id(std::string id) && {
  id_ = std::move(id);
  return std::move(*this);
}

CodeEditor CodeEditor::with_font_size(double size) && {
  font_size_ = size;
  return std::move(*this);
}

void CodeEditor::bind_text(crdt::Document& document, const crdt::ObjectId& text) {
  if (document_ == &document && bound_text_ == text) {
    return;
  }
  document_ = &document;
  bound_text_ = text;
  agreed_text_ = document.text(text).value_or(std::string());
  text_ = agreed_text_;
}

void CodeEditor::pull() {
  if (document_ == nullptr || !bound_text_.has_value()) {
    return;
  }
  std::string current = document_->text(*bound_text_).value_or(std::string());
  if (current == agreed_text_) {
    return;
  }
  agreed_text_ = current;
  text_ = std::move(current);
}

void CodeEditor::set_text(std::string_view text) {
  if (text == text_) {
    return;
  }
  text_ = std::string(text);
  dirty_ = true;
  if (document_ == nullptr || !bound_text_.has_value()) {
    return;
  }
  // Invalid UTF-8 cannot come from a text widget; if it ever did, the document keeps its
  // text and the next pull shows it again.
  if (crdt::splice_text_diffed(*document_, *bound_text_, text_).has_value()) {
    agreed_text_ = text_;
  }
}

bool CodeEditor::take_dirty() { return std::exchange(dirty_, false); }

}  // namespace wexo_ui
