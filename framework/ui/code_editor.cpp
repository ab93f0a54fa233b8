// The code editor, in sections:
//   State               the model: text, binding, history, caret, completion list
//   NativeCodeEditor    the QsciScintilla subclass (focus, undo keys, Control+Space)
//   State methods       local edits, mirroring into the native editor, its notifications,
//                       creating it, completion (typed characters, refresh, accept, close)
//   CodeEditor          construction, binding and pull, text, caret and selection, flash,
//                       completion, geometry and focus, painting, headless input,
//                       accessibility
#include "framework/ui/code_editor.h"

#include <Qsci/qscilexersql.h>
#include <Qsci/qsciscintilla.h>

#include <QAccessible>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QResizeEvent>
#include <QTimer>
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
// How long flash_range keeps its highlight.
constexpr int kFlashMilliseconds = 700;
// The typed word's length at which the completion list opens by itself.
constexpr std::size_t kCompletionTypedLength = 2;
// Rows the completion list shows at once.
constexpr int kCompletionRows = 10;
// Separates the rows handed to Scintilla; completion_rows never leaves one inside a row.
constexpr char kRowSeparator = '\n';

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
  // Headless caret and anchor (bytes); a native editor keeps its own.
  std::size_t caret = 0;
  std::size_t anchor = 0;
  std::optional<std::pair<std::size_t, std::size_t>> flash;

  CompletionProvider provider;
  struct OpenList {
    std::size_t replace_from = 0;
    std::vector<CompletionEntry> entries;
    std::vector<std::string> rows;  // as shown
    std::size_t selected = 0;       // headless selection; a native list keeps its own
  };
  std::optional<OpenList> list;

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

  std::size_t current_caret() const;
  // A character was typed at the caret: opens, follows or closes the completion list.
  void char_added(int character);
  // Asks the provider again; shows its entries (opening the list when `open` allows it) or
  // closes the list when there are none. True when the list shows afterwards.
  bool refresh_completion(bool open);
  bool accept(std::size_t index);
  void close_list();
  // True while the list is open and its highlighted entry is the word already typed (ASCII
  // case ignored): Enter then breaks the line instead of accepting what is there.
  bool highlighted_is_typed() const;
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
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::ControlModifier) {
      state_.refresh_completion(true);
      event->accept();
      return;
    }
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && state_.highlighted_is_typed()) {
      state_.close_list();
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

 public:
  // Scintilla's width tracking only ever widens the horizontal scroll range, so a line that
  // was once wider than the view (or a view that was once narrower) would leave the bar, and
  // a few pixels scrolled off the left, after everything fits. Once the current edit or
  // resize is over (the caret has its new place then), the range starts again from the lines
  // shown, scrolled fully left unless the caret needs otherwise.
  void refit_scroll_width_soon() {
    if (refit_pending_) {
      return;
    }
    refit_pending_ = true;
    QTimer::singleShot(0, this, [this] {
      refit_pending_ = false;
      SendScintilla(QsciScintillaBase::SCI_SETSCROLLWIDTH, 1UL);
      SendScintilla(QsciScintillaBase::SCI_SETXOFFSET, 0UL);
      SendScintilla(QsciScintillaBase::SCI_SCROLLCARET);
    });
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QsciScintilla::resizeEvent(event);
    refit_scroll_width_soon();
  }

 private:
  bool refit_pending_ = false;
  CodeEditor::State& state_;
};

// True when the text position `at` (bytes) shows on one of the screens.
bool on_a_screen(QsciScintilla& editor, std::size_t at) {
  const auto position = static_cast<unsigned long>(at);
  const QPoint local(
      static_cast<int>(editor.SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, position)),
      static_cast<int>(editor.SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, position)));
  return QGuiApplication::screenAt(editor.viewport()->mapToGlobal(local)) != nullptr;
}

std::size_t line_count(std::string_view text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

}  // namespace

CodeEditor::State::~State() {
  delete native.data();
}

