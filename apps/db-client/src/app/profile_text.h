// How a connection profile is named on screen: its engine name and badge (its subtitle is
// the model's profile_subtitle).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "framework/ui/color.h"
#include "framework/ui/theme.h"
#include "model/connection_profile.h"
#include "model/profile_subtitle.h"

namespace db_client {

// "SQLite", "PostgreSQL", "MySQL".
std::string_view engine_name(Engine engine);

struct EngineBadge {
  std::string_view text;  // "lite", "pg", "sql"
  wexo_ui::Color color;
};
EngineBadge engine_badge(Engine engine, const wexo_ui::ThemeColors& colors);

// What the padlock of a profile's row shows: whether its live server connection runs over
// TLS (`session_encrypted`, the session's knowledge of its one live connection); none for
// SQLite and for a profile without a live connection.
std::optional<bool> padlock_state(const ConnectionProfile& profile, bool session_connected,
                                  bool session_encrypted);
// "Encrypted connection (TLS)" or "Connection not encrypted".
std::string_view padlock_description(bool encrypted);

}  // namespace db_client
