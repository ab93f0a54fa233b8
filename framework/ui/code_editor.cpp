#include "framework/ui/code_editor.h"

#include <Qsci/qscilexersql.h>
#include <Qsci/qsciscintilla.h>

#include <QFocusEvent>
#include <QKeyEvent>
#include <QPointer>
#include <algorithm>
#include <utility>

#include "framework/ui/detail/qt_code_style.h"
#include "framework/ui/detail/text_edit.h"
#include "framework/ui/detail/utf8.h"
#include "framework/ui/qt_native_parent.h"
#include "framework/ui/scene.h"
#include "framework/ui/surface.h"
#include "framework/ui/text_renderer.h"
#include "framework/ui/theme.h"

namespace wexo_ui {

namespace {

constexpr double kCornerRadius = 6.0;
constexpr double kLineHeightPerSize = 1.25;
// Where headless painting puts the first line inside the frame.
constexpr double kHeadlessTextInset = 8.0;

class NativeCodeEditor;

}  // namespace

struct CodeEditor::State {
  std::string id;
  std::string language;
  double font_size = 13.0;
  std::string text;
  crdt::Document* document = nullptr;
  std::optional<crdt::ObjectId> bound_text;
  std::string agreed_text;  // the document text at the last local edit or pull
  detail::EditHistory history;
  Rect rect;
  std::optional<double> line_height;
  bool dirty = false;
  bool focused = false;

  NativeParent* parent = nullptr;
  QPointer<NativeCodeEditor> native;
  // Set while the model changes the native editor itself, whose notifications then
  // describe edits the model has already made.
  bool updating_native = false;
  std::optional<bool> styled_dark;

  ~State();

  // A local edit: into the text, the document (one splice) and, when `recorded`, the
  // undo history.
  void apply_local(const detail::TextEdit& edit, bool recorded);
  // Mirrors an edit the model made into the native editor.
  void show_in_native(const detail::TextEdit& edit);
  // The native editor reported an edit the user made.
  void native_modified(int position, int type, const char* inserted, int length);
  bool step_history(bool forward);
  void create_native();
};

namespace {

// The QsciScintilla the editor owns: reports focus to the model and routes undo and redo
// to the model's local history (Scintilla's own undo collection is off).
class NativeCodeEditor final : public QsciScintilla {
 public:
  explicit NativeCodeEditor(CodeEditor::State& state) : state_(state) {}

  void undo() override { state_.step_history(false); }
  void redo() override { state_.step_history(true); }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    const bool control_y = event->key() == Qt::Key_Y && event->modifiers() == Qt::ControlModifier;
    if (event->matches(QKeySequence::Undo)) {
      undo();
      event->accept();
      return;
    }
    if (event->matches(QKeySequence::Redo) || control_y) {
      redo();
      event->accept();
      return;
    }
    QsciScintilla::keyPressEvent(event);
  }
  void focusInEvent(QFocusEvent* event) override {
    state_.focused = true;
    QsciScintilla::focusInEvent(event);
  }
  void focusOutEvent(QFocusEvent* event) override {
    const Qt::FocusReason reason = event->reason();
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
      state_.focused = false;
    }
    QsciScintilla::focusOutEvent(event);
  }

 private:
  CodeEditor::State& state_;
};

std::size_t line_count(std::string_view text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

}  // namespace

CodeEditor::State::~State() {
  delete native.data();
}

void CodeEditor::State::apply_local(const detail::TextEdit& edit, bool recorded) {
  const std::size_t position = detail::code_point_count(std::string_view(text).substr(0, edit.position));
  const std::size_t removed = detail::code_point_count(edit.removed);
  detail::apply_edit(text, edit);
  dirty = true;
  if (recorded) {
    history.record(edit);
  }
  if (document == nullptr || !bound_text.has_value()) {
    return;
  }
  // Invalid UTF-8 cannot come from a text widget; if it ever did, the document keeps its
  // text and the next pull shows it again.
  if (document->splice_text(*bound_text, position, removed, edit.inserted).has_value()) {
    agreed_text = text;
  }
}