void CodeEditor::State::apply_local(const detail::TextEdit& edit, bool recorded) {
  const std::string before = text;
  detail::apply_edit(text, edit);
  dirty = true;
  caret = anchor = edit.position + edit.inserted.size();
  if (recorded) {
    history.record(edit);
  }
  if (document == nullptr || !bound_text.has_value()) {
    return;
  }
  const auto current = document->text(*bound_text);
  if (!current.has_value()) {
    return;
  }
  // The document may already hold other replicas' edits the editor shows only at the next
  // pull: the edit is carried over to the document's text, never spliced at the editor's
  // own offsets. From the end backwards, so each code point offset counts text before it
  // that the earlier splices left alone.
  bool spliced = true;
  for (const detail::TextEdit& carried : detail::carry_edit(before, edit, *current)) {
    const std::size_t position =
        detail::code_point_count(std::string_view(*current).substr(0, carried.position));
    // Invalid UTF-8 cannot come from a text widget; if it ever did, the document keeps its
    // text and the next pull shows it again.
    spliced = document->splice_text(*bound_text, position, detail::code_point_count(carried.removed),
                                    carried.inserted)
                  .has_value() &&
              spliced;
  }
  if (spliced) {
    // What the document held before plus this edit: the next pull shows the rest.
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
    // still holds them. So the editor's own accessible object tells no removed text either,
    // and assistive technology hears of the removal from here.
    std::string removed = text.substr(at, count);
    if (QAccessible::isActive() && native) {
      const auto offset = static_cast<int>(QString::fromUtf8(text.data(), static_cast<qsizetype>(at)).size());
      QAccessibleTextRemoveEvent event(native, offset, QString::fromStdString(removed));
      QAccessible::updateAccessibility(&event);
    }
    apply_local({at, std::move(removed), ""}, true);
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
  // For finding the widget in tests; assistive technology names it by its node's label.
  editor->setObjectName(QString::fromStdString(id));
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
                     if ((type & QsciScintillaBase::SC_MOD_DELETETEXT) != 0 && native) {
                       native->refit_scroll_width_soon();
                     }
                   });
  editor->SendScintilla(QsciScintillaBase::SCI_AUTOCSETSEPARATOR, static_cast<unsigned long>(kRowSeparator));
  editor->SendScintilla(QsciScintillaBase::SCI_AUTOCSETORDER, QsciScintillaBase::SC_ORDER_CUSTOM);
  editor->SendScintilla(QsciScintillaBase::SCI_AUTOCSETIGNORECASE, 1UL);
  editor->SendScintilla(QsciScintillaBase::SCI_AUTOCSETAUTOHIDE, 0UL);
  editor->SendScintilla(QsciScintillaBase::SCI_AUTOCSETCANCELATSTART, 0UL);
  editor->SendScintilla(QsciScintillaBase::SCI_AUTOCSETMAXHEIGHT, static_cast<unsigned long>(kCompletionRows));
  QObject::connect(editor, &QsciScintillaBase::SCN_CHARADDED, editor,
                   [this](int character) { char_added(character); });
  QObject::connect(editor, &QsciScintillaBase::SCN_AUTOCCHARDELETED, editor,
                   [this] { refresh_completion(false); });
  QObject::connect(editor, &QsciScintillaBase::SCN_AUTOCCANCELLED, editor, [this] { list.reset(); });
  // Scintilla would insert the row as shown (label and detail); the entry's own text is
  // inserted instead, over the typed word.
  QObject::connect(
      editor,
      static_cast<void (QsciScintillaBase::*)(const char*, int, int, int)>(
          &QsciScintillaBase::SCN_AUTOCSELECTION),
      editor, [this](const char*, int, int, int) {
        if (!native || !list) {
          return;
        }
        const long current = native->SendScintilla(QsciScintillaBase::SCI_AUTOCGETCURRENT);
        accept(current < 0 ? 0 : static_cast<std::size_t>(current));
      });
  native = editor;
}

std::size_t CodeEditor::State::current_caret() const {
  if (native) {
    return static_cast<std::size_t>(native->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS));
  }
  return std::min(caret, text.size());
}

void CodeEditor::State::char_added(int character) {
  if (!provider) {
    return;
  }
  if (list) {
    // A character that ends the word (a space, an operator) closes the list; "." starts
    // the next part of a qualified name.
    if (character != '.' && provider(text, current_caret()).replace_from == current_caret()) {
      close_list();
      return;
    }
    refresh_completion(false);
    return;
  }
  if (character == '.') {
    refresh_completion(true);
    return;
  }
  const std::size_t at = current_caret();
  const CompletionProposal proposal = provider(text, at);
  const std::size_t typed = at - std::min(proposal.replace_from, at);
  // The word is complete when the only entry is what was typed.
  const bool only_itself =
      proposal.entries.size() == 1 &&
      proposal.entries.front().insert == std::string_view(text).substr(at - typed, typed);
  if (typed >= kCompletionTypedLength && !proposal.entries.empty() && !only_itself) {
    refresh_completion(true);
  }
}

