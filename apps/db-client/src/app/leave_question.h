// The question asked before pending table changes would be lost: closing the window (or
// quitting), opening another table, or connecting (another profile, or the same one again).
// The card offers Apply (then go, once the changes are saved), Discard (then go) and Stay;
// Escape stays. While it shows it is modal like the confirmation card.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include "framework/ui/geometry.h"
#include "model/connection_profile.h"

namespace db_client {

// The card's buttons as semantic actions (and accessibility ids), in the card's order.
inline constexpr std::string_view kLeaveStay = "db.leave.stay";
inline constexpr std::string_view kLeaveDiscard = "db.leave.discard";
inline constexpr std::string_view kLeaveApply = "db.leave.apply";

// Where the user was going when the question was asked.
struct CloseWindow {};
struct OpenTable {
  std::string schema;
  std::string table;
};
struct ConnectProfile {
  ProfileId profile;
};
using LeaveDestination = std::variant<CloseWindow, OpenTable, ConnectProfile>;

enum class LeaveAnswer : std::uint8_t { Stay = 0, Discard = 1, Apply = 2 };

struct LeaveQuestion {
  LeaveDestination destination;
  LeaveAnswer focused = LeaveAnswer::Stay;  // the button Enter and Space press
  std::array<wexo_ui::Rect, 3> buttons{};   // where each answer's button was painted
};

}  // namespace db_client