void CodeEditor::State::show_in_native(const detail::TextEdit& edit) {
  if (!native || (edit.removed.empty() && edit.inserted.empty())) {
    return;
  }
  updating_native = true;
  native->SendScintilla(QsciScintillaBase::SCI_SETTARGETRANGE, edit.position,
                        static_cast<long>(edit.position + edit.removed.size()));
  native->SendScintilla(QsciScintillaBase::SCI_REPLACETARGET, edit.inserted.size(),
                        edit.inserted.data());
  updating_native = false;
  detail::fit_line_number_margin(*native);
}

void CodeEditor::State::native_modified(int position, int type, const char* inserted, int length) {
  if (updating_native || length <= 0) {
    return;
  }
  const auto at = static_cast<std::size_t>(position);
  const auto count = static_cast<std::size_t>(length);
  if ((type & QsciScintillaBase::SC_MOD_INSERTTEXT) != 0 && inserted != nullptr) {
    apply_local({at, "", std::string(inserted, count)}, true);
  } else if ((type & QsciScintillaBase::SC_MOD_DELETETEXT) != 0 && at + count <= text.size()) {
    // Without Scintilla's undo collection the deleted bytes are not reported; the model
    // still holds them.
    apply_local({at, text.substr(at, count), ""}, true);
  }
}

bool CodeEditor::State::step_history(bool forward) {
  if (forward ? !history.can_redo() : !history.can_undo()) {
    return false;
  }
  const detail::TextEdit edit = forward ? history.redo() : history.undo();
  apply_local(edit, false);
  show_in_native(edit);
  if (native) {
    native->SendScintilla(QsciScintillaBase::SCI_GOTOPOS,
                          static_cast<unsigned long>(edit.position + edit.inserted.size()));
  }
  return true;
}

void CodeEditor::State::create_native() {
  auto* editor = new NativeCodeEditor(*this);
  parent->adopt(*editor);
  editor->setUtf8(true);
  editor->setFrameShape(QFrame::NoFrame);
  const QFont font = detail::code_font(font_size, &parent->window());
  if (detail::is_sql(language)) {
    auto* lexer = new QsciLexerSQL(editor);
    lexer->setFont(font, -1);
    lexer->setDefaultFont(font);
    editor->setLexer(lexer);
  } else {
    editor->setFont(font);
  }
  editor->setMarginsFont(font);
  editor->setMarginType(0, QsciScintilla::NumberMargin);
  editor->setMarginLineNumbers(0, true);
  editor->setMarginWidth(1, 0);
  editor->setWrapMode(QsciScintilla::WrapNone);
  editor->setIndentationsUseTabs(false);
  editor->setTabWidth(4);
  editor->setAutoIndent(true);
  editor->setAccessibleName(QString::fromStdString(id));
  // The horizontal scroll bar appears only for lines wider than the view.
  editor->SendScintilla(QsciScintillaBase::SCI_SETSCROLLWIDTH, 1);
  editor->SendScintilla(QsciScintillaBase::SCI_SETSCROLLWIDTHTRACKING, 1);
  editor->SendScintilla(QsciScintillaBase::SCI_SETUNDOCOLLECTION, 0UL);

  updating_native = true;
  editor->setText(QString::fromStdString(text));
  updating_native = false;
  editor->SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
  detail::fit_line_number_margin(*editor);
  line_height = static_cast<double>(editor->SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, 0UL));

  QObject::connect(editor, &QsciScintillaBase::SCN_MODIFIED, editor,
                   [this](int position, int type, const char* inserted, int length,
                          int lines_added) {
                     native_modified(position, type, inserted, length);
                     if (lines_added != 0 && native) {
                       detail::fit_line_number_margin(*native);
                     }
                   });
  native = editor;
}

CodeEditor::CodeEditor(std::unique_ptr<State> state) : state_(std::move(state)) {}
CodeEditor::CodeEditor(CodeEditor&&) noexcept = default;
CodeEditor& CodeEditor::operator=(CodeEditor&&) noexcept = default;
CodeEditor::~CodeEditor() = default;

