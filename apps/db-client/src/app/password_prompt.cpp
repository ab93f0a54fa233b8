/*
 * Drives the modal password card. open() loads the title, subtitle and remember box and empties
 * the field. draw() lays out the card and records the field, checkbox and button rectangles.
 * handle_event, perform_action and accessibility work from those rectangles and from stop_, the
 * one focus state shared by keys, presses, painting and accessibility. focus() keeps the text
 * input's own focus in step with stop_. The password stays in the input until the caller reads it
 * and closes the prompt.
 */
#include "app/password_prompt.h"

#include <array>
#include <utility>
#include <variant>

#include "app/paint_helpers.h"
#include "framework/ui/button.h"
#include "framework/ui/scene.h"
#include "framework/ui/text_renderer.h"
#include "framework/ui/theme.h"
#include "model/profile_subtitle.h"

namespace db_client {

namespace {

// Fixed card width; the title and subtitle are elided to it minus 24-pixel margins on each side,
// which leaves 352 pixels.
constexpr double kCardWidth = 400.0;

}  // namespace

PasswordPrompt::PasswordPrompt()
    : input_(wexo_ui::TextInput::local().with_id("db_password_prompt").masked()) {}

void PasswordPrompt::open(const ConnectionProfile& profile, bool remembered) {
  profile_ = profile.id;
  title_ = "Password for " + profile.name;
  subtitle_ = profile.user.empty() ? profile_subtitle(profile)
                                   : profile.user + "@" + profile_subtitle(profile);
  // Clearing here keeps a password typed for one profile from carrying over to the next.
  input_.set_text({});
  remember_.set_checked(remembered);
  focus(Stop::Field);
}

void PasswordPrompt::close() {
  // Resetting profile_ is what closes the prompt; the field is also emptied and unfocused so no
  // password stays in the widget.
  profile_.reset();
  input_.set_text({});
  input_.set_focused(false);
}

void PasswordPrompt::focus(Stop stop) {
  stop_ = stop;
  input_.set_focused(stop == Stop::Field);
}

void PasswordPrompt::draw(wexo_ui::DrawContext& context, const wexo_ui::Rect& workspace) {
  const wexo_ui::Theme& theme = context.theme;
  const wexo_ui::ThemeColors& colors = theme.colors;
  context.scene.fill_rect(workspace, colors.scrim);
  // The card grows with the theme's input height; the fixed 200 pixels hold the text rows,
  // checkbox and buttons. Centring means a 1000-wide workspace puts x0 300 pixels in.
  const double height = 200 + theme.input_height;
  const double x0 = workspace.x0 + (workspace.width() - kCardWidth) / 2;
  const double y0 = workspace.y0 + (workspace.height() - height) / 2;
  const wexo_ui::Rect card{x0, y0, x0 + kCardWidth, y0 + height};
  paint_panel(context, card, 12);
  context.text.draw_text(context.scene, {x0 + 24, y0 + 18},
                         context.text.elide_to_width(title_, 16, kCardWidth - 48), 16, colors.text);
  context.text.draw_text(context.scene, {x0 + 24, y0 + 44},
                         context.text.elide_to_width(subtitle_, 11, kCardWidth - 48), 11,
                         colors.text_muted);
  double y = y0 + 72;
  context.text.draw_text(context.scene, {x0 + 24, y}, "Password", 11, colors.text_muted);
  // The field's rectangle is set again on every paint, and handle_event hit-tests presses against
  // it.
  input_.set_rect({x0 + 24, y + 16, card.x1 - 24, y + 16 + theme.input_height});
  input_.draw(context);
  y += 16 + theme.input_height + 14;
  remember_.draw(context, {x0 + 24, y}, stop_ == Stop::Remember);

  // Both buttons are 32 pixels tall and sit 16 pixels above the card's bottom edge; Cancel is 90
  // wide, Connect 86, with a 10-pixel gap and 24 pixels to the right edge.
  cancel_ = {card.x1 - 210, card.y1 - 48, card.x1 - 120, card.y1 - 16};
  connect_ = {card.x1 - 110, card.y1 - 48, card.x1 - 24, card.y1 - 16};
  wexo_ui::Button::paint(context, cancel_, "Cancel",
                         {.corner_radius = 6, .label_size = 12.5,
                          .hovered = cancel_.contains(pointer_),
                          .focused = stop_ == Stop::Cancel});
  wexo_ui::Button::paint(context, connect_, "Connect",
                         {.variant = wexo_ui::ButtonVariant::Primary, .corner_radius = 6,
                          .label_size = 12.5, .hovered = connect_.contains(pointer_),
                          .focused = stop_ == Stop::Connect});
}

DialogInput PasswordPrompt::handle_event(const wexo_ui::InputEvent& event) {
  // The shared card helper sees the event first, using the button rectangles from the last paint;
  // only when it gives no answer is the event handled below.
  if (const std::optional<DialogInput> answer =
          card_pointer_event(event, pointer_, cancel_, connect_)) {
    return *answer;
  }
  if (const auto* press = std::get_if<wexo_ui::PointerPress>(&event)) {
    if (remember_.rect().contains(press->position)) {
      focus(Stop::Remember);
      remember_.toggle();
      return {};
    }
    if (input_.rect().contains(press->position)) {
      focus(Stop::Field);
      return {DialogOutcome::Nothing, input_.handle_event(event)};
    }
    return {};
  }
  if (const auto* key = std::get_if<wexo_ui::KeyPress>(&event)) {
    return handle_key(*key);
  }
  if (std::holds_alternative<wexo_ui::PointerRelease>(event)) {
    // A release after a press in the field belongs to its line edit.
    return {DialogOutcome::Nothing, wexo_ui::EventResult::Ignored};
  }
  return {};
}

DialogInput PasswordPrompt::handle_key(const wexo_ui::KeyPress& key) {
  using wexo_ui::NamedKey;
  constexpr std::array<Stop, 4> kOrder = {Stop::Field, Stop::Remember, Stop::Cancel,
                                          Stop::Connect};
  const bool space = key.key == wexo_ui::Key::character_key(U' ') && !key.modifiers.control;
  // These stop checks run before the switch, so Space toggles the box and Enter presses Cancel
  // instead of connecting.
  if (space && stop_ == Stop::Remember) {
    remember_.toggle();
    return {};
  }
  if ((space || key.key.name == NamedKey::Enter) && stop_ == Stop::Cancel) {
    return {DialogOutcome::Cancel};
  }
  switch (key.key.name) {
    case NamedKey::Escape:
      return {DialogOutcome::Cancel};
    case NamedKey::Enter:
      return {DialogOutcome::Save};
    case NamedKey::Tab: {
      const std::size_t at = static_cast<std::size_t>(stop_);
      // kOrder follows the Stop enum's order, so the cast gives the current index. Tab from
      // Connect (3) wraps to (3 + 1) % 4 = 0, the field. Shift+Tab from the field goes to (0 + 3)
      // % 4 = 3, Connect.
      const std::size_t next = key.modifiers.shift ? (at + kOrder.size() - 1) % kOrder.size()
                                                   : (at + 1) % kOrder.size();
      focus(kOrder[next]);
      if (stop_ == Stop::Field) {
        // Tabbing into the field selects all of its text, so the next typing replaces it.
        input_.select_all();
      }
      return {};
    }
    default:
      break;
  }
  if (stop_ == Stop::Field) {
    // Other keys reach the input only while the field has focus; at any other stop they are
    // swallowed.
    return {DialogOutcome::Nothing, input_.handle_event(key)};
  }
  return {};
}

std::optional<DialogOutcome> PasswordPrompt::perform_action(std::string_view id,
                                                            const wexo_ui::SemanticValue& value) {
  if (id == "db.password.cancel") {
    return DialogOutcome::Cancel;
  }
  if (id == "db.password.connect") {
    return DialogOutcome::Save;
  }
  if (id == "db.password.remember") {
    remember_.toggle();
    return DialogOutcome::Nothing;
  }
  if (id == "db.password.field") {
    focus(Stop::Field);
    // Only a string value replaces the password; any other value just focuses the field.
    if (const auto* text = std::get_if<std::string>(&value)) {
      input_.set_text(*text);
    }
    return DialogOutcome::Nothing;
  }
  return std::nullopt;
}

wexo_ui::AccessNode PasswordPrompt::accessibility() const {
  using wexo_ui::AccessNode;
  using wexo_ui::AccessRole;
  // The field node gets a label and is marked as protected text, but it is never given a value.
  AccessNode field("db.password.field", AccessRole::TextField);
  field.label = "Password";
  field.states.focusable = true;
  field.states.focused = input_.focused();
  field.states.action_target = true;
  field.states.protected_text = true;
  const auto button = [this](std::string id, std::string label, Stop stop) {
    AccessNode node = AccessNode(std::move(id), AccessRole::Button).with_label(std::move(label));
    node.states.action_target = true;
    node.states.focusable = true;
    node.states.focused = stop_ == stop;
    return node;
  };
  return AccessNode("db.password", AccessRole::Dialog)
      .with_label(title_)
      .with_description(subtitle_)
      .with_children({std::move(field),
                      remember_.accessibility("db.password.remember", stop_ == Stop::Remember),
                      button("db.password.cancel", "Cancel", Stop::Cancel),
                      button("db.password.connect", "Connect", Stop::Connect)});
}

std::optional<std::string> PasswordPrompt::tooltip_at(wexo_ui::Point point) const {
  // The checkbox's tooltip is offered only while the prompt is open.
  return is_open() ? remember_.tooltip_at(point) : std::nullopt;
}

}  // namespace db_client
