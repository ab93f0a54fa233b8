// The splitter below the SQL editor: it only posts height commands, which the workspace
// applies at the start of the next frame.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <variant>

#include "framework/ui/access_node.h"
#include "framework/ui/input.h"
#include "framework/ui/widget.h"

namespace db_client {

struct QueryHeight;

// One height step of the divider keys, the accessibility actions and the menu (pixels).
inline constexpr double kQueryHeightStep = 24.0;

struct AdjustHeight {
  double delta = 0.0;
  friend bool operator==(const AdjustHeight&, const AdjustHeight&) = default;
};
struct ResetHeight {
  friend bool operator==(const ResetHeight&, const ResetHeight&) = default;
};
struct OpenHeightMenu {
  friend bool operator==(const OpenHeightMenu&, const OpenHeightMenu&) = default;
};
using DividerCommand = std::variant<AdjustHeight, ResetHeight, OpenHeightMenu>;

// The resize-menu item (0 increase, 1 decrease, 2 reset) that a semantic action names
// ("db.increase-query-height", "db.decrease-query-height", "db.reset-query-height").
std::optional<std::size_t> resize_menu_item(std::string_view action);

class QueryDivider {
 public:
  bool focused() const { return focused_; }
  void set_focused(bool focused) { focused_ = focused; }

  // While focused: Arrow Down +24, Arrow Up −24, Home reset, Enter / Space / the menu key
  // open the menu. True when the key posted a command.
  bool handle_key(const wexo_ui::KeyPress& press);
  // Activate and show-menu open the menu, increment +24, decrement −24.
  bool perform_action(wexo_ui::AccessAction action);
  // The posted command, once; none when nothing was posted since the last call.
  std::optional<DividerCommand> take_command();

  // The splitter node "db.query-divider" with its label, description and value
  // ("Automatic, 120 pixels" / "Manual, 192 pixels").
  wexo_ui::AccessNode accessibility(const QueryHeight& height, double shown_height) const;

 private:
  std::optional<DividerCommand> pending_;
  bool focused_ = false;
};

}  // namespace db_client