bool CodeEditor::State::refresh_completion(bool open) {
  if (!provider || (!open && !list)) {
    return false;
  }
  const std::size_t at = current_caret();
  CompletionProposal proposal = provider(text, at);
  if (proposal.entries.empty() || proposal.replace_from > at) {
    close_list();
    return false;
  }
  if (native && !on_a_screen(*native, proposal.replace_from)) {
    // Scintilla places its list on the screen under the word and cannot do without one.
    close_list();
    return false;
  }
  OpenList shown{proposal.replace_from, std::move(proposal.entries), {}, 0};
  shown.rows = completion_rows(shown.entries);
  list = std::move(shown);
  if (native) {
    std::string joined;
    for (const std::string& row : list->rows) {
      if (!joined.empty()) {
        joined.push_back(kRowSeparator);
      }
      joined += row;
    }
    // Shown from the start of the typed word, so the list stays put while the word grows.
    native->SendScintilla(QsciScintillaBase::SCI_AUTOCSHOW,
                          static_cast<unsigned long>(at - list->replace_from), joined.c_str());
    native->SendScintilla(QsciScintillaBase::SCI_AUTOCSELECT, "");
  }
  return true;
}

bool CodeEditor::State::accept(std::size_t index) {
  if (!list || index >= list->entries.size()) {
    return false;
  }
  const std::size_t from = list->replace_from;
  const std::string insert = list->entries[index].insert;
  close_list();
  const std::size_t at = current_caret();
  if (from > at || at > text.size()) {
    return false;
  }
  const detail::TextEdit edit{from, text.substr(from, at - from), insert};
  if (native) {
    // Through Scintilla, whose change notification makes the model's splice.
    native->SendScintilla(QsciScintillaBase::SCI_SETTARGETRANGE, from, static_cast<long>(at));
    native->SendScintilla(QsciScintillaBase::SCI_REPLACETARGET, insert.size(), insert.data());
    native->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, static_cast<unsigned long>(from + insert.size()));
    return true;
  }
  history.break_group();
  apply_local(edit, true);
  history.break_group();
  return true;
}

bool CodeEditor::State::highlighted_is_typed() const {
  if (!list) {
    return false;
  }
  const std::size_t at = current_caret();
  std::size_t highlighted = list->selected;
  if (native) {
    const long current = native->SendScintilla(QsciScintillaBase::SCI_AUTOCGETCURRENT);
    highlighted = current < 0 ? 0 : static_cast<std::size_t>(current);
  }
  if (list->replace_from > at || at > text.size() || highlighted >= list->entries.size()) {
    return false;
  }
  const std::string_view typed = std::string_view(text).substr(list->replace_from, at - list->replace_from);
  const std::string& entry = list->entries[highlighted].insert;
  const auto lower = [](char byte) {
    return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte;
  };
  return !typed.empty() &&
         std::equal(typed.begin(), typed.end(), entry.begin(), entry.end(),
                    [&lower](char left, char right) { return lower(left) == lower(right); });
}

