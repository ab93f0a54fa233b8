/*
 * Implements the single-line text input, keeping its text, focus, mask flag and frame in a
 * heap-held State so it works headless, and, once attached to a NativeParent, also drives a
 * QLineEdit. attach_native replaces any existing line edit with a new one that writes user edits
 * back into State::text and reports focus changes through a reference to State::focused. draw
 * paints the frame, then either places and styles the line edit or paints the text itself (bullets
 * when masked), elided to the frame. handle_event edits the model only while there is no line
 * edit; set_text, select_all and set_focused update both the model and any line edit.
 */
#include "framework/ui/text_input.h"

#include <QFocusEvent>
#include <QLineEdit>
#include <QPointer>
#include <utility>

#include "framework/ui/detail/qt_font.h"
#include "framework/ui/detail/utf8.h"
#include "framework/ui/qt_native_parent.h"
#include "framework/ui/scene.h"
#include "framework/ui/surface.h"
#include "framework/ui/text_renderer.h"
#include "framework/ui/theme.h"

namespace wexo_ui {

namespace {

constexpr double kCornerRadius = 6.0;
// One bullet is drawn per code point, so a masked "café" shows four bullets although its text is
// five bytes.
constexpr std::string_view kBullet = "\u2022";

// A QLineEdit that reports Qt's focus changes to the input's model.
class NativeLineEdit final : public QLineEdit {
 public:
  // The reference points into the State that creates this edit, and that State's destructor
  // deletes the edit.
  explicit NativeLineEdit(bool& focused) : focused_(focused) {}

 protected:
  void focusInEvent(QFocusEvent* event) override {
    focused_ = true;
    QLineEdit::focusInEvent(event);
  }
  void focusOutEvent(QFocusEvent* event) override {
    // The window losing activation, or a pop-up opening, leaves the input the focused
    // control of its window.
    const Qt::FocusReason reason = event->reason();
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
      focused_ = false;
    }
    QLineEdit::focusOutEvent(event);
  }

 private:
  bool& focused_;
};

// The selection colour is the accent at alpha 90, and selected text keeps the normal text colour;
// draw applies this sheet only when the theme's darkness differs from the last one styled.
QString style_sheet(const Theme& theme) {
  const Color text = theme.colors.text;
  const Color selection = paint::with_alpha(theme.colors.accent, 90);
  // The frame is painted by the input itself; the line edit only carries the text.
  return QString("QLineEdit { background: transparent; border: none; color: rgb(%1, %2, %3);"
                 " selection-background-color: rgba(%4, %5, %6, %7); selection-color: rgb(%1, "
                 "%2, %3); }")
      .arg(text.r)
      .arg(text.g)
      .arg(text.b)
      .arg(selection.r)
      .arg(selection.g)
      .arg(selection.b)
      .arg(selection.a);
}

}  // namespace

struct TextInput::State {
  std::string id;
  std::string text;
  bool masked = false;
  bool focused = false;
  bool all_selected = false;  // headless: the next typed text replaces the whole text
  Rect rect;
  NativeParent* parent = nullptr;
  QPointer<NativeLineEdit> line_edit;
  // The theme the line edit was last styled for.
  std::optional<bool> styled_dark;

  // QPointer yields null once Qt has destroyed the edit, and deleting null does nothing, so an
  // edit already destroyed by Qt is not deleted twice.
  ~State() { delete line_edit.data(); }

  // Needs a non-null parent. The new edit starts from the current text and mask. The lambda
  // captures this, which stays valid across moves of the TextInput because State lives on the
  // heap. textEdited fires only for user edits, not for setText, so set_text does not feed back
  // into the model.
  void create_line_edit() {
    auto* edit = new NativeLineEdit(focused);
    edit->setText(QString::fromStdString(text));
    edit->setEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
    edit->setFrame(false);
    parent->adopt(*edit);
    edit->setFont(detail::text_font(kFontSize, &parent->window()));
    QObject::connect(edit, &QLineEdit::textEdited, edit,
                     [this](const QString& edited) { text = edited.toStdString(); });
    line_edit = edit;
  }
};

TextInput::TextInput(std::unique_ptr<State> state) : state_(std::move(state)) {}
TextInput::TextInput(TextInput&&) noexcept = default;
TextInput& TextInput::operator=(TextInput&&) noexcept = default;
TextInput::~TextInput() = default;

TextInput TextInput::local() {
  return TextInput(std::make_unique<State>());
}

// The builder moves the whole widget out, so the object it was called on is left with an empty
// state_ and must not be used again.
TextInput TextInput::with_id(std::string id) && {
  state_->id = std::move(id);
  return std::move(*this);
}

// Going through set_text clears any pending select_all and updates a line edit if one exists.
TextInput TextInput::with_initial_value(std::string text) && {
  set_text(std::move(text));
  return std::move(*this);
}

TextInput TextInput::masked() && {
  state_->masked = true;
  if (state_->line_edit) {
    state_->line_edit->setEchoMode(QLineEdit::Password);
  }
  return std::move(*this);
}

const std::string& TextInput::id() const {
  return state_->id;
}

const std::string& TextInput::text() const {
  return state_->text;
}

// Clearing all_selected keeps an earlier select_all from making the next keystroke wipe the new
// text.
void TextInput::set_text(std::string text) {
  state_->all_selected = false;
  state_->text = std::move(text);
  if (state_->line_edit) {
    state_->line_edit->setText(QString::fromStdString(state_->text));
  }
}

bool TextInput::is_masked() const {
  return state_->masked;
}

double TextInput::content_height() const {
  return kLineHeight;
}

void TextInput::set_rect(const Rect& rect) {
  state_->rect = rect;
}

const Rect& TextInput::rect() const {
  return state_->rect;
}

