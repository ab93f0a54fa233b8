#include "framework/ui/code_editor.h"

#include <algorithm>
#include <utility>

#include "framework/crdt/text_diff.h"
#include "framework/ui/scene.h"
#include "framework/ui/surface.h"
#include "framework/ui/text_renderer.h"
#include "framework/ui/theme.h"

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

double CodeEditor::content_height(double line_height) const {
  const auto lines = 1 + std::count(text_.begin(), text_.end(), '\n');
  return static_cast<double>(lines) * line_height;
}

void CodeEditor::draw_embedded(DrawContext& context) const {
  if (rect_.is_empty()) {
    return;
  }
  constexpr double kPadding = 8.0;
  surface::card(context.scene, rect_, 6.0, context.theme.colors.code_surface, context.theme);
  const double line = line_height_.value_or(font_size_ * 1.25);
  context.scene.push_layer(rect_, 1.0);
  double top = rect_.y0 + kPadding;
  std::string_view rest = text_;
  while (top < rect_.y1) {
    const std::size_t end = rest.find('\n');
    context.text.draw_text(context.scene, {rect_.x0 + kPadding, top}, rest.substr(0, end),
                           font_size_, context.theme.colors.text);
    if (end == std::string_view::npos) {
      break;
    }
    rest.remove_prefix(end + 1);
    top += line;
  }
  context.scene.pop_layer();
}

bool CodeEditor::take_dirty() { return std::exchange(dirty_, false); }

}  // namespace wexo_ui