CodeEditor CodeEditor::local() {
  return CodeEditor(std::make_unique<State>());
}

CodeEditor CodeEditor::with_language(std::string language) && {
  state_->language = std::move(language);
  return std::move(*this);
}

CodeEditor CodeEditor::with_id(std::string id) && {
  state_->id = std::move(id);
  return std::move(*this);
}

CodeEditor CodeEditor::with_font_size(double size) && {
  state_->font_size = size;
  return std::move(*this);
}

const std::string& CodeEditor::id() const {
  return state_->id;
}

const std::string& CodeEditor::language() const {
  return state_->language;
}

double CodeEditor::font_size() const {
  return state_->font_size;
}

void CodeEditor::bind_text(crdt::Document& document, const crdt::ObjectId& text) {
  State& state = *state_;
  if (state.document == &document && state.bound_text == text) {
    return;
  }
  state.document = &document;
  state.bound_text = text;
  state.agreed_text = document.text(text).value_or(std::string());
  const detail::TextEdit edit = detail::minimal_edit(state.text, state.agreed_text);
  state.text = state.agreed_text;
  state.history.clear();
  state.show_in_native(edit);
}

void CodeEditor::pull() {
  State& state = *state_;
  if (state.document == nullptr || !state.bound_text.has_value()) {
    return;
  }
  auto current = state.document->text(*state.bound_text);
  if (!current.has_value() || *current == state.agreed_text) {
    return;
  }
  // Separate replacements, from the end backwards, so a caret between two remote edits
  // stays between them.
  for (const detail::TextEdit& edit : detail::diff_edits(state.text, *current)) {
    state.history.rebase(edit);
    detail::apply_edit(state.text, edit);
    state.show_in_native(edit);
  }
  state.agreed_text = std::move(*current);
}

const std::string& CodeEditor::text() const {
  return state_->text;
}

void CodeEditor::set_text(std::string_view text) {
  State& state = *state_;
  const detail::TextEdit edit = detail::minimal_edit(state.text, text);
  if (edit.removed.empty() && edit.inserted.empty()) {
    return;
  }
  state.history.break_group();
  state.apply_local(edit, true);
  state.history.break_group();
  state.show_in_native(edit);
}

bool CodeEditor::undo() {
  return state_->step_history(false);
}

bool CodeEditor::redo() {
  return state_->step_history(true);
}

bool CodeEditor::take_dirty() {
  return std::exchange(state_->dirty, false);
}

void CodeEditor::set_rect(const Rect& rect) {
  state_->rect = rect;
}

const Rect& CodeEditor::rect() const {
  return state_->rect;
}

std::optional<double> CodeEditor::line_height() const {
  return state_->line_height;
}

double CodeEditor::content_height() const {
  const double line = state_->line_height.value_or(state_->font_size * kLineHeightPerSize);
  return line * static_cast<double>(line_count(state_->text));
}

bool CodeEditor::focused() const {
  return state_->focused;
}

void CodeEditor::set_focused(bool focused) {
  State& state = *state_;
  if (state.native) {
    if (focused) {
      state.native->setFocus(Qt::OtherFocusReason);
    } else if (state.native->hasFocus()) {
      state.native->clearFocus();
    }
  }
  // A hidden editor cannot take Qt's focus yet; draw_embedded applies the wish once shown.
  state.focused = focused;
}