void TextInput::set_focused(bool focused) {
  if (state_->line_edit) {
    if (focused) {
      state_->line_edit->setFocus(Qt::OtherFocusReason);
    } else if (state_->line_edit->hasFocus()) {
      state_->line_edit->clearFocus();
    }
  }
  // A hidden line edit cannot take Qt's focus yet; draw applies the wish once it shows.
  state_->focused = focused;
}

bool TextInput::focused() const {
  return state_->focused;
}

void TextInput::select_all() {
  state_->all_selected = true;
  if (state_->line_edit) {
    state_->line_edit->selectAll();
  }
}

// Any previous edit is deleted even when parent is null, which detaches the input. Resetting
// styled_dark makes the next draw style the new edit.
void TextInput::attach_native(NativeParent* parent) {
  delete state_->line_edit.data();
  state_->styled_dark.reset();
  state_->parent = parent;
  if (parent != nullptr) {
    state_->create_line_edit();
  }
}

void TextInput::draw(DrawContext& context) {
  State& state = *state_;
  const Theme& theme = context.theme;
  surface::card(context.scene, state.rect, kCornerRadius, theme.colors.code_surface, theme);
  if (state.focused) {
    const Rect ring = surface::edge_outline(state.rect);
    context.scene.stroke_rect(ring, rounded_radius(ring, kCornerRadius), 1.5, theme.colors.accent);
  }
  // The frame shrinks by kTextInset on the left and right and by 1 at the top and bottom: a frame
  // spanning x 0 to 200 and y 0 to 32 gives a text area spanning x 8 to 192 and y 1 to 31.
  const Rect text_area = state.rect.grown(-kTextInset, -1.0);
  if (state.line_edit) {
    NativeLineEdit& edit = *state.line_edit;
    if (state.styled_dark != theme.is_dark) {
      edit.setStyleSheet(style_sheet(theme));
      state.styled_dark = theme.is_dark;
    }
    state.parent->show(edit, text_area);
    // This applies a focus request that set_focused made while the edit could not yet take Qt's
    // focus.
    if (state.focused && !edit.hasFocus()) {
      edit.setFocus(Qt::OtherFocusReason);
    }
    return;
  }
  std::string shown;
  if (state.masked) {
    for (std::size_t count = detail::code_point_count(state.text); count > 0; --count) {
      shown.append(kBullet);
    }
  } else {
    shown = state.text;
  }
  const double height = context.text.measure(shown, kFontSize).height;
  context.text.draw_text(context.scene,
                         {text_area.x0, state.rect.y0 + (state.rect.height() - height) * 0.5},
                         shown, kFontSize, theme.colors.text, text_area.width());
}

EventResult TextInput::handle_event(const InputEvent& event) {
  State& state = *state_;
  if (state.line_edit) {
    return EventResult::Ignored;
  }
  // Only the primary button changes focus, but a press of any button inside the frame is consumed.
  if (const auto* press = std::get_if<PointerPress>(&event)) {
    const bool inside = state.rect.contains(press->position);
    if (press->button == PointerButton::Primary) {
      state.focused = inside;
      state.all_selected = false;
    }
    return inside ? EventResult::Consumed : EventResult::Ignored;
  }
  const auto* key = std::get_if<KeyPress>(&event);
  if (key == nullptr || !state.focused) {
    return EventResult::Ignored;
  }
  // std::exchange reads the flag and clears it, so Backspace right after select_all empties the
  // whole text once.
  if (key->key.name == NamedKey::Backspace && std::exchange(state.all_selected, false)) {
    state.text.clear();
    return EventResult::Consumed;
  }
  if (key->key.name == NamedKey::Backspace) {
    // The last boundary is the text's end and the one before it is where the last code point
    // starts: "café" has boundaries 0, 1, 2, 3 and 5, so the text is cut to 3 bytes, "caf". Empty
    // text has only one boundary and stays as it is.
    const std::vector<std::size_t> boundaries = detail::code_point_boundaries(state.text);
    if (boundaries.size() > 1) {
      state.text.resize(boundaries[boundaries.size() - 2]);
    }
    return EventResult::Consumed;
  }
  // Text counts as typing when Control and Alt are up and its first byte is neither a control
  // character below 0x20 nor DEL. UTF-8 lead bytes are 0x80 or above as unsigned, so they pass.
  const bool typing = !key->text.empty() && !key->modifiers.control && !key->modifiers.alt &&
                      static_cast<unsigned char>(key->text.front()) >= 0x20 &&
                      key->text.front() != 0x7F;
  if (typing) {
    if (std::exchange(state.all_selected, false)) {
      state.text.clear();
    }
    state.text.append(key->text);
    return EventResult::Consumed;
  }
  return EventResult::Ignored;
}

std::optional<CursorShape> TextInput::cursor_shape(Point point) const {
  if (state_->rect.contains(point)) {
    return CursorShape::Text;
  }
  return std::nullopt;
}

// When the input is masked, no value is set. native is null while the input is headless.
std::optional<AccessNode> TextInput::accessibility() const {
  AccessNode node(state_->id, AccessRole::TextField);
  if (state_->masked) {
    node.states.protected_text = true;
  } else {
    node.value = state_->text;
  }
  node.states.focusable = true;
  node.states.focused = state_->focused;
  node.bounds = state_->rect;
  node.native = state_->line_edit.data();
  return node;
}

// An action for another id returns false and leaves the input untouched. A value that is not a
// string only moves the focus.
bool TextInput::perform_semantic_action(std::string_view id, const SemanticValue& value) {
  if (id != state_->id) {
    return false;
  }
  if (const auto* text = std::get_if<std::string>(&value)) {
    set_text(*text);
  }
  set_focused(true);
  return true;
}

}  // namespace wexo_ui