void CodeEditor::State::close_list() {
  list.reset();
  if (native && native->SendScintilla(QsciScintillaBase::SCI_AUTOCACTIVE) != 0) {
    native->SendScintilla(QsciScintillaBase::SCI_AUTOCCANCEL);
  }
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
  state.caret = std::min(state.caret, state.text.size());
  state.anchor = std::min(state.anchor, state.text.size());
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

std::size_t CodeEditor::caret() const {
  return state_->current_caret();
}

std::size_t CodeEditor::anchor() const {
  const State& state = *state_;
  if (state.native) {
    return static_cast<std::size_t>(state.native->SendScintilla(QsciScintillaBase::SCI_GETANCHOR));
  }
  return std::min(state.anchor, state.text.size());
}

void CodeEditor::set_selection(std::size_t anchor, std::size_t caret) {
  State& state = *state_;
  state.anchor = std::min(anchor, state.text.size());
  state.caret = std::min(caret, state.text.size());
  if (state.native) {
    state.native->SendScintilla(QsciScintillaBase::SCI_SETSEL, state.anchor,
                                static_cast<long>(state.caret));
  }
}

void CodeEditor::flash_range(std::size_t begin, std::size_t end) {
  State& state = *state_;
  end = std::min(end, state.text.size());
  begin = std::min(begin, end);
  state.flash = std::pair{begin, end};
  if (!state.native) {
    return;
  }
  NativeCodeEditor& editor = *state.native;
  editor.SendScintilla(QsciScintillaBase::SCI_SETINDICATORCURRENT,
                       static_cast<unsigned long>(detail::kFlashIndicator));
  editor.SendScintilla(QsciScintillaBase::SCI_INDICATORCLEARRANGE, 0UL,
                       static_cast<long>(state.text.size()));
  editor.SendScintilla(QsciScintillaBase::SCI_INDICATORFILLRANGE, begin,
                       static_cast<long>(end - begin));
  QTimer::singleShot(kFlashMilliseconds, &editor, [&state] {
    if (!state.native) {
      return;
    }
    state.native->SendScintilla(QsciScintillaBase::SCI_SETINDICATORCURRENT,
                                static_cast<unsigned long>(detail::kFlashIndicator));
    state.native->SendScintilla(QsciScintillaBase::SCI_INDICATORCLEARRANGE, 0UL,
                                static_cast<long>(state.text.size()));
    state.flash.reset();
  });
}

std::optional<std::pair<std::size_t, std::size_t>> CodeEditor::flashed_range() const {
  return state_->flash;
}

void CodeEditor::set_completion_provider(CompletionProvider provider) {
  state_->provider = std::move(provider);
  state_->close_list();
}

bool CodeEditor::open_completion() {
  return state_->refresh_completion(true);
}

bool CodeEditor::completion_open() const {
  const State& state = *state_;
  if (state.native) {
    return state.list.has_value() &&
           state.native->SendScintilla(QsciScintillaBase::SCI_AUTOCACTIVE) != 0;
  }
  return state.list.has_value();
}

const std::vector<CompletionEntry>& CodeEditor::completion_entries() const {
  static const std::vector<CompletionEntry> kNone;
  return completion_open() ? state_->list->entries : kNone;
}

std::size_t CodeEditor::completion_selected() const {
  const State& state = *state_;
  if (!completion_open()) {
    return 0;
  }
  if (state.native) {
    const long current = state.native->SendScintilla(QsciScintillaBase::SCI_AUTOCGETCURRENT);
    return current < 0 ? 0 : static_cast<std::size_t>(current);
  }
  return state.list->selected;
}

bool CodeEditor::accept_completion(std::size_t index) {
  return completion_open() && state_->accept(index);
}

void CodeEditor::close_completion() {
  state_->close_list();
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
  if (modifiers.control && key->key == Key::character_key(' ')) {
    open_completion();
    return EventResult::Consumed;
  }
  if (state.list) {
    State::OpenList& list = *state.list;
    switch (key->key.name) {
      case NamedKey::Escape:
        close_completion();
        return EventResult::Consumed;
      case NamedKey::Enter:
        if (state.highlighted_is_typed()) {
          state.close_list();
          break;  // a line break below
        }
        state.accept(list.selected);
        return EventResult::Consumed;
      case NamedKey::Tab:
        state.accept(list.selected);
        return EventResult::Consumed;
      case NamedKey::Up:
        list.selected = list.selected == 0 ? 0 : list.selected - 1;
        return EventResult::Consumed;
      case NamedKey::Down:
        list.selected = std::min(list.selected + 1, list.entries.size() - 1);
        return EventResult::Consumed;
      default:
        break;
    }
  }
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
    state.refresh_completion(false);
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
  state.char_added(static_cast<unsigned char>(typed.back()));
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
  node.native = state_->native.data();
  if (std::optional<AccessNode> list = completion_accessibility(state_->id + "-completions")) {
    node.children.push_back(std::move(*list));
  }
  return node;
}

std::optional<AccessNode> CodeEditor::completion_accessibility(std::string node_id) const {
  const std::vector<CompletionEntry>& entries = completion_entries();
  if (entries.empty()) {
    return std::nullopt;
  }
  const std::size_t selected = completion_selected();
  AccessNode list = AccessNode(node_id, AccessRole::List).with_label("Completions");
  if (selected < entries.size()) {
    list.value = entries[selected].label;
  }
  const auto count = static_cast<std::uint32_t>(entries.size());
  for (std::size_t index = 0; index < entries.size(); ++index) {
    AccessNode item = AccessNode(node_id + ":" + std::to_string(index), AccessRole::ListItem)
                          .with_label(entries[index].label)
                          .with_description(entries[index].detail);
    item.position_in_set = static_cast<std::uint32_t>(index + 1);
    item.set_size = count;
    item.states.focused = index == selected;
    list.children.push_back(std::move(item));
  }
  return list;
}

}  // namespace wexo_ui
