/*
 * Turns divider keys and accessibility actions into at most one pending height command, which
 * take_command hands over and clears. A command posted before the take replaces any earlier one.
 * It also builds the splitter's accessibility node from the height state and the height actually
 * shown.
 */
#include "app/query_divider.h"

#include <cmath>
#include <string>
#include <utility>

#include "app/db_client_app.h"

namespace db_client {

bool QueryDivider::handle_key(const wexo_ui::KeyPress& press) {
  using wexo_ui::NamedKey;
  // An unfocused divider posts nothing and leaves every key unhandled.
  if (!focused_) {
    return false;
  }
  switch (press.key.name) {
    case NamedKey::Down:
      pending_ = AdjustHeight{kQueryHeightStep};
      return true;
    case NamedKey::Up:
      pending_ = AdjustHeight{-kQueryHeightStep};
      return true;
    case NamedKey::Home:
      pending_ = ResetHeight{};
      return true;
    case NamedKey::Enter:
      pending_ = OpenHeightMenu{};
      return true;
    case NamedKey::Character:
      // Space opens the menu like Enter; any other character is not the divider's.
      if (press.key.character == U' ') {
        pending_ = OpenHeightMenu{};
        return true;
      }
      return false;
    default:
      return false;
  }
}

bool QueryDivider::perform_action(wexo_ui::AccessAction action) {
  switch (action) {
    case wexo_ui::AccessAction::Activate:
    case wexo_ui::AccessAction::ShowMenu:
      pending_ = OpenHeightMenu{};
      return true;
    case wexo_ui::AccessAction::Increment:
      pending_ = AdjustHeight{kQueryHeightStep};
      return true;
    case wexo_ui::AccessAction::Decrement:
      pending_ = AdjustHeight{-kQueryHeightStep};
      return true;
  }
  // Any action other than these four posts nothing and reports false.
  return false;
}

// Exchanging with an empty optional returns the posted command and clears it, so a second call
// returns none.
std::optional<DividerCommand> QueryDivider::take_command() { return std::exchange(pending_, {}); }

wexo_ui::AccessNode QueryDivider::accessibility(const QueryHeight& height,
                                                double shown_height) const {
  // The shown height is rounded to whole pixels: 119.6 becomes "120".
  const std::string pixels = std::to_string(static_cast<long long>(std::llround(shown_height)));
  wexo_ui::AccessNode node =
      wexo_ui::AccessNode("db.query-divider", wexo_ui::AccessRole::Splitter)
          .with_label("Query editor height")
          .with_description(
              "Arrow keys resize. Home resets automatic height. Enter opens resize actions.")
          .with_value((height.manual ? "Manual, " : "Automatic, ") + pixels + " pixels");
  node.states.focusable = true;
  node.states.focused = focused_;
  return node;
}

}  // namespace db_client
