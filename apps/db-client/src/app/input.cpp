// Input routing: the connection dialog first (it is modal), then the keyboard shortcuts and
// Escape. What the workspace does not consume reaches the query editor.
#include <variant>

#include "app/db_client_app.h"

namespace db_client {

namespace {

bool is_shortcut(const wexo_ui::KeyPress& press, wexo_ui::Key key) {
  return press.modifiers.control && press.key == key;
}

}  // namespace

wexo_ui::EventResult DbClientApp::handle_event(const wexo_ui::InputEvent& event) {
  using wexo_ui::EventResult;
  using wexo_ui::Key;
  using wexo_ui::NamedKey;

  const auto* press = std::get_if<wexo_ui::KeyPress>(&event);
  if (dialog_.is_open()) {
    if (press != nullptr && press->key == Key::named(NamedKey::Escape)) {
      dialog_.close();
    }
    return EventResult::Consumed;
  }
  if (press == nullptr || press->repeat) {
    return EventResult::Ignored;
  }
  if (is_shortcut(*press, Key::character_key(U'n'))) {
    open_connection_dialog();
    return EventResult::Consumed;
  }
  if (is_shortcut(*press, Key::named(NamedKey::Enter))) {
    if (pending_confirmation_) {
      confirm_pending();
    } else {
      request_run();
    }
    return EventResult::Consumed;
  }
  if (press->key == Key::named(NamedKey::Escape)) {
    if (pending_confirmation_) {
      dismiss_pending();
      return EventResult::Consumed;
    }
    if (snippets_menu_open_) {
      snippets_menu_open_ = false;
      return EventResult::Consumed;
    }
    if (is_narrow() && sidebar_.open == SidebarOverride::Open) {
      sidebar_.open = SidebarOverride::Closed;
      return EventResult::Consumed;
    }
  }
  return EventResult::Ignored;
}

}  // namespace db_client
