// The "Trust this host?" card: shown while a connect stopped at an SSH server's key that
// known_hosts does not list yet (DbSession::host_key_question). It shows the key's SHA256
// fingerprint; Trust adds exactly that key and connects again, Cancel (the default, and
// Escape) leaves the error. Modal like the confirmation card. A changed key never comes here:
// it is refused with a warning in the status.
#include <algorithm>

#include "app/db_client_app.h"
#include "app/paint_helpers.h"
#include "framework/ui/button.h"
#include "framework/ui/scene.h"
#include "framework/ui/text_renderer.h"
#include "framework/ui/theme.h"
#include "model/connection_texts.h"

namespace db_client {

using wexo_ui::AccessNode;
using wexo_ui::AccessRole;
using wexo_ui::EventResult;
using wexo_ui::Key;
using wexo_ui::KeyPress;
using wexo_ui::NamedKey;
using wexo_ui::Rect;

namespace {

// Builds the body text used both by the painted card and by the dialog's accessibility
// description, so the two always say the same thing about the host and port.
std::string host_key_text(const HostKeyQuestion& question) {
  return "The SSH server " + host_and_port(question.key.host, question.key.port) +
         " is not in your known_hosts yet. Trust it only if this is the fingerprint its "
         "administrator gave you; it is then added to ~/.ssh/known_hosts.";
}

}  // namespace

// Focus goes back to Cancel before answering, so whatever question comes next starts on the
// default button. Only the answer is handed to the session here; what trust_host_key returns is
// discarded.
void DbClientApp::answer_host_key(bool trust) {
  host_key_trust_focused_ = false;
  if (trust) {
    static_cast<void>(session_.trust_host_key());
  } else {
    session_.decline_host_key();
  }
}

// Precondition: session_.host_key_question holds a value, since it is dereferenced unchecked;
// route_event only sends input here in that same state.
void DbClientApp::paint_host_key_question(wexo_ui::DrawContext& context) {
  const HostKeyQuestion& question = *session_.host_key_question;
  const wexo_ui::ThemeColors& colors = context.theme.colors;
  const Rect& app = layout_.app;
  // The scrim covers the whole window, so nothing behind the card is visible or clickable.
  context.scene.fill_rect(app, colors.scrim);
  // The card is at most 520 wide, narrower windows shrink it, and it is centred. Example: an
  // 800×600 window at the origin gives a card from x 140 to 660 and y 185 to 415.
  const double width = std::min(app.width(), 520.0);
  const double height = 230.0;
  const Rect card{app.x0 + (app.width() - width) / 2, app.y0 + (app.height() - height) / 2,
                  app.x0 + (app.width() + width) / 2, app.y0 + (app.height() + height) / 2};
  paint_panel(context, card, 10);
  context.text.draw_text(context.scene, {card.x0 + 24, card.y0 + 22}, "Trust this host?", 18,
                         colors.text);
  context.text.draw_text(context.scene, {card.x0 + 24, card.y0 + 52}, host_key_text(question),
                         12, colors.text_muted, width - 48);
  // A 34-pixel box for the fingerprint, which wraps to the box's width minus its 10-pixel padding
  // on each side.
  const Rect code{card.x0 + 24, card.y0 + 112, card.x1 - 24, card.y0 + 146};
  context.scene.fill_rounded_rect(code, 6, colors.code_surface);
  context.text.draw_text(context.scene, {code.x0 + 10, code.y0 + 10}, question.key.fingerprint,
                         12, colors.text, code.width() - 20);

  // Both rectangles are stored in layout_ because route_host_key_question hit-tests presses
  // against what was last painted. Cancel is 88 wide and Trust 76, with a 10-pixel gap between
  // them. For a card whose right edge is 660, Cancel spans 466–554 and Trust 564–640.
  layout_.host_key_cancel = {card.x1 - 194, card.y1 - 48, card.x1 - 106, card.y1 - 16};
  layout_.host_key_trust = {card.x1 - 96, card.y1 - 48, card.x1 - 20, card.y1 - 16};
  // Exactly one of the two buttons is drawn focused, chosen by host_key_trust_focused_.
  wexo_ui::Button::paint(context, layout_.host_key_cancel, "Cancel",
                         {.variant = wexo_ui::ButtonVariant::Default,
                          .corner_radius = 6,
                          .label_size = 12,
                          .hovered = layout_.host_key_cancel.contains(layout_.pointer),
                          .focused = !host_key_trust_focused_});
  wexo_ui::Button::paint(context, layout_.host_key_trust, "Trust",
                         {.variant = wexo_ui::ButtonVariant::Default,
                          .corner_radius = 6,
                          .label_size = 12,
                          .hovered = layout_.host_key_trust.contains(layout_.pointer),
                          .focused = host_key_trust_focused_});
}

// Every event is consumed, whatever it is. A primary press inside either button answers. A press
// anywhere else, or with another button, only moves the hover pointer.
EventResult DbClientApp::route_host_key_question(const wexo_ui::InputEvent& event) {
  if (const auto* move = std::get_if<wexo_ui::PointerMove>(&event)) {
    layout_.pointer = move->position;
  } else if (const auto* press = std::get_if<wexo_ui::PointerPress>(&event)) {
    layout_.pointer = press->position;
    if (press->button == wexo_ui::PointerButton::Primary) {
      if (layout_.host_key_cancel.contains(press->position)) {
        answer_host_key(false);
      } else if (layout_.host_key_trust.contains(press->position)) {
        answer_host_key(true);
      }
    }
  } else if (const auto* key = std::get_if<KeyPress>(&event); key != nullptr && !key->repeat) {
    if (key->key == Key::named(NamedKey::Escape)) {
      answer_host_key(false);
    } else if (key->key == Key::named(NamedKey::Tab)) {
      host_key_trust_focused_ = !host_key_trust_focused_;
    } else if (key->key == Key::named(NamedKey::Enter) || key->key == Key::character_key(U' ')) {
      answer_host_key(host_key_trust_focused_);
    }
  }
  // Everything under the card's backdrop is inert.
  return EventResult::Consumed;
}

// Any other id answers false, so the caller can offer it to other handlers.
bool DbClientApp::perform_host_key_action(std::string_view id) {
  if (id != kHostKeyTrust && id != kHostKeyCancel) {
    return false;
  }
  answer_host_key(id == kHostKeyTrust);
  return true;
}

// The dialog node carries the fingerprint as its value and the two buttons as its children. Their
// focused states mirror the painted focus ring. Its bounds are the whole window, the same area the
// scrim covers.
AccessNode DbClientApp::host_key_accessibility() const {
  const HostKeyQuestion& question = *session_.host_key_question;
  AccessNode cancel = AccessNode(std::string(kHostKeyCancel), AccessRole::Button)
                          .with_label("Cancel")
                          .with_description("Escape");
  AccessNode trust = AccessNode(std::string(kHostKeyTrust), AccessRole::Button)
                         .with_label("Trust this host");
  for (AccessNode* button : {&cancel, &trust}) {
    button->states.action_target = true;
    button->states.focusable = true;
  }
  cancel.states.focused = !host_key_trust_focused_;
  trust.states.focused = host_key_trust_focused_;
  AccessNode card = AccessNode("db.ssh-host", AccessRole::Dialog)
                        .with_label("Trust this host?")
                        .with_description(host_key_text(question))
                        .with_value(question.key.fingerprint)
                        .with_children({std::move(cancel), std::move(trust)});
  card.bounds = layout_.app;
  return card;
}

}  // namespace db_client