void CodeEditor::draw_embedded(DrawContext& context) {
  State& state = *state_;
  const Theme& theme = context.theme;
  if (state.rect.is_empty()) {
    return;
  }
  surface::card(context.scene, state.rect, kCornerRadius, theme.colors.code_surface, theme);
  if (state.focused) {
    const Rect ring = surface::edge_outline(state.rect);
    context.scene.stroke_rect(ring, rounded_radius(ring, kCornerRadius), 1.5, theme.colors.accent);
  }
  const Rect inner = state.rect.grown(-kFrameInset, -kFrameInset);
  if (state.native) {
    NativeCodeEditor& editor = *state.native;
    if (state.styled_dark != theme.is_dark) {
      detail::style_code_editor(editor, theme);
      state.styled_dark = theme.is_dark;
    }
    state.parent->show(editor, inner);
    if (state.focused && !editor.hasFocus()) {
      editor.setFocus(Qt::OtherFocusReason);
    }
    return;
  }
  const double line = state.line_height.value_or(state.font_size * kLineHeightPerSize);
  context.scene.push_layer(inner, 1.0);
  double y = inner.y0 + kFrameInset;
  std::string_view rest = state.text;
  while (y < inner.y1) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    if (end > 0) {
      context.text.draw_text(context.scene, {inner.x0 + kHeadlessTextInset, y}, rest.substr(0, end),
                             state.font_size, theme.colors.text);
    }
    if (end == rest.size()) {
      break;
    }
    rest.remove_prefix(end + 1);
    y += line;
  }
  context.scene.pop_layer();
}

void CodeEditor::attach_native(NativeParent* parent) {
  State& state = *state_;
  delete state.native.data();
  state.styled_dark.reset();
  state.parent = parent;
  if (parent != nullptr) {
    state.create_native();
  }
}

std::optional<NodeId> CodeEditor::build_layout(LayoutTree& tree) {
  return tree.add(Dimension::percent(100), Dimension::pixels(content_height()));
}

Size CodeEditor::measure(const MeasureRequest& request) const {
  const Size fallback = Widget::measure(request);
  return {fallback.width, request.known_height.value_or(content_height())};
}

void CodeEditor::draw(DrawContext& context) {
  draw_embedded(context);
}

EventResult CodeEditor::handle_event(const InputEvent& event) {
  State& state = *state_;
  if (state.native) {
    return EventResult::Ignored;
  }
  if (const auto* press = std::get_if<PointerPress>(&event)) {
    const bool inside = state.rect.contains(press->position);
    if (press->button == PointerButton::Primary) {
      state.focused = inside;
    }
    return inside ? EventResult::Consumed : EventResult::Ignored;
  }
  const auto* key = std::get_if<KeyPress>(&event);
  if (key == nullptr || !state.focused) {
    return EventResult::Ignored;
  }
  const Modifiers& modifiers = key->modifiers;
  if (modifiers.control && key->key == Key::character_key('z')) {
    modifiers.shift ? redo() : undo();
    return EventResult::Consumed;
  }
  if (modifiers.control && !modifiers.shift && key->key == Key::character_key('y')) {
    redo();
    return EventResult::Consumed;
  }
  if (key->key.name == NamedKey::Backspace) {
    const std::vector<std::size_t> boundaries = detail::code_point_boundaries(state.text);
    if (boundaries.size() > 1) {
      const std::size_t start = boundaries[boundaries.size() - 2];
      state.apply_local({start, state.text.substr(start), ""}, true);
    }
    return EventResult::Consumed;
  }
  std::string typed;
  if (key->key.name == NamedKey::Enter) {
    typed = "\n";
  } else if (!key->text.empty() && !modifiers.control && !modifiers.alt &&
             static_cast<unsigned char>(key->text.front()) >= 0x20 && key->text.front() != 0x7F) {
    typed = key->text;
  }
  if (typed.empty()) {
    return EventResult::Ignored;
  }
  state.apply_local({state.text.size(), "", typed}, true);
  return EventResult::Consumed;
}

std::optional<CursorShape> CodeEditor::cursor_shape(Point point) const {
  if (state_->rect.contains(point)) {
    return CursorShape::Text;
  }
  return std::nullopt;
}

std::optional<AccessNode> CodeEditor::accessibility() const {
  AccessNode node = AccessNode(state_->id, AccessRole::TextEditor).with_value(state_->text);
  node.states.focusable = true;
  node.states.focused = state_->focused;
  node.bounds = state_->rect;
  return node;
}

}  // namespace wexo_ui
