// How a connection profile is named on screen: its engine name and badge (its subtitle is
// the model's profile_subtitle).
#pragma once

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

}  // namespace db_client
