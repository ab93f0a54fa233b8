// The editor's height commands: from the divider (keys, accessibility actions, drag) and
// from the resize menu. Commands are posted and applied by the next frame sync.
#include <algorithm>
#include <array>

#include "app/db_client_app.h"

namespace db_client {

namespace {

constexpr std::array<std::string_view, 3> kMenuActions = {
    "db.increase-query-height", "db.decrease-query-height", "db.reset-query-height"};

}  // namespace

void DbClientApp::adjust_query_height(double delta) {
  const double base = query_height_.manual ? query_height_.manual_height : layout_.editor.height();
  query_height_.manual = true;
  query_height_.manual_height = std::max(0.0, base + delta);
  run_geometry();
}

void DbClientApp::reset_query_height() {
  query_height_ = QueryHeight{};
  run_geometry();
}

void DbClientApp::open_resize_menu() {
  resize_menu_.open_anchored(layout_.divider, layout_.content);
  resize_menu_.focus_first_action();
}

void DbClientApp::apply_height_commands() {
  if (const std::optional<DividerCommand> command = divider_.take_command()) {
    std::visit(
        [this](const auto& posted) {
          using Posted = std::decay_t<decltype(posted)>;
          if constexpr (std::is_same_v<Posted, AdjustHeight>) {
            adjust_query_height(posted.delta);
          } else if constexpr (std::is_same_v<Posted, ResetHeight>) {
            reset_query_height();
          } else {
            open_resize_menu();
          }
        },
        *command);
  }
  if (const std::optional<std::size_t> item = std::exchange(pending_menu_command_, {})) {
    switch (*item) {
      case 0:
        adjust_query_height(kQueryHeightStep);
        break;
      case 1:
        adjust_query_height(-kQueryHeightStep);
        break;
      default:
        reset_query_height();
        break;
    }
  }
}

bool DbClientApp::perform_action(wexo_ui::AccessAction action) {
  // The splitter is the only node with increase, decrease and menu actions, so they need no
  // click or focus first; a bare activate reaches it only while it has the keyboard.
  if (session_.profiles.empty() || modal() ||
      (action == wexo_ui::AccessAction::Activate && !divider_.focused())) {
    return false;
  }
  return divider_.perform_action(action);
}

std::optional<wexo_ui::AccessNode> DbClientApp::resize_menu_accessibility() const {
  std::optional<wexo_ui::AccessNode> menu = resize_menu_.accessibility();
  if (!menu) {
    return std::nullopt;
  }
  for (std::size_t index = 0; index < kMenuActions.size() && index < menu->children.size();
       ++index) {
    wexo_ui::AccessNode& item = menu->children[index];
    item.id = std::string(kMenuActions[index]);
    item.bounds = resize_menu_.item_rect(index);
    item.states.action_target = true;
  }
  return menu;
}

std::optional<std::size_t> resize_menu_item(std::string_view action) {
  const auto found = std::find(kMenuActions.begin(), kMenuActions.end(), action);
  if (found == kMenuActions.end()) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(found - kMenuActions.begin());
}

}  // namespace db_client
